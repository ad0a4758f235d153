#include "tActiveAlarms.h"

#include <algorithm>
#include <climits>

tActiveAlarms::tActiveAlarms(Clock clock) : fclock(std::move(clock)) {
  if (!fclock) fclock = [] { return std::chrono::system_clock::now(); };
}

void tActiveAlarms::removeObserver(tObserver* observer) {
  std::erase(fobservers, observer);
}

// ---------------------------------------------------------------- conditions

void tActiveAlarms::setConditions(uint64_t device, tAlarmCause cause, const tAlarmSubject& subject,
                                  const std::vector<tAlarmCondition>& now) {
  const auto listed = [&](const tAlarmKey& key) {
    return std::any_of(now.begin(), now.end(), [&](const tAlarmCondition& c) { return c.key == key; });
  };
  std::vector<uint64_t> gone;
  for (auto it = fbykey.lower_bound({device, cause, INT_MIN, INT_MIN});
       it != fbykey.end() && it->first.device == device && it->first.cause == cause; ++it) {
    if (!listed(it->first)) gone.push_back(it->second);
  }
  for (uint64_t id : gone) clear(id);
  for (const tAlarmCondition& c : now) {
    if (c.key.device != device || c.key.cause != cause) continue;
    if (fbykey.find(c.key) == fbykey.end()) raise(c.key, subject, c.text);
  }
  renameDevice(device, subject);
}

void tActiveAlarms::setServerLink(bool down, const tAlarmSubject& server, const std::string& text) {
  std::vector<tAlarmCondition> now;
  if (down) now.push_back({{0, tAlarmCause::ServerLink, 0, 0}, text});
  setConditions(0, tAlarmCause::ServerLink, server, now);
}

void tActiveAlarms::renameDevice(uint64_t device, const tAlarmSubject& subject) {
  for (auto it = fbykey.lower_bound({device, tAlarmCause::ServerLink, INT_MIN, INT_MIN});
       it != fbykey.end() && it->first.device == device; ++it) {
    tActiveAlarm& row = frows.at(it->second);
    if (row.subject == subject) continue;
    row.subject = subject;
    notify([&](tObserver& o) { o.alarmChanged(row); });
  }
}

void tActiveAlarms::forgetDevice(uint64_t device) {
  std::vector<uint64_t> gone;
  for (auto it = fbykey.lower_bound({device, tAlarmCause::ServerLink, INT_MIN, INT_MIN});
       it != fbykey.end() && it->first.device == device; ++it)
    gone.push_back(it->second);
  for (uint64_t id : gone) clear(id);
}

void tActiveAlarms::raise(const tAlarmKey& key, const tAlarmSubject& subject, const std::string& text) {
  tActiveAlarm row;
  row.id = fnextId++;
  row.key = key;
  row.subject = subject;
  row.condition = text;
  row.since = fclock();
  fbykey.emplace(key, row.id);
  ++funacked;
  const tActiveAlarm& stored = frows.emplace(row.id, std::move(row)).first->second;
  notify([&](tObserver& o) { o.alarmRaised(stored); });
  // Something new is wrong: a silence must not hide it.
  if (silenced()) endSilence();
}

void tActiveAlarms::clear(uint64_t id) {
  auto it = frows.find(id);
  if (it == frows.end()) return;
  fbykey.erase(it->second.key);
  if (!it->second.acknowledged) --funacked;
  frows.erase(it);
  notify([&](tObserver& o) { o.alarmCleared(id); });
}

// ---------------------------------------------------------------- acknowledgement

bool tActiveAlarms::ackOne(tActiveAlarm& row, const std::string& user, const std::string& comment,
                           time_point at) {
  if (row.acknowledged) return false;
  row.acknowledged = true;
  row.ackBy = user;
  row.ackAt = at;
  row.ackComment = comment;
  --funacked;
  notify([&](tObserver& o) { o.alarmChanged(row); });
  return true;
}

std::vector<tActiveAlarm> tActiveAlarms::acknowledge(const std::vector<uint64_t>& ids,
                                                     const std::string& user, const std::string& comment) {
  std::vector<uint64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const time_point at = fclock();
  std::vector<tActiveAlarm> done;
  for (uint64_t id : sorted) {
    auto it = frows.find(id);
    if (it != frows.end() && ackOne(it->second, user, comment, at)) done.push_back(it->second);
  }
  afterAcknowledge();
  return done;
}

std::vector<tActiveAlarm> tActiveAlarms::acknowledgeAll(const std::string& user, const std::string& comment) {
  const time_point at = fclock();
  std::vector<tActiveAlarm> done;
  for (auto& [id, row] : frows)
    if (ackOne(row, user, comment, at)) done.push_back(row);
  // "Alarm Confirm" always stops the sound, whatever was on the page.
  setLatch(false);
  return done;
}

void tActiveAlarms::afterAcknowledge() {
  if (unacknowledgedCount() == 0) setLatch(false);
}

// ---------------------------------------------------------------- sound

void tActiveAlarms::faultRaised(bool enabled) {
  // A fault whose every row an operator has already seen does not call for the sound again.
  if (enabled && unacknowledgedCount() > 0) setLatch(true);
}

void tActiveAlarms::faultsGone() {
  setLatch(false);
}

void tActiveAlarms::soundSwitchedOff() {
  setLatch(false);
}

tActiveAlarms::time_point tActiveAlarms::silence(int minutes) {
  const bool before = soundOn();
  fsilencedUntil = fclock() + std::chrono::minutes(minutes);
  notifySoundIfChanged(before);
  return *fsilencedUntil;
}

void tActiveAlarms::poll() {
  if (!fsilencedUntil || fclock() < *fsilencedUntil) return;
  const bool before = soundOn();
  fsilencedUntil.reset();
  // The sound comes back only for alarms nobody has acknowledged.
  if (unacknowledgedCount() == 0) flatched = false;
  notifySoundIfChanged(before);
}

void tActiveAlarms::endSilence() {
  const bool before = soundOn();
  fsilencedUntil.reset();
  notifySoundIfChanged(before);
}

void tActiveAlarms::setLatch(bool on) {
  const bool before = soundOn();
  flatched = on;
  notifySoundIfChanged(before);
}

void tActiveAlarms::notifySoundIfChanged(bool before) {
  if (before == soundOn()) return;
  const bool on = soundOn();
  notify([&](tObserver& o) { o.soundChanged(on); });
}

// ---------------------------------------------------------------- reading

const tActiveAlarm* tActiveAlarms::find(uint64_t id) const {
  auto it = frows.find(id);
  return it == frows.end() ? nullptr : &it->second;
}

const tActiveAlarm* tActiveAlarms::findKey(const tAlarmKey& key) const {
  auto it = fbykey.find(key);
  return it == fbykey.end() ? nullptr : find(it->second);
}

std::vector<tActiveAlarm> tActiveAlarms::rows() const {
  std::vector<tActiveAlarm> out;
  out.reserve(frows.size());
  for (const auto& [id, row] : frows) out.push_back(row);
  return out;
}
