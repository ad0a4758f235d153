/*
 * Keeps one site's maintenance windows, stored in the table when there is one, and turns the open
 * ones into maintenance flags on devices in the active alarms. add, edit and remove store, audit
 * and then poll. poll compares the windows open now with fopen, audits each start and end, and
 * calls apply(), which resolves the open windows' addresses to handles and changes the flag only
 * on handles that entered or left. load() must have succeeded before any change is allowed or any
 * window opens.
 */
#include "tMaintenanceControl.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "tMaintenanceTable.h"
#include "tSqlite.h"

tMaintenanceControl::tMaintenanceControl(tActiveAlarms& alarms, tMaintenanceTable* table, Resolve resolve,
                                         Audit audit, Clock clock, std::string site)
    : falarms(alarms),
      ftable(table),
      fresolve(std::move(resolve)),
      faudit(std::move(audit)),
      fclock(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      fsite(std::move(site)) {
  // A failed read is not fatal here: floaded stays false and poll() or the next change tries
  // again.
  load();
}

bool tMaintenanceControl::load() {
  if (floaded) return true;
  if (ftable != nullptr) {
    try {
      std::vector<tMaintenanceWindow> windows;
      for (const tMaintenanceRow& row : ftable->all())
        if (row.site == fsite) windows.push_back(tMaintenanceWindow::fromRow(row));
      fwindows = std::move(windows);
    } catch (const tDbError& e) {
      std::cerr << "Maintenance windows not read yet: " << e.what() << '\n';
      return false;
    }
  }
  floaded = true;
  return true;
}

tMaintenanceRow tMaintenanceControl::rowOf(const tMaintenanceWindow& window) const {
  // The site is set here, so every stored row belongs to this control's site whatever the window
  // carries.
  tMaintenanceRow row = window.toRow();
  row.site = fsite;
  return row;
}

const tMaintenanceWindow* tMaintenanceControl::find(int64_t id) const {
  auto it = std::find_if(fwindows.begin(), fwindows.end(), [id](const auto& w) { return w.id == id; });
  return it == fwindows.end() ? nullptr : &*it;
}

std::string tMaintenanceControl::objectText(const tMaintenanceWindow& w) {
  return w.reason + " (#" + std::to_string(w.id) + ")";
}

std::string tMaintenanceControl::detailsText(const tMaintenanceWindow& w) {
  std::string chassis;
  for (const std::string& a : w.addresses) chassis += (chassis.empty() ? "" : ", ") + a;
  return w.scheduleText() + "; chassis " + chassis;
}

void tMaintenanceControl::audit(const std::string& object, const std::string& details) {
  if (faudit) faudit(kAuditAction, object, details);
}

// ---------------------------------------------------------------- changes

int64_t tMaintenanceControl::add(tMaintenanceWindow window) {
  if (const std::string p = window.problem(); !p.empty()) throw std::invalid_argument(p);
  refuseUnread();
  if (ftable != nullptr) {
    window.id = ftable->insert(rowOf(window));
  } else {
    // Without a table the id is one past the highest in memory: windows 2 and 5 give 6, and after
    // removing 5 the next add gets 3.
    int64_t last = 0;
    for (const auto& w : fwindows) last = std::max(last, w.id);
    window.id = last + 1;
  }
  fwindows.push_back(window);
  audit(objectText(window), "added: " + detailsText(window));
  poll();
  return window.id;
}

bool tMaintenanceControl::edit(const tMaintenanceWindow& window) {
  if (const std::string p = window.problem(); !p.empty()) throw std::invalid_argument(p);
  refuseUnread();
  auto it = std::find_if(fwindows.begin(), fwindows.end(), [&](const auto& w) { return w.id == window.id; });
  if (it == fwindows.end()) return false;
  // Stored before the list changes, so a row the table did not update leaves memory untouched and
  // reports false.
  if (ftable != nullptr && !ftable->update(rowOf(window))) return false;
  const tMaintenanceWindow was = *it;
  *it = window;
  audit(objectText(window),
        "changed: " + detailsText(window) + "; was: " + was.reason + "; " + detailsText(was));
  fresolveDue = true;  // an open window may name other chassis now without closing
  poll();
  return true;
}

bool tMaintenanceControl::remove(int64_t id) {
  refuseUnread();
  auto it = std::find_if(fwindows.begin(), fwindows.end(), [id](const auto& w) { return w.id == id; });
  if (it == fwindows.end()) return false;
  if (ftable != nullptr && !ftable->remove(id)) return false;
  const tMaintenanceWindow was = *it;
  fwindows.erase(it);
  audit(objectText(was), "deleted: " + detailsText(was));
  poll();  // a window deleted while open ends now
  return true;
}

// ---------------------------------------------------------------- opening and closing

void tMaintenanceControl::refuseUnread() {
  // Stored windows not read yet would be lost from the list (or get an id twice): read them first.
  if (!load()) throw tDbError("The maintenance windows could not be read from the database.");
}

void tMaintenanceControl::poll() {
  if (!load()) return;
  const auto now = fclock();
  // Open windows now, by id, with the text the audit will name them by when they end.
  std::map<int64_t, std::string> open;
  for (const tMaintenanceWindow& w : fwindows)
    if (w.activeAt(now)) open.emplace(w.id, objectText(w));
  bool changed = false;
  // A window gone from the open set, whether its time ran out or it was edited or deleted, is
  // audited as ended.
  for (const auto& [id, object] : fopen)
    if (!open.contains(id)) {
      audit(object, "ended");
      changed = true;
    }
  for (const auto& [id, object] : open)
    if (!fopen.contains(id)) {
      // find() cannot miss here: each id in open came from fwindows during this poll.
      audit(object, "started: " + detailsText(*find(id)));
      changed = true;
    }
  fopen = std::move(open);
  // Handles are looked up only when the open set changed or a lookup was asked for, not on every
  // tick.
  if (changed || fresolveDue) apply();
}

void tMaintenanceControl::apply() {
  fresolveDue = false;
  std::set<std::string> addresses;
  for (const auto& [id, object] : fopen)
    if (const tMaintenanceWindow* w = find(id)) addresses.insert(w->addresses.begin(), w->addresses.end());
  std::set<uint64_t> next;
  // With no open window or no resolver, next stays empty and every device now in maintenance
  // leaves it.
  if (!addresses.empty() && fresolve)
    for (uint64_t h : fresolve(addresses)) next.insert(h);
  // Ends first: a chassis that moves from one window to another is in both, and stays in.
  for (uint64_t h : fdevices)
    if (!next.contains(h)) falarms.setMaintenance(h, false);
  for (uint64_t h : next)
    if (!fdevices.contains(h)) falarms.setMaintenance(h, true);
  // fdevices now matches the flags set in the alarms, the base for the next apply().
  fdevices = std::move(next);
}
