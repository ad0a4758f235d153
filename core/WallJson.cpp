/*
 * Builds the wall display's JSON messages by appending text to one string. wallMessage compares
 * the previous tWallState with the newest and, for each site, writes only the parts that differ
 * for the viewer's page; with no previous state, every part is written. All helpers rely on key()
 * to place the separating comma. key() looks at the last character written, so each object or
 * array must already be opened with '{' or '[' before its first key is written. A delta message
 * that has nothing after its header is returned empty.
 */
#include "WallJson.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "JsonText.h"
#include "PowerUnits.h"

namespace {

// No comma is written directly after an opening bracket, so the first member of an object gets
// none. `out` must not be empty, because back() is read.
void key(std::string& out, std::string_view name) {
  if (out.back() != '{' && out.back() != '[') out += ',';
  out += '"';
  out.append(name);
  out += "\":";
}

void field(std::string& out, std::string_view name, std::string_view text) {
  key(out, name);
  appendPageJsonString(out, text);
}

void field(std::string& out, std::string_view name, int64_t value) {
  key(out, name);
  appendJsonInt(out, value);
}

void fieldBool(std::string& out, std::string_view name, bool value) {
  key(out, name);
  out += value ? "true" : "false";
}

// Fixed notation with the given number of decimals. For example, 12.34 with one decimal gives
// "12.3".
void appendFixed(std::string& out, double value, int decimals) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals).ptr;
  out.append(buf, static_cast<size_t>(end - buf));
}

// Compares only the fields appendSummary writes. The ids are compared by count alone, because the
// summary reports only their number.
bool sameSummary(const tWallSite& a, const tWallSite& b) {
  return a.ids.size() == b.ids.size() && a.name == b.name && a.monitoring == b.monitoring &&
         a.linkUp == b.linkUp && a.linkSinceMs == b.linkSinceMs && a.server == b.server && a.port == b.port &&
         a.counts == b.counts && a.alarmTotal == b.alarmTotal && a.alarmStates == b.alarmStates;
}

// The site's summary, as fields of its object.
void appendSummary(std::string& out, const tWallSite& s) {
  field(out, "name", s.name);
  field(out, "server", s.server);
  field(out, "port", s.port);
  fieldBool(out, "monitoring", s.monitoring);
  fieldBool(out, "link", s.linkUp);
  field(out, "linkSince", s.linkSinceMs);
  field(out, "online", s.counts.online);
  field(out, "lost", s.counts.lost);
  field(out, "alarm", s.counts.alarm);
  field(out, "chassis", static_cast<int64_t>(s.ids.size()));
  field(out, "alarms", static_cast<int64_t>(s.alarmTotal));
  key(out, "alarmStates");
  out += '{';
  // One count per alarm state, named by tAlarmFigures::nameOf, in the order of the states'
  // numbers.
  for (size_t i = 0; i < kAlarmStates; ++i)
    field(out, tAlarmFigures::nameOf(static_cast<tAlarmState>(i)), static_cast<int64_t>(s.alarmStates[i]));
  out += '}';
}

// The cells: all of them with the ids when the list changed, else the changed ones by index, or all
// of them again when that is shorter.
void appendCells(std::string& out, const tWallSite* before, const tWallSite& now) {
  // A changed id list means cell indices no longer match what the page holds, so the ids are sent
  // again as runs, together with every cell.
  if (!before || before->ids != now.ids) {
    key(out, "ids");
    out += wallIdRuns(now.ids);
    field(out, "cells", now.cells);
    return;
  }
  if (before->cells == now.cells) return;
  std::string changes = "[";
  size_t n = 0;
  for (size_t i = 0; i < now.cells.size(); ++i) {
    if (before->cells[i] == now.cells[i]) continue;
    // Once the changes exceed one eighth of the cells, the whole string is sent instead. For
    // example, with 80 cells the ninth changed cell switches to the full string. With fewer than 8
    // cells, any change sends the whole string.
    if (++n > now.cells.size() / 8) {
      field(out, "cells", now.cells);
      return;
    }
    if (changes.size() > 1) changes += ',';
    changes += '[';
    appendJsonInt(changes, static_cast<int64_t>(i));
    changes += ",\"";
    changes += now.cells[i];  // a letter of wallcell
    changes += "\"]";
  }
  key(out, "cellChanges");
  out += changes + "]";
}

void appendAlarm(std::string& out, const tWallAlarm& a) {
  out += '{';
  field(out, "id", static_cast<int64_t>(a.id));
  field(out, "device", a.device);
  field(out, "chassis", a.chassis);
  field(out, "address", a.address);
  field(out, "condition", a.condition);
  field(out, "since", a.sinceMs);
  field(out, "state", a.state);
  fieldBool(out, "first", a.first);
  field(out, "activations", a.activations);
  field(out, "suppressed", static_cast<int64_t>(a.suppressed));
  field(out, "ackBy", a.ackBy);
  field(out, "comment", a.comment);
  out += '}';
}

// Rows: all of them, or those new or changed and the ids (the site's own) of those gone.
void appendAlarms(std::string& out, const tWallSite* before, const tWallSite& now) {
  if (!before) {
    key(out, "rows");
    out += '[';
    for (size_t i = 0; i < now.alarms.size(); ++i) {
      if (i) out += ',';
      appendAlarm(out, now.alarms[i]);
    }
    out += ']';
    return;
  }
  // Previous rows are indexed by id. Each matched row is erased, so the ids left at the end belong
  // to rows that are gone.
  std::map<uint64_t, const tWallAlarm*> was;
  for (const tWallAlarm& a : before->alarms) was.emplace(a.id, &a);
  std::string added = "[";
  for (const tWallAlarm& a : now.alarms) {
    const auto it = was.find(a.id);
    if (it != was.end()) {
      // A row that is still present but differs is sent whole again in rowsSet, just like a new
      // row.
      const bool same = *it->second == a;
      was.erase(it);
      if (same) continue;
    }
    if (added.size() > 1) added += ',';
    appendAlarm(added, a);
  }
  if (added.size() > 1) {
    key(out, "rowsSet");
    out += added + "]";
  }
  if (!was.empty()) {
    key(out, "rowsDrop");
    out += '[';
    // Dropped ids come out in ascending order, the map's order.
    for (auto it = was.begin(); it != was.end(); ++it) {
      if (it != was.begin()) out += ',';
      appendJsonInt(out, static_cast<int64_t>(it->first));
    }
    out += ']';
  }
}

void appendChassis(std::string& out, const tWallChassis* c) {
  key(out, "chassis");
  if (!c) {
    out += "null";
    return;
  }
  out += '{';
  field(out, "id", c->id);
  field(out, "name", c->name);
  field(out, "address", c->address);
  field(out, "type", c->porttype);
  field(out, "state", std::string(1, c->state));
  field(out, "faults", c->faults);
  key(out, "lamps");
  out += '[';
  for (size_t i = 0; i < c->lamps.size(); ++i) {
    if (i) out += ',';
    out += '[';
    appendPageJsonString(out, c->lamps[i].label);
    out += c->lamps[i].healthy ? ",true]" : ",false]";
  }
  out += ']';
  field(out, "readingTime", c->readingTimeMs);
  key(out, "ports");
  out += '[';
  // Each port is written as [milliamps, volts, watts] with 1, 2 and 2 decimals, converted from the
  // raw current and voltage readings.
  for (int p = 0; p < c->ports; ++p) {
    if (p) out += ',';
    const auto i = static_cast<size_t>(p);
    out += '[';
    appendFixed(out, countToMilliamps(c->current[i]), 1);
    out += ',';
    appendFixed(out, countToVolts(c->voltage[i]), 2);
    out += ',';
    appendFixed(out, readingsToWatts(c->current[i], c->voltage[i]), 2);
    out += ']';
  }
  out += ']';
  out += '}';
}

const tWallChassis* chassisOf(const tWallState& s, const tWallView& view) {
  const tWallSite* site = s.site(view.site);
  if (!site) return nullptr;
  const auto it = site->chassis.find(view.chassis);
  return it == site->chassis.end() ? nullptr : &it->second;
}

// Checks for the same site keys in the same order. Any difference makes wallMessage send the order
// list again.
bool sameKeys(const tWallState& a, const tWallState& b) {
  return std::equal(a.sites.begin(), a.sites.end(), b.sites.begin(), b.sites.end(),
                    [](const tWallSite& x, const tWallSite& y) { return x.key == y.key; });
}

// One site's object, when it has news for the page: its summary and the page's part of it.
void appendSite(std::string& list, const tWallSite* before, const tWallSite& now, tWallView::Page page) {
  std::string part = "{";
  field(part, "key", now.key);
  // `bare` marks the object with only its key written. A site with nothing new is left out of the
  // list entirely.
  const size_t bare = part.size();
  if (!before || !sameSummary(*before, now)) appendSummary(part, now);
  if (page == tWallView::Page::Overview) appendCells(part, before, now);
  if (page == tWallView::Page::Alarms) appendAlarms(part, before, now);
  if (part.size() == bare) return;
  if (list.size() > 1) list += ',';
  list += part + '}';
}

}  // namespace

std::string wallIdRuns(const std::vector<int32_t>& ids) {
  std::string out = "[";
  // Example: ids 3,4,5,9 give [[3,3],[9,1]]. The comparison widens to 64 bits, so adding one to an
  // id at the int32 maximum cannot overflow.
  for (size_t i = 0; i < ids.size();) {
    size_t j = i + 1;
    while (j < ids.size() && static_cast<int64_t>(ids[j]) == static_cast<int64_t>(ids[j - 1]) + 1) ++j;
    if (out.size() > 1) out += ',';
    out += '[';
    appendJsonInt(out, ids[i]);
    out += ',';
    appendJsonInt(out, static_cast<int64_t>(j - i));
    out += ']';
    i = j;
  }
  return out + "]";
}

std::string wallMessage(const tWallState* before, const tWallState& now, const tWallView& view) {
  std::string out = "{";
  fieldBool(out, "full", before == nullptr);
  field(out, "now", now.nowMs);
  // `empty` marks the end of the header. A delta with nothing written after it is returned as an
  // empty string, which is how the caller sees that nothing changed.
  const size_t empty = out.size();
  // A site that came or went, or a new order: the page keeps the sites listed here, in this order.
  if (!before || !sameKeys(*before, now)) {
    key(out, "order");
    out += '[';
    for (size_t i = 0; i < now.sites.size(); ++i) {
      if (i) out += ',';
      appendPageJsonString(out, now.sites[i].key);
    }
    out += ']';
  }
  std::string sites = "[";
  for (const tWallSite& s : now.sites)
    appendSite(sites, before ? before->site(s.key) : nullptr, s, view.page);
  if (sites.size() > 1) {
    key(out, "sites");
    out += sites + ']';
  }
  if (view.page == tWallView::Page::Chassis) {
    const tWallChassis* c = chassisOf(now, view);
    const tWallChassis* was = before ? chassisOf(*before, view) : nullptr;
    // The chassis is written when it appeared, vanished or differs. It is written as null when the
    // viewed site or chassis no longer exists.
    if (!before || (c == nullptr) != (was == nullptr) || (c && !(*c == *was))) appendChassis(out, c);
  }
  if (before && out.size() == empty) return {};
  return out + "}";
}
