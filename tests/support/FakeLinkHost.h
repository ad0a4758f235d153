#pragma once
// A stand-in for the application object: settings that a test can change, its own shutdown
// event and notifier (with a headless main-window receiver registered from the start), a map of
// power-alarm rules, counts of rule evaluations and a fake event-log row count. The workers run on
// the real clock unless a test hands the host a ManualClock before the registry is made.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "ManualClock.h"
#include "tEvent.h"
#include "tHeadlessReceiver.h"
#include "tLinkHost.h"
#include "tNotifier.h"

class FakeLinkHost : public tLinkHost {
 public:
  FakeLinkHost();

  tLinkSettings linkSettings() const override;
  bool active() const override { return factive.load(); }
  tEvent& shutdownEvent() override { return fshutdown; }
  tNotifier& notifier() override { return fnotifier; }
  std::chrono::steady_clock::time_point now() const override;
  bool pauseWorker(std::chrono::milliseconds pause) override;
  pboxpowalarms getrule(int32_t devid) override;
  void evalpowalarm(tobjBox& box) override;
  int64_t logRowCount() override { return flogrows.load(); }
  void shrinkLog(int64_t keep) override;

  void setSettings(const tLinkSettings& s);
  void setServer(uint16_t port, int32_t offtimex = 3);
  void setActive(bool a) { factive.store(a); }
  // The workers' time from here on is `clock`'s (it outlives the registry).
  void useClock(ManualClock& clock) { fclock = &clock; }
  // Adds (or returns) the rule of a device; the entry's address stays valid for the host's life.
  tboxpowalarm& addRule(int32_t devid);
  void removeRule(int32_t devid);
  void setLogRows(int64_t rows) { flogrows.store(rows); }
  // Makes the next evaluations throw, as a failing event-log write would.
  void failEvaluations(bool fail) { ffailEval.store(fail); }

  // Registers a headless receiver as the open dialog and returns it; closeDialog unregisters it.
  std::shared_ptr<tHeadlessReceiver> openDialog();
  void closeDialog();

  std::shared_ptr<tHeadlessReceiver> mainReceiver;
  std::atomic<int> evaluations{0};
  std::atomic<uint64_t> lastEvaluated{0};  // handle of the last device evaluated
  std::atomic<int32_t> lastRuleId{0};      // rule id read by the last evaluation
  std::atomic<int> logClears{0};           // calls of shrinkLog, which leaves `keep` rows
  // Connection attempts read the settings: any read once the shutdown event is set counts here.
  mutable std::atomic<int> settingsReadsAfterShutdown{0};

 private:
  mutable std::mutex fmutex;
  tLinkSettings fsettings;
  std::atomic<bool> factive{true};
  tEvent fshutdown;
  tNotifier fnotifier;
  std::map<int32_t, tboxpowalarm> frules;
  std::atomic<int64_t> flogrows{0};
  std::atomic<bool> ffailEval{false};
  ManualClock* fclock = nullptr;
};
