/*
 * Builds each site's part of the wall display's state. collectFleet holds the registry lock once
 * while it fills the state letters, the counts and the details of the chassis a viewer asked for.
 * collectAlarms copies the active alarm rows, naming each row's chassis id through the registry
 * when there is one. keepAlarmsOf carries an earlier state's alarm part over unchanged. Helpers
 * turn one chassis into its letter, lamp labels and PoC readings.
 */
#include "tWallState.h"

#include <algorithm>
#include <chrono>

#include "EventText.h"
#include "StatusEntries.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

int64_t msOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

char cellOf(const tobjBox& box, bool linkUp) {
  // The link is checked first: while it is down every chassis is 'u', even one that was
  // initialised.
  if (!linkUp) return wallcell::kUnknown;
  if (!box.inited()) return wallcell::kLost;
  return box.nerror() > 0 ? wallcell::kAlarm : wallcell::kOnline;
}

// The entry's name as the event list words it, without the "signal" / "no signal" it ends with.
std::string lampLabel(int porttype, const tStatusEntry& e) {
  const auto text = eventDescription(statusEventOf(porttype), e.group, e.k, 1, 0);
  // Without a wording from the event list, the label falls back to group and index, e.g. "entry
  // 2.5".
  if (!text) return "entry " + std::to_string(e.group) + "." + std::to_string(e.k);
  QString label = *text;
  // Drops as many characters from the end as "signal" has; trimmed() then removes the spaces left
  // around the label.
  label.chop(QStringLiteral("signal").size());
  return label.trimmed().toStdString();
}

tWallChassis detailOf(const tobjBox& box, char cell) {
  tWallChassis c;
  c.id = box.boxRD().Id;
  c.name = box.boxRD().fname;
  c.address = box.boxRD().ip;
  c.porttype = box.boxporttype();
  c.state = cell;
  c.faults = box.nerror();
  for (const tStatusEntry& e : entriesOf(layoutOf(c.porttype))) {
    if (!e.alarm) continue;  // entries the chassis does not have
    c.lamps.push_back({lampLabel(c.porttype, e), entryOn(box.status(), e), e.alarm});
  }
  // Capped at 16 because current and voltage hold 16 ports.
  c.ports = std::min(pocPortsOf(c.porttype), 16);
  const auto t = box.curvolTime();
  c.readingTimeMs = t == decltype(t){} ? 0 : msOf(t);
  const MSG_EOC_CURRENT_VOLTAGE_t& cv = box.curvol();
  // All 16 slots are copied whatever the type; `ports` tells how many of them count.
  for (size_t p = 0; p < 16; ++p) {
    c.current[p] = cv.Port_Current[p];
    c.voltage[p] = cv.Port_Voltage[p];
  }
  return c;
}

}  // namespace

void tWallSite::collectFleet(const tobjBoxMen& reg, const std::set<int32_t>& wanted) {
  monitoring = true;
  linkUp = reg.online();
  auto hold = reg.lock();
  const int n = reg.count();
  // Sized to the registry so that entry i matches registry index i; counts and details start
  // afresh on each call.
  ids.resize(static_cast<size_t>(n));
  cells.resize(static_cast<size_t>(n));
  counts = {};
  chassis.clear();
  for (int i = 0; i < n; ++i) {
    const tobjBox& box = *reg.getobjboxbyid(i);
    const char cell = cellOf(box, linkUp);
    ids[static_cast<size_t>(i)] = box.boxRD().Id;
    cells[static_cast<size_t>(i)] = cell;
    // The same counts as the server node of the console's tree.
    if (!box.inited()) {
      ++counts.lost;
    } else {
      ++counts.online;
      // An alarming chassis is counted in both online and alarm.
      if (box.nerror() > 0) ++counts.alarm;
    }
    // An empty `wanted` skips the lookup; only listed ids get a detail entry.
    if (!wanted.empty() && wanted.contains(box.boxRD().Id))
      chassis.emplace(box.boxRD().Id, detailOf(box, cell));
  }
}

const tWallSite* tWallState::site(std::string_view key) const {
  for (const tWallSite& s : sites)
    if (s.key == key) return &s;
  return nullptr;
}

// The order of the checks is the precedence: a suppressed row is named suppressed even if it is in
// maintenance or acknowledged.
const char* tWallState::stateName(const tActiveAlarm& row) {
  if (row.suppressed()) return "suppressed";
  if (row.maintenance) return "maintenance";
  if (row.shelved()) return "shelved";
  if (row.chattering) return "chattering";
  return row.acknowledged ? "acknowledged" : "unacknowledged";
}

void tWallSite::keepAlarmsOf(const tWallSite& earlier) {
  alarms = earlier.alarms;
  alarmTotal = earlier.alarmTotal;
  alarmStates = earlier.alarmStates;
  linkAlarmSinceMs = earlier.linkAlarmSinceMs;
}

void tWallSite::collectAlarms(const tActiveAlarms& active, const tobjBoxMen* reg) {
  alarms.clear();
  linkAlarmSinceMs = 0;
  std::unique_lock<std::recursive_mutex> hold;
  // The registry lock is taken only when a registry is given; without one, the rows are still
  // collected with device left 0.
  if (reg) hold = reg->lock();
  alarmTotal = active.count();
  for (size_t s = 0; s < kAlarmStates; ++s) alarmStates[s] = active.stateCount(static_cast<tAlarmState>(s));
  const std::vector<tActiveAlarm> rows = active.rows();
  // Walking from the end gives the newest-first order; the walk stops at kMaxAlarms kept rows,
  // while alarmTotal still counts all rows.
  for (auto it = rows.rbegin(); it != rows.rend() && alarms.size() < kMaxAlarms; ++it) {
    const tActiveAlarm& r = *it;
    // Taken before the suppression check, so a suppressed link row still sets it; among several
    // such rows, the last one met in this walk wins.
    if (r.key.cause == tAlarmCause::ServerLink && r.active) linkAlarmSinceMs = msOf(r.since);
    if (r.suppressed()) continue;
    tWallAlarm a;
    a.id = r.id;
    // Server-link rows name no chassis, and a handle no longer found leaves device 0.
    if (r.key.cause != tAlarmCause::ServerLink && reg)
      if (const tobjBox* box = reg->findByHandle(r.key.device)) a.device = box->boxRD().Id;
    a.chassis = r.subject.name;
    a.address = r.subject.address;
    a.condition = r.condition;
    a.sinceMs = msOf(r.since);
    a.state = tWallState::stateName(r);
    a.first = r.firstOut;
    a.activations = r.activations;
    a.suppressed = active.suppressedCount(r.id);
    if (r.acknowledged) {
      a.ackBy = r.ackBy;
      a.comment = r.ackComment;
    }
    alarms.push_back(std::move(a));
  }
}
