#pragma once
// Keeps the maintenance windows and puts their chassis into and out of
// maintenance in the active alarms as the windows open and close. Checked by
// poll(), once a second with the alarms' own poll: a window's edges need no
// timer of their own, and a clock that jumps (the workstation's time set, a
// test's clock moved on) is simply read again.
//
// Windows name chassis by address; the alarms know devices by handle. The
// handles are looked up again whenever the set of open windows changes and
// after devicesChanged() (the server's list read again, a device added,
// removed or re-addressed), so a re-listed chassis stays in its window.
//
// Every change of a window, and each opening and closing, goes to the audit
// trail as action "Maintenance window". Thread of the monitor only.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tActiveAlarms.h"
#include "tMaintenanceWindow.h"

class tMaintenanceTable;

class tMaintenanceControl {
 public:
  using Clock = tActiveAlarms::Clock;
  // The handles of the devices listed now under any of these addresses.
  using Resolve = std::function<std::vector<uint64_t>(const std::set<std::string>& addresses)>;
  using Audit =
      std::function<void(const std::string& action, const std::string& object, const std::string& details)>;

  static constexpr const char* kAuditAction = "Maintenance window";

  // Reads the stored windows. `table` may be null (the windows then live in memory only); `audit`
  // may be empty. A read that fails (the file locked by another program) is reported on stderr and
  // tried again at each poll: until then no window opens, which leaves every alarm as it was.
  // `site`: the windows of that site only are read and written ("" is the first site).
  tMaintenanceControl(tActiveAlarms& alarms, tMaintenanceTable* table, Resolve resolve, Audit audit,
                      Clock clock = {}, std::string site = {});
  tMaintenanceControl(const tMaintenanceControl&) = delete;
  tMaintenanceControl& operator=(const tMaintenanceControl&) = delete;

  // Every window, in id order.
  const std::vector<tMaintenanceWindow>& windows() const { return fwindows; }
  const tMaintenanceWindow* find(int64_t id) const;
  bool isOpen(int64_t id) const { return fopen.contains(id); }

  // Each change is stored first (a failing statement throws tDbError and changes nothing), audited,
  // and takes effect at once. While the stored windows could not be read, a change throws tDbError. A window
  // with a problem() is refused with std::invalid_argument.
  int64_t add(tMaintenanceWindow window);
  // False when the window is gone.
  bool edit(const tMaintenanceWindow& window);
  bool remove(int64_t id);

  // Opens and closes windows against the clock.
  void poll();
  // The registry's devices changed: the handles are looked up again at the next poll.
  void devicesChanged() { fresolveDue = true; }
  // The devices in maintenance now.
  const std::set<uint64_t>& devices() const { return fdevices; }
  std::chrono::system_clock::time_point now() const { return fclock(); }

  // "fibre works (#3)"; and "Weekly Mon 22:00 for 4 h from 2026-03-01; chassis 10.0.0.1, 10.0.0.2".
  static std::string objectText(const tMaintenanceWindow& w);
  static std::string detailsText(const tMaintenanceWindow& w);

 private:
  bool load();
  void refuseUnread();
  void audit(const std::string& object, const std::string& details);
  void apply();

  tActiveAlarms& falarms;
  tMaintenanceRow rowOf(const tMaintenanceWindow& window) const;

  tMaintenanceTable* ftable;
  Resolve fresolve;
  Audit faudit;
  Clock fclock;
  std::string fsite;
  std::vector<tMaintenanceWindow> fwindows;
  std::map<int64_t, std::string> fopen;  // open windows -> how the audit names them
  std::set<uint64_t> fdevices;
  bool fresolveDue = false;
  bool floaded = false;
};
