#pragma once
// Delivers the active alarms to Alertmanager (POST /api/v2/alerts), to every
// member of its cluster, from a thread of its own. The monitor only pushes
// states into a bounded queue (newest state per alarm wins), so a refused, slow
// or hanging Alertmanager never holds up the alarm handling. Active alerts are
// sent again every `resend` with an end a few resends ahead (an Alertmanager
// that stops hearing from us resolves them by itself); a cleared alarm is sent
// once more with its end set to the time it cleared. A member that fails is
// reported once and retried with a growing pause; each request has a time-out,
// and destruction stops a request in flight at once and joins the thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tAlertQueue.h"

class tAlertmanagerSender {
 public:
  using Problem = std::function<void(const std::string& text)>;

  // One member of the cluster: where its alerts are posted, and how it is named in messages
  // (without any user name or password the address may carry).
  struct Target {
    std::string endpoint;
    std::string shown;
    bool operator==(const Target&) const = default;
  };

  struct Options {
    std::chrono::milliseconds resend{30'000};
    std::chrono::milliseconds timeout{10'000};  // per request, connecting included
    std::chrono::milliseconds firstRetry{1'000};
    std::chrono::milliseconds maxRetry{60'000};
    size_t capacity = 4096;  // alarm states waiting, and resolved alerts kept per member
  };

  // The base addresses of a comma-separated list ("http://am1:9093, https://am2/prefix"). Only
  // http:// and https:// addresses without a query or fragment are taken; each bad entry is
  // reported through `problem` (by its position, as it may hold a password) and skipped.
  static std::vector<Target> parseTargets(std::string_view list, const Problem& problem);

  tAlertmanagerSender(std::vector<Target> targets, Problem onProblem, Options options);
  ~tAlertmanagerSender();
  tAlertmanagerSender(const tAlertmanagerSender&) = delete;
  tAlertmanagerSender& operator=(const tAlertmanagerSender&) = delete;

  // Never block beyond a short lock: an alarm is active with this alert, or it cleared.
  void post(uint64_t id, tAlert alert) { fqueue.push(id, std::move(alert)); }
  void postCleared(uint64_t id) { fqueue.pushCleared(id); }
  // Every alarm that is active now; the ones the sender knows and that are not listed cleared.
  void postSnapshot(tAlertQueue::Alerts active) { fqueue.pushSnapshot(std::move(active)); }
  const std::vector<Target>& targets() const { return ftargets; }
  // Requests that were accepted so far (all members together).
  uint64_t delivered() const { return fdelivered.load(); }

 private:
  struct Worker;  // the thread's own state, curl included

  void stop();

  std::vector<Target> ftargets;
  tAlertQueue fqueue;
  std::atomic<bool> fstop{false};
  std::atomic<uint64_t> fdelivered{0};
  std::unique_ptr<Worker> fworker;
  std::thread fthread;
};
