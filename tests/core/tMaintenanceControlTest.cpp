/*
 * Tests tMaintenanceControl over a real tActiveAlarms, with the clock, the address-to-handle
 * lookup and the audit trail all supplied by the fixture. poll() at a set time opens or closes
 * windows. While a window is open, its chassis are in maintenance and their alarm rows are marked.
 * Each add, edit, delete, start and end records an "action | object | details" line. A global
 * environment sets the zone to UTC for the whole run, and a second test run over the same database
 * shows windows are stored through tMaintenanceTable.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScopedTimeZone.h"
#include "tClientDb.h"
#include "tMaintenanceControl.h"
#include "tMaintenanceTable.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using time_point = std::chrono::system_clock::time_point;

// The windows read the local clock; these cases are written in UTC.
class UtcTime : public ::testing::Environment {
 public:
  // The zone is held in an optional, so it is set only between SetUp and TearDown.
  void SetUp() override { fzone.emplace("UTC"); }
  void TearDown() override { fzone.reset(); }

 private:
  std::optional<tScopedTimeZone> fzone;
};
// Registered during static initialisation; gtest takes ownership of the environment.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new UtcTime);

time_point at(unsigned day, int hh, int mm) {
  using namespace std::chrono;
  // A UTC instant in April 2026, which matches the local clock because of the zone set above.
  return time_point{sys_days{year{2026} / April / std::chrono::day{day}}} + hours(hh) + minutes(mm);
}

// A Daily window from 2026-04-01 starting at hh:00, with startMinute in minutes past midnight: 2
// gives 120.
tMaintenanceWindow daily(const std::string& reason, std::vector<std::string> addresses, int hh, int minutes) {
  tMaintenanceWindow w;
  w.reason = reason;
  w.addresses = std::move(addresses);
  w.kind = tMaintenanceKind::Daily;
  w.year = 2026;
  w.month = 4;
  w.day = 1;
  w.startMinute = hh * 60;
  w.minutes = minutes;
  return w;
}

class MaintenanceControl : public ::testing::Test {
 protected:
  // alarms reads now, which is declared earlier and so already set.
  MaintenanceControl() : alarms([this] { return now; }) { alarms.setSoundEnabled(true); }

  // A null table means the windows are kept only in memory.
  std::unique_ptr<tMaintenanceControl> make(tMaintenanceTable* table = nullptr) {
    return std::make_unique<tMaintenanceControl>(
        alarms, table,
        [this](const std::set<std::string>& addresses) {
          std::vector<uint64_t> out;
          // Handles come out in the map's address order.
          for (const auto& [address, handle] : registry)
            if (addresses.contains(address)) out.push_back(handle);
          return out;
        },
        [this](const std::string& action, const std::string& object, const std::string& details) {
          audits.push_back(action + " | " + object + " | " + details);
        },
        [this] { return now; });
  }
  // One StatusEntry condition keyed (dev, StatusEntry, 4, 1); row() looks it up by the same key.
  void lamp(uint64_t dev) {
    alarms.setConditions(dev, tAlarmCause::StatusEntry, {"D", "x"},
                         {{{dev, tAlarmCause::StatusEntry, 4, 1}, "POW 1"}});
  }
  const tActiveAlarm* row(uint64_t dev) const {
    return alarms.findKey({dev, tAlarmCause::StatusEntry, 4, 1});
  }
  // Moves the clock, then polls, so the window state follows the new time.
  void at_(time_point t, tMaintenanceControl& c) {
    now = t;
    c.poll();
  }

  time_point now = at(5, 0, 0);
  tActiveAlarms alarms;
  std::map<std::string, uint64_t> registry{{"10.0.0.1", 1}, {"10.0.0.2", 2}, {"10.0.0.3", 3}};
  std::vector<std::string> audits;
};

TEST_F(MaintenanceControl, ChassisGoIntoMaintenanceWhileTheirWindowIsOpen) {
  auto control = make();
  lamp(1);
  lamp(2);
  // The first window gets id 1, shown as "#1" in the audit, and it is audited when it is added.
  const int64_t id = control->add(daily("fibre works", {"10.0.0.1"}, 2, 60));
  EXPECT_EQ(audits, (std::vector<std::string>{
                        "Maintenance window | fibre works (#1) | added: Daily 02:00 for 1 h from 2026-04-01; "
                        "chassis 10.0.0.1"}));
  audits.clear();
  // 01:59 is a minute before the window opens.
  at_(at(5, 1, 59), *control);
  EXPECT_FALSE(alarms.inMaintenance(1));
  at_(at(5, 2, 0), *control);
  EXPECT_TRUE(control->isOpen(id));
  EXPECT_TRUE(alarms.inMaintenance(1));
  EXPECT_FALSE(alarms.inMaintenance(2));
  EXPECT_TRUE(row(1)->maintenance);
  EXPECT_FALSE(row(2)->maintenance);
  // Staying open adds no audit line; the check below holds only "started" and "ended".
  at_(at(5, 2, 30), *control);  // nothing new while it stays open
  at_(at(5, 3, 0), *control);
  EXPECT_FALSE(alarms.inMaintenance(1));
  EXPECT_FALSE(row(1)->maintenance);
  EXPECT_EQ(audits,
            (std::vector<std::string>{
                "Maintenance window | fibre works (#1) | started: Daily 02:00 for 1 h from 2026-04-01; "
                "chassis 10.0.0.1",
                "Maintenance window | fibre works (#1) | ended"}));
}

TEST_F(MaintenanceControl, AReListedChassisStaysInItsWindow) {
  auto control = make();
  // Adding a window inside its own open time puts the chassis in maintenance at once, without a
  // poll.
  now = at(5, 2, 10);
  control->add(daily("fibre works", {"10.0.0.1"}, 2, 60));
  ASSERT_TRUE(alarms.inMaintenance(1));
  // New handles for the same address are taken up only after devicesChanged().
  registry["10.0.0.1"] = 11;  // the server's list read again: new handles
  control->poll();
  EXPECT_TRUE(alarms.inMaintenance(1)) << "looked up again only when told";
  control->devicesChanged();
  control->poll();
  EXPECT_FALSE(alarms.inMaintenance(1));
  EXPECT_TRUE(alarms.inMaintenance(11));
  EXPECT_EQ(control->devices(), (std::set<uint64_t>{11}));
}

TEST_F(MaintenanceControl, EditsAndDeletionsTakeEffectAtOnce) {
  auto control = make();
  now = at(5, 2, 10);
  const int64_t a = control->add(daily("fibre works", {"10.0.0.1"}, 2, 60));
  const int64_t b = control->add(daily("card swap", {"10.0.0.2"}, 2, 60));
  // A copy of the stored window, changed and handed back to edit().
  tMaintenanceWindow w = *control->find(a);
  w.addresses = {"10.0.0.2", "10.0.0.3"};
  ASSERT_TRUE(control->edit(w));
  EXPECT_EQ(control->devices(), (std::set<uint64_t>{2, 3}));
  audits.clear();
  // 10.0.0.2 is in both: deleting one keeps it in.
  ASSERT_TRUE(control->remove(b));
  EXPECT_EQ(control->devices(), (std::set<uint64_t>{2, 3}));
  ASSERT_TRUE(control->remove(a));
  EXPECT_TRUE(control->devices().empty());
  EXPECT_FALSE(alarms.inMaintenance(2));
  EXPECT_EQ(audits,
            (std::vector<std::string>{
                "Maintenance window | card swap (#2) | deleted: Daily 02:00 for 1 h from 2026-04-01; "
                "chassis 10.0.0.2",
                "Maintenance window | card swap (#2) | ended",
                "Maintenance window | fibre works (#1) | deleted: Daily 02:00 for 1 h from 2026-04-01; "
                "chassis 10.0.0.2, 10.0.0.3",
                "Maintenance window | fibre works (#1) | ended"}));
  // A window already removed gives false.
  EXPECT_FALSE(control->remove(a));
}

TEST_F(MaintenanceControl, AWindowWithAProblemIsRefusedAndNothingIsWritten) {
  auto control = make();
  // A reason of only spaces and an empty address list are each refused. Nothing is stored or
  // audited, as the checks below show.
  EXPECT_THROW(control->add(daily("  ", {"10.0.0.1"}, 2, 60)), std::invalid_argument);
  EXPECT_THROW(control->add(daily("works", {}, 2, 60)), std::invalid_argument);
  EXPECT_TRUE(control->windows().empty());
  EXPECT_TRUE(audits.empty());
}

TEST_F(MaintenanceControl, WindowsAreStoredAndReadAtTheNextStart) {
  std::string tmpl = (fs::temp_directory_path() / "tarvelion-maintctl-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place in the writable buffer.
  const fs::path dir = mkdtemp(tmpl.data());
  const std::string path = (dir / "SysDb.dat").string();
  const auto seed = [] { return std::string("$argon2id$seed"); };
  {
    tClientDb db(path, seed);
    tMaintenanceTable table(db);
    auto control = make(&table);
    control->add(daily("fibre works", {"10.0.0.1"}, 2, 60));
    tMaintenanceWindow w = daily("card swap", {"10.0.0.2"}, 4, 30);
    // The id from add() is set on w so that edit() changes this window.
    w.id = control->add(w);
    w.reason = "card swap, rack 2";
    ASSERT_TRUE(control->edit(w));
  }
  {
    tClientDb db(path, seed);
    tMaintenanceTable table(db);
    auto control = make(&table);
    ASSERT_EQ(control->windows().size(), 2u);
    tMaintenanceWindow want = daily("card swap, rack 2", {"10.0.0.2"}, 4, 30);
    // The second window added gets id 2; comparing toRow() checks each stored field after the
    // reopen.
    want.id = 2;
    EXPECT_EQ(control->windows()[1].toRow(), want.toRow());
  }
  std::error_code ec;
  // The error_code overload means a failed cleanup does not fail the test.
  fs::remove_all(dir, ec);
}

}  // namespace
