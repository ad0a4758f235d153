#include "tActiveAlarms.h"

#include <algorithm>
#include <climits>

namespace {

bool isCause(const tAlarmKey& key) {
  return key.cause == tAlarmCause::ServerLink || key.cause == tAlarmCause::DeviceLost;
}

// The kinds of condition that have always raised the sound: a lost device and a status entry.
// The link and the power bands never did, and do not when they come back either.
bool soundsByItself(const tAlarmKey& key) {
  return key.cause == tAlarmCause::DeviceLost || key.cause == tAlarmCause::StatusEntry;
}

constexpr tAlarmKey linkKey{0, tAlarmCause::ServerLink, 0, 0};

// Drops the times at or before `edge` (they are in order).
void forgetBefore(std::vector<std::chrono::system_clock::time_point>& times,
                  std::chrono::system_clock::time_point edge) {
  times.erase(times.begin(), std::upper_bound(times.begin(), times.end(), edge));
}

}  // namespace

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
  for (uint64_t id : gone) {
    auto it = frows.find(id);
    if (it == frows.end()) continue;
    // A chattering row outlives the flicker: it only notes that the condition is clear.
    if (!it->second.chattering)
      clear(id);
    else if (it->second.active)
      deactivate(it->second);
  }
  for (const tAlarmCondition& c : now) {
    if (c.key.device != device || c.key.cause != cause) continue;
    auto it = fbykey.find(c.key);
    if (it == fbykey.end())
      raise(c.key, subject, c.text);
    else if (tActiveAlarm& row = frows.at(it->second); !row.active)
      reactivate(row);
  }
  renameDevice(device, subject);
}

void tActiveAlarms::setServerLink(bool down, const tAlarmSubject& server, const std::string& text) {
  std::vector<tAlarmCondition> now;
  if (down) now.push_back({linkKey, text});
  setConditions(0, tAlarmCause::ServerLink, server, now);
}

void tActiveAlarms::setChatterLimits(int activations, std::chrono::seconds window) {
  fchatterActivations = std::max(activations, 0);
  fchatterWindow = std::max(window, std::chrono::seconds(1));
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
  // Its status and power rows first: were the lost row to go first, they would come back only to leave.
  std::reverse(gone.begin(), gone.end());
  for (uint64_t id : gone) clear(id);
}

void tActiveAlarms::raise(const tAlarmKey& key, const tAlarmSubject& subject, const std::string& text) {
  const time_point at = fclock();
  const uint32_t recent = countActivation(key, at);
  tActiveAlarm row;
  row.id = fnextId++;
  row.key = key;
  row.subject = subject;
  row.condition = text;
  row.since = at;
  row.changedAt = at;
  row.suppressedBy = causeOf(key);
  applyShelf(row);
  row.maintenance = inMaintenance(key.device);
  if (fchatterActivations > 0 && recent >= static_cast<uint32_t>(fchatterActivations)) {
    row.chattering = true;
    row.activations = recent;
    fchattering.insert(row.id);
  }
  fbykey.emplace(key, row.id);
  if (row.suppressedBy != 0) feffects[row.suppressedBy].insert(row.id);
  count(row, +1);
  const tActiveAlarm& stored = frows.emplace(row.id, std::move(row)).first->second;
  ++fraised;
  ffigures->raised();
  // Planned work takes down many conditions at once; that is no flood to point at.
  if (!stored.maintenance) countRaised(stored.id, at);
  notify([&](tObserver& o) { o.alarmRaised(stored); });
  if (isCause(stored.key)) causeStarted(stored);
  // Its cause is what the operator needs to hear of; a shelved condition was put out of the way.
  if (stored.suppressed() || stored.shelved()) return;
  if (stored.maintenance) return;  // heard of once the work is over, if it still holds
  // Something new is wrong: a silence must not hide it.
  if (silenced()) endSilence();
  // A chattering condition sounds this once by itself; its next activations are quiet.
  if (stored.chattering && soundsByItself(stored.key) && fsoundEnabled) setLatch(true);
}

void tActiveAlarms::reactivate(tActiveAlarm& row) {
  const time_point at = fclock();
  countActivation(row.key, at);
  change(row, [&](tActiveAlarm& r) {
    r.active = true;
    r.changedAt = at;
    ++r.activations;
  });
  ++fraised;
  ffigures->raised();
  notify([&](tObserver& o) { o.alarmChanged(row); });
  if (isCause(row.key)) causeStarted(row);
}

void tActiveAlarms::deactivate(tActiveAlarm& row) {
  change(row, [&](tActiveAlarm& r) {
    r.active = false;
    r.changedAt = fclock();
  });
  notify([&](tObserver& o) { o.alarmChanged(row); });
  if (isCause(row.key)) causeEnded(row.id);
  if (row.shelved() && row.shelf->oneShot()) endShelf(keyOfShelved(row), tShelveEnd::Cleared);
}

void tActiveAlarms::clear(uint64_t id) {
  auto it = frows.find(id);
  if (it == frows.end()) return;
  const bool wasCause = it->second.active && isCause(it->second.key);
  const bool oneShot = it->second.shelved() && it->second.shelf->oneShot();
  const tShelfKey shelfKey = oneShot ? keyOfShelved(it->second) : tShelfKey{};
  erase(id);
  if (wasCause) causeEnded(id);
  if (oneShot) endShelf(shelfKey, tShelveEnd::Cleared);
}

void tActiveAlarms::erase(uint64_t id) {
  auto it = frows.find(id);
  if (it == frows.end()) return;
  const tActiveAlarm& row = it->second;
  count(row, -1);
  fbykey.erase(row.key);
  if (auto e = feffects.find(row.suppressedBy); row.suppressed() && e != feffects.end()) {
    e->second.erase(id);
    if (e->second.empty()) feffects.erase(e);
  }
  if (row.ackUntil) fackExpiry.erase({*row.ackUntil, id});
  fchattering.erase(id);
  frows.erase(it);
  notify([&](tObserver& o) { o.alarmCleared(id); });
}

// ---------------------------------------------------------------- cause and effect

uint64_t tActiveAlarms::causeOf(const tAlarmKey& key) const {
  if (key.device == 0) return 0;
  const auto activeRow = [this](const tAlarmKey& k) -> uint64_t {
    auto it = fbykey.find(k);
    return it != fbykey.end() && frows.at(it->second).active ? it->second : 0;
  };
  // Without the link nothing is known of any chassis, lost or not.
  if (uint64_t link = activeRow(linkKey)) return link;
  if (key.cause == tAlarmCause::StatusEntry || key.cause == tAlarmCause::Power)
    return activeRow({key.device, tAlarmCause::DeviceLost, 0, 0});
  return 0;
}

void tActiveAlarms::causeStarted(const tActiveAlarm& cause) {
  std::vector<uint64_t> ids;
  if (cause.key.cause == tAlarmCause::ServerLink) {
    for (auto it = fbykey.lower_bound({1, tAlarmCause::ServerLink, INT_MIN, INT_MIN}); it != fbykey.end();
         ++it)
      ids.push_back(it->second);
  } else {
    const uint64_t device = cause.key.device;
    for (auto it = fbykey.lower_bound({device, tAlarmCause::StatusEntry, INT_MIN, INT_MIN});
         it != fbykey.end() && it->first.device == device; ++it)
      ids.push_back(it->second);
  }
  for (uint64_t id : ids) resuppress(id);
  // As when the last one is acknowledged: nothing shown calls for the sound any more.
  if (fsounding == 0) setLatch(false);
}

void tActiveAlarms::causeEnded(uint64_t cause) {
  auto it = feffects.find(cause);
  if (it == feffects.end()) return;
  std::vector<uint64_t> ids(it->second.begin(), it->second.end());
  feffects.erase(it);
  // Lost chassis first: their status and power rows stay suppressed under them and must find them
  // under the ids they come back with.
  std::stable_partition(ids.begin(), ids.end(), [this](uint64_t id) {
    auto r = frows.find(id);
    return r != frows.end() && r->second.key.cause == tAlarmCause::DeviceLost;
  });
  std::vector<uint64_t> back;
  for (uint64_t id : ids)
    if (uint64_t returned = resuppress(id)) back.push_back(returned);
  soundForReturn(back);
}

uint64_t tActiveAlarms::resuppress(uint64_t id) {
  auto it = frows.find(id);
  if (it == frows.end()) return 0;
  tActiveAlarm& row = it->second;
  const uint64_t cause = causeOf(row.key);
  if (cause == row.suppressedBy) return 0;
  // A chassis under maintenance keeps its row out of sight until the work ends.
  if (cause == 0 && row.active && !row.maintenance) return comeBack(id);
  if (auto e = feffects.find(row.suppressedBy); row.suppressed() && e != feffects.end()) {
    e->second.erase(id);
    if (e->second.empty()) feffects.erase(e);
  }
  change(row, [&](tActiveAlarm& r) { r.suppressedBy = cause; });
  if (cause != 0) feffects[cause].insert(id);
  notify([&](tObserver& o) { o.alarmChanged(row); });
  return 0;
}

uint64_t tActiveAlarms::comeBack(uint64_t id) {
  // The condition held all along, so it keeps its since and its acknowledgement; the operator hears
  // of it as of a new row, which it is for every view that hid it.
  tActiveAlarm row = frows.at(id);
  erase(id);
  row.id = fnextId++;
  row.suppressedBy = 0;
  row.firstOut = false;
  fbykey.emplace(row.key, row.id);
  if (row.ackUntil) fackExpiry.emplace(*row.ackUntil, row.id);
  if (row.chattering) fchattering.insert(row.id);
  count(row, +1);
  const tActiveAlarm& stored = frows.emplace(row.id, std::move(row)).first->second;
  notify([&](tObserver& o) { o.alarmRaised(stored); });
  if (isCause(stored.key)) causeStarted(stored);
  return stored.id;
}

void tActiveAlarms::soundForReturn(const std::vector<uint64_t>& ids) {
  bool due = false;
  bool sounds = false;
  for (uint64_t id : ids) {
    const tActiveAlarm* row = find(id);
    if (row == nullptr || !callsForSound(*row)) continue;
    due = true;
    sounds = sounds || soundsByItself(row->key);
  }
  if (due && silenced()) endSilence();
  if (sounds && fsoundEnabled) setLatch(true);
}

std::vector<uint64_t> tActiveAlarms::suppressedBy(uint64_t cause) const {
  auto it = feffects.find(cause);
  return it == feffects.end() ? std::vector<uint64_t>{}
                              : std::vector<uint64_t>(it->second.begin(), it->second.end());
}

size_t tActiveAlarms::suppressedCount(uint64_t cause) const {
  auto it = feffects.find(cause);
  return it == feffects.end() ? 0 : it->second.size();
}

// ---------------------------------------------------------------- maintenance

std::vector<uint64_t> tActiveAlarms::rowsOfDevice(uint64_t device) const {
  std::vector<uint64_t> ids;
  // In key order: a lost row before the rows it suppresses, so they find it under its new id.
  for (auto it = fbykey.lower_bound({device, tAlarmCause::ServerLink, INT_MIN, INT_MIN});
       it != fbykey.end() && it->first.device == device; ++it)
    ids.push_back(it->second);
  return ids;
}

void tActiveAlarms::setMaintenanceFlag(tActiveAlarm& row, bool on) {
  change(row, [on](tActiveAlarm& r) { r.maintenance = on; });
}

void tActiveAlarms::setMaintenance(uint64_t device, bool on) {
  if (device == 0 || inMaintenance(device) == on) return;  // the link belongs to no chassis
  if (on)
    fmaintenance.insert(device);
  else
    fmaintenance.erase(device);
  std::vector<uint64_t> back;
  for (uint64_t id : rowsOfDevice(device)) {
    auto it = frows.find(id);
    if (it == frows.end() || it->second.maintenance == on) continue;
    tActiveAlarm& row = it->second;
    setMaintenanceFlag(row, on);
    // Hidden since the work began: the condition is news to every view, as after a suppression.
    if (!on && row.active && !row.suppressed()) {
      back.push_back(comeBack(id));
      continue;
    }
    notify([&](tObserver& o) { o.alarmChanged(row); });
  }
  if (on && fsounding == 0) setLatch(false);
  soundForReturn(back);
}

// ---------------------------------------------------------------- chattering and floods

uint32_t tActiveAlarms::countActivation(const tAlarmKey& key, time_point now) {
  std::vector<time_point>& seen = fhistory[key];
  forgetBefore(seen, now - fchatterWindow);
  seen.push_back(now);
  factivations.emplace_back(now, key);
  return static_cast<uint32_t>(seen.size());
}

void tActiveAlarms::countRaised(uint64_t id, time_point now) {
  frecentRows.emplace_back(now, id);
  while (frecentRows.front().first <= now - kFloodWindow) frecentRows.pop_front();
  if (fflooding || frecentRows.size() <= kFloodRows) return;
  fflooding = true;
  ++ffloods;
  ffigures->flood();
  // The first row of the burst is the one that most likely says what started it.
  auto first = frows.find(frecentRows.front().second);
  if (first == frows.end()) return;
  first->second.firstOut = true;
  notify([&](tObserver& o) { o.alarmChanged(first->second); });
}

void tActiveAlarms::pruneWindows(time_point now) {
  while (!factivations.empty() && factivations.front().first <= now - fchatterWindow) {
    if (auto it = fhistory.find(factivations.front().second); it != fhistory.end()) {
      std::vector<time_point>& seen = it->second;
      forgetBefore(seen, now - fchatterWindow);
      if (seen.empty()) fhistory.erase(it);
    }
    factivations.pop_front();
  }
  while (!frecentRows.empty() && frecentRows.front().first <= now - kFloodWindow) frecentRows.pop_front();
  if (frecentRows.size() <= kFloodRows) fflooding = false;
}

void tActiveAlarms::quietChatter(time_point now) {
  const std::vector<uint64_t> ids(fchattering.begin(), fchattering.end());
  for (uint64_t id : ids) {
    tActiveAlarm& row = frows.at(id);
    if (now - row.changedAt < kChatterQuiet) continue;
    if (!row.active) {
      clear(id);
      continue;
    }
    fchattering.erase(id);
    change(row, [](tActiveAlarm& r) { r.chattering = false; });
    notify([&](tObserver& o) { o.alarmChanged(row); });
  }
}

// ---------------------------------------------------------------- acknowledgement

bool tActiveAlarms::ackOne(tActiveAlarm& row, const std::string& user, const std::string& comment,
                           time_point at, std::chrono::seconds lasting) {
  if (row.acknowledged) return false;
  change(row, [&](tActiveAlarm& r) {
    r.acknowledged = true;
    r.ackBy = user;
    r.ackAt = at;
    r.ackComment = comment;
    if (lasting > std::chrono::seconds::zero()) r.ackUntil = at + lasting;
  });
  if (row.ackUntil) fackExpiry.emplace(*row.ackUntil, row.id);
  notify([&](tObserver& o) { o.alarmChanged(row); });
  return true;
}

std::vector<tActiveAlarm> tActiveAlarms::acknowledge(const std::vector<uint64_t>& ids,
                                                     const std::string& user, const std::string& comment,
                                                     std::chrono::seconds lasting) {
  std::vector<uint64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const time_point at = fclock();
  std::vector<tActiveAlarm> done;
  for (uint64_t id : sorted) {
    auto it = frows.find(id);
    if (it != frows.end() && ackOne(it->second, user, comment, at, lasting)) done.push_back(it->second);
  }
  afterAcknowledge();
  return done;
}

std::vector<tActiveAlarm> tActiveAlarms::acknowledgeAll(const std::string& user, const std::string& comment,
                                                        std::chrono::seconds lasting) {
  const time_point at = fclock();
  std::vector<tActiveAlarm> done;
  for (auto& [id, row] : frows)
    if (ackOne(row, user, comment, at, lasting)) done.push_back(row);
  // "Alarm Confirm" always stops the sound, whatever was on the page.
  setLatch(false);
  return done;
}

void tActiveAlarms::afterAcknowledge() {
  if (fsounding == 0) setLatch(false);
}

void tActiveAlarms::expireAcknowledgements(time_point now) {
  std::vector<uint64_t> due;
  while (!fackExpiry.empty() && fackExpiry.begin()->first <= now) {
    due.push_back(fackExpiry.begin()->second);
    fackExpiry.erase(fackExpiry.begin());
  }
  bool sounds = false;
  for (uint64_t id : due) {
    tActiveAlarm& row = frows.at(id);
    if (!row.active) {
      // A chattering row whose condition is clear: nothing is wrong right now to be told of again.
      row.ackUntil.reset();
      continue;
    }
    const tActiveAlarm was = row;
    change(row, [](tActiveAlarm& r) {
      r.acknowledged = false;
      r.ackBy.clear();
      r.ackAt = {};
      r.ackComment.clear();
      r.ackUntil.reset();
    });
    notify([&](tObserver& o) { o.acknowledgementExpired(was); });
    notify([&](tObserver& o) { o.alarmChanged(row); });
    sounds = sounds || (callsForSound(row) && soundsByItself(row.key));
  }
  if (sounds && fsoundEnabled) setLatch(true);
}

// ---------------------------------------------------------------- shelving

tShelfKey tActiveAlarms::shelfKeyOf(const tActiveAlarm& row) {
  return {row.subject.address, row.key.cause, row.key.a, row.key.k};
}

tShelfKey tActiveAlarms::keyOfShelved(const tActiveAlarm& row) {
  // The address the shelve was made under: the row's own may have changed since.
  return {row.shelf->subject.address, row.key.cause, row.key.a, row.key.k};
}

void tActiveAlarms::setShelveLimit(std::chrono::seconds limit) {
  fshelveLimit = std::max(limit, std::chrono::seconds(60));
}

void tActiveAlarms::applyShelf(tActiveAlarm& row) {
  if (fshelves.empty()) return;
  auto it = fshelves.find(shelfKeyOf(row));
  if (it == fshelves.end()) return;
  it->second.row = row.key;
  row.shelf = it->second.shelf;
}

void tActiveAlarms::dropSlot(const tShelfKey& key) {
  auto it = fshelves.find(key);
  if (it == fshelves.end()) return;
  fshelfEnds.erase({it->second.shelf->endsBy, &it->first});
  fshelves.erase(it);
}

std::vector<tActiveAlarm> tActiveAlarms::shelve(const std::vector<uint64_t>& ids, const std::string& user,
                                                const std::string& reason, std::optional<time_point> until) {
  std::vector<uint64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const time_point at = fclock();
  if (until) until = std::clamp(*until, at, at + fshelveLimit);
  std::vector<tActiveAlarm> done;
  done.reserve(sorted.size());
  for (uint64_t id : sorted) {
    auto it = frows.find(id);
    if (it == frows.end()) continue;
    tActiveAlarm& row = it->second;
    // Shelved before under the address the device had then.
    if (row.shelved() && row.shelf->subject.address != row.subject.address) dropSlot(keyOfShelved(row));
    auto shelf = std::make_shared<const tAlarmShelf>(
        tAlarmShelf{user, reason, at, until, until.value_or(at + fshelveLimit), row.subject, row.condition});
    auto [slot, fresh] = fshelves.try_emplace(shelfKeyOf(row));
    if (!fresh) fshelfEnds.erase({slot->second.shelf->endsBy, &slot->first});
    slot->second = tShelfSlot{shelf, row.key};
    fshelfEnds.emplace(shelf->endsBy, &slot->first);
    change(row, [&](tActiveAlarm& r) { r.shelf = std::move(shelf); });
    notify([&](tObserver& o) { o.alarmChanged(row); });
    done.push_back(row);
  }
  // As after an acknowledgement: nothing left in view that calls for the sound stops it.
  if (fsounding == 0) setLatch(false);
  return done;
}

std::vector<tActiveAlarm> tActiveAlarms::unshelve(const std::vector<uint64_t>& ids) {
  std::vector<uint64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<tActiveAlarm> done;
  for (uint64_t id : sorted) {
    auto it = frows.find(id);
    if (it == frows.end() || !it->second.shelved()) continue;
    tActiveAlarm& row = it->second;
    done.push_back(row);
    dropSlot(keyOfShelved(row));
    change(row, [](tActiveAlarm& r) { r.shelf.reset(); });
    notify([&](tObserver& o) { o.alarmChanged(row); });
  }
  // Whoever unshelved them is looking at them: they sound with the next fault, not now.
  return done;
}

bool tActiveAlarms::restoreShelf(const tShelfKey& key, tAlarmShelf shelf) {
  shelf.endsBy = shelf.until.value_or(shelf.at + fshelveLimit);
  if (shelf.endsBy <= fclock()) return false;
  dropSlot(key);
  auto slot =
      fshelves.emplace(key, tShelfSlot{std::make_shared<const tAlarmShelf>(std::move(shelf)), std::nullopt})
          .first;
  fshelfEnds.emplace(slot->second.shelf->endsBy, &slot->first);
  return true;
}

bool tActiveAlarms::endShelf(const tShelfKey& key, tShelveEnd why) {
  auto it = fshelves.find(key);
  if (it == fshelves.end()) return false;
  const std::shared_ptr<const tAlarmShelf> was = it->second.shelf;
  const std::optional<tAlarmKey> rowKey = it->second.row;
  const tShelfKey gone = it->first;  // `key` may be the node's own, which goes now
  dropSlot(gone);
  tActiveAlarm* row = nullptr;
  if (auto r = rowKey ? fbykey.find(*rowKey) : fbykey.end(); r != fbykey.end()) row = &frows.at(r->second);
  if (row != nullptr && row->shelved()) change(*row, [](tActiveAlarm& r) { r.shelf.reset(); });
  notify([&](tObserver& o) { o.shelveExpired(gone, *was, why); });
  if (row == nullptr) return false;
  notify([&](tObserver& o) { o.alarmChanged(*row); });
  return callsForSound(*row) && soundsByItself(row->key);
}

void tActiveAlarms::expireShelves(time_point now) {
  bool sounds = false;
  // Every end listed belongs to a shelve still kept: a shelve that goes takes its end along.
  while (!fshelfEnds.empty() && fshelfEnds.begin()->first <= now) {
    const tShelfKey key = *fshelfEnds.begin()->second;
    fshelfEnds.erase(fshelfEnds.begin());
    sounds = endShelf(key, tShelveEnd::Expired) || sounds;
  }
  // Back by itself while nobody may be looking: it calls for the sound as a new alarm would.
  if (sounds && fsoundEnabled) setLatch(true);
}

std::vector<tActiveAlarm> tActiveAlarms::shelvedEndingBy(time_point t) const {
  std::vector<tActiveAlarm> out;
  for (auto e = fshelfEnds.begin(); e != fshelfEnds.end() && e->first <= t; ++e) {
    auto slot = fshelves.find(*e->second);
    if (slot == fshelves.end() || !slot->second.row) continue;
    if (const tActiveAlarm* row = findKey(*slot->second.row); row != nullptr && row->shelved())
      out.push_back(*row);
  }
  return out;
}

// ---------------------------------------------------------------- counts

tAlarmState tActiveAlarms::stateOf(const tActiveAlarm& row) {
  if (row.suppressed()) return tAlarmState::Suppressed;
  if (row.maintenance) return tAlarmState::Maintenance;
  if (row.shelved()) return tAlarmState::Shelved;
  if (row.chattering) return tAlarmState::Chattering;
  return row.acknowledged ? tAlarmState::Acknowledged : tAlarmState::Unacknowledged;
}

bool tActiveAlarms::callsForSound(const tActiveAlarm& row) {
  // A chattering row sounded when it began to chatter; suppressed rows are heard of through their
  // cause; a shelved one was put out of the way on purpose, and one under maintenance is planned
  // work. The link's row never raised the sound, and must not keep it up for the chassis it
  // suppresses either.
  return !row.acknowledged && !row.suppressed() && !row.shelved() && !row.chattering && !row.maintenance &&
         row.key.cause != tAlarmCause::ServerLink;
}

void tActiveAlarms::count(const tActiveAlarm& row, int sign) {
  const tAlarmState s = stateOf(row);
  fstates[static_cast<size_t>(s)] += static_cast<size_t>(sign);
  ffigures->add(s, sign);
  if (!row.acknowledged && !row.suppressed() && !row.shelved() && !row.maintenance)
    funacked += static_cast<size_t>(sign);
  if (row.shelved()) fshelvedRows += static_cast<size_t>(sign);
  if (callsForSound(row)) fsounding += static_cast<size_t>(sign);
}

// ---------------------------------------------------------------- sound

void tActiveAlarms::faultRaised(bool enabled) {
  fsoundEnabled = enabled;
  // A fault whose every row an operator has already seen does not call for the sound again.
  if (enabled && fsounding > 0) setLatch(true);
}

void tActiveAlarms::faultsGone() {
  setLatch(false);
}

void tActiveAlarms::soundSwitchedOff() {
  fsoundEnabled = false;
  setLatch(false);
}

tActiveAlarms::time_point tActiveAlarms::silence(int minutes) {
  const bool before = soundOn();
  fsilencedUntil = fclock() + std::chrono::minutes(minutes);
  notifySoundIfChanged(before);
  return *fsilencedUntil;
}

void tActiveAlarms::poll() {
  const time_point now = fclock();
  expireAcknowledgements(now);
  expireShelves(now);
  quietChatter(now);
  pruneWindows(now);
  if (!fsilencedUntil || now < *fsilencedUntil) return;
  const bool before = soundOn();
  fsilencedUntil.reset();
  // The sound comes back only for alarms nobody has acknowledged.
  if (fsounding == 0) flatched = false;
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
