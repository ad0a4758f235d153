/*
 * Implements the test host so worker threads and the test can use it at once: settings and rules
 * sit behind fmutex, and flags and counters are atomics. Each hook the workers call records a
 * count or value that the test reads back. Time and pauses go to the ManualClock when one was
 * handed over, and to the base host's real behaviour otherwise.
 */
#include "FakeLinkHost.h"

#include <algorithm>

#include "tobjBox.h"

// The main receiver is registered at construction, so notifications sent from the start reach it.
FakeLinkHost::FakeLinkHost() : mainReceiver(std::make_shared<tHeadlessReceiver>()) {
  fnotifier.setReceiver(tReceiver::Main, mainReceiver);
}

tLinkSettings FakeLinkHost::linkSettings() const {
  // Counted before taking the lock, on every read made while the shutdown event is set.
  if (fshutdown.isSet()) settingsReadsAfterShutdown.fetch_add(1);
  std::lock_guard lock(fmutex);
  return fsettings;
}

std::chrono::steady_clock::time_point FakeLinkHost::now() const {
  return fclock != nullptr ? fclock->now() : tLinkHost::now();
}

bool FakeLinkHost::pauseWorker(std::chrono::milliseconds pause) {
  // With a manual clock, the pause ends when the clock is advanced past it or the shutdown event
  // is set. The result tells which of the two ended it.
  return fclock != nullptr ? fclock->pause(pause, fshutdown) : tLinkHost::pauseWorker(pause);
}

void FakeLinkHost::setSettings(const tLinkSettings& s) {
  std::lock_guard lock(fmutex);
  fsettings = s;
}

void FakeLinkHost::setServer(uint16_t port, int32_t offtimex) {
  std::lock_guard lock(fmutex);
  fsettings.serverip = "127.0.0.1";
  fsettings.port = port;
  fsettings.offtimex = offtimex;
}

pboxpowalarms FakeLinkHost::getrule(int32_t devid) {
  std::lock_guard lock(fmutex);
  auto it = frules.find(devid);
  // Returns a pointer into the map, or null for a device with no rule. The pointer stays valid
  // until removeRule erases that entry.
  return it == frules.end() ? nullptr : &it->second;
}

tboxpowalarm& FakeLinkHost::addRule(int32_t devid) {
  std::lock_guard lock(fmutex);
  // operator[] makes a default rule for a new device and returns the existing one otherwise; only
  // devid is then set.
  auto& rule = frules[devid];
  rule.devid = devid;
  return rule;
}

void FakeLinkHost::removeRule(int32_t devid) {
  std::lock_guard lock(fmutex);
  frules.erase(devid);
}

void FakeLinkHost::evalpowalarm(tobjBox& box) {
  // Throws before anything is recorded, so a failed evaluation leaves evaluations and
  // lastEvaluated unchanged.
  if (ffailEval.load()) throw std::runtime_error("event log write failed");
  // Reads the bound rule as the real evaluation does, so a rule freed under a device shows.
  if (box.powalarms() != nullptr) lastRuleId.store(box.powalarms()->id);
  evaluations.fetch_add(1);
  lastEvaluated.store(box.handle());
}

void FakeLinkHost::shrinkLog(int64_t keep) {
  // Never grows the count: with 4 rows, keep 10 leaves 4.
  flogrows.store(std::min(flogrows.load(), keep));
  logClears.fetch_add(1);
}

std::shared_ptr<tHeadlessReceiver> FakeLinkHost::openDialog() {
  auto dialog = std::make_shared<tHeadlessReceiver>();
  fnotifier.setReceiver(tReceiver::Dialog, dialog);
  return dialog;
}

void FakeLinkHost::closeDialog() {
  fnotifier.setReceiver(tReceiver::Dialog, nullptr);
}
