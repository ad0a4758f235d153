#pragma once
// Shared pieces of the core tests: a private working directory and file helpers.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

class tTempDir {
 public:
  tTempDir();
  ~tTempDir();
  tTempDir(const tTempDir&) = delete;
  tTempDir& operator=(const tTempDir&) = delete;
  const std::filesystem::path& path() const { return fpath; }
  std::filesystem::path operator/(const char* name) const { return fpath / name; }

 private:
  std::filesystem::path fpath;
};

std::string readFileText(const std::filesystem::path& p);
void writeFileText(const std::filesystem::path& p, const std::string& text);

// Runs the event loop until `done` holds (true) or `timeout` has passed (false): the bounded wait
// of a test whose work arrives as queued notifications from the workers.
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
