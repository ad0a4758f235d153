#pragma once
// Collects the texts a component reports through its problem callback (from any thread), so a test
// can read them, or wait for a number of them with a deadline.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class ProblemLog {
 public:
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& t) {
      std::lock_guard g(flock);
      fsaid.push_back(t);
      fcv.notify_all();
    };
  }
  std::vector<std::string> said() {
    std::lock_guard g(flock);
    return fsaid;
  }
  bool waitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock g(flock);
    return fcv.wait_for(g, timeout, [&] { return fsaid.size() >= count; });
  }

 private:
  std::mutex flock;
  std::condition_variable fcv;
  std::vector<std::string> fsaid;
};
