#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AlarmRecorder.h"
#include "tActiveAlarms.h"

namespace {

using namespace std::chrono_literals;
using time_point = std::chrono::system_clock::time_point;

tAlarmCondition lamp(uint64_t dev, int k) {
  return {{dev, tAlarmCause::StatusEntry, 4, k}, "POW " + std::to_string(k) + " no signal"};
}
tAlarmCondition lostOf(uint64_t dev) {
  return {{dev, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"};
}

// The model as the console drives it: conditions per device, the sound's fault rule, a clock.
class MaintenanceAlarms : public ::testing::Test {
 protected:
  MaintenanceAlarms() : alarms([this] { return now; }) { alarms.setSoundEnabled(true); }

  void lamps(uint64_t dev, std::vector<int> ks) {
    std::vector<tAlarmCondition> c;
    for (int k : ks) c.push_back(lamp(dev, k));
    alarms.setConditions(dev, tAlarmCause::StatusEntry, subject(dev), c);
    if (!ks.empty()) alarms.faultRaised(true);
  }
  void lost(uint64_t dev, bool on) {
    alarms.setConditions(dev, tAlarmCause::DeviceLost, subject(dev),
                         on ? std::vector<tAlarmCondition>{lostOf(dev)} : std::vector<tAlarmCondition>{});
    if (on) alarms.faultRaised(true);
  }
  static tAlarmSubject subject(uint64_t dev) {
    return {"D" + std::to_string(dev), "10.0.0." + std::to_string(dev)};
  }
  const tActiveAlarm* row(uint64_t dev, int k) const { return alarms.findKey(lamp(dev, k).key); }
  size_t in(tAlarmState s) const { return alarms.stateCount(s); }

  time_point now = time_point{} + 1000h;
  tActiveAlarms alarms;
};

TEST_F(MaintenanceAlarms, RowsOfTheChassisGoQuietAndComeBackOnceWhenItEnds) {
  lamps(1, {1, 2});
  lamps(2, {1});
  ASSERT_TRUE(alarms.soundOn());
  alarms.acknowledge({row(2, 1)->id}, "op", "");
  const uint64_t a = row(1, 1)->id, b = row(1, 2)->id;
  const time_point since = row(1, 1)->since;
  tAlarmRecorder rec;
  alarms.addObserver(&rec);

  alarms.setMaintenance(1, true);
  // Device 1's rows change state; nothing of device 1 calls for the sound any more.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"~" + std::to_string(a), "~" + std::to_string(b), "quiet"}));
  EXPECT_EQ(in(tAlarmState::Maintenance), 2u);
  EXPECT_EQ(in(tAlarmState::Acknowledged), 1u);
  EXPECT_EQ(alarms.unacknowledgedCount(), 0u);
  EXPECT_EQ(alarms.figures()->load().of(tAlarmState::Maintenance), 2u);
  EXPECT_TRUE(alarms.inMaintenance(1));
  EXPECT_FALSE(alarms.inMaintenance(2));

  // During the work: a new condition is recorded in the maintenance state and stays silent; one that
  // clears leaves as ever.
  rec.log.clear();
  now += 5min;
  lamps(1, {1, 3});
  const uint64_t c = row(1, 3)->id;
  EXPECT_TRUE(row(1, 3)->maintenance);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"-" + std::to_string(b), "+" + std::to_string(c)}));
  EXPECT_FALSE(alarms.soundOn());
  EXPECT_EQ(in(tAlarmState::Maintenance), 2u);
  EXPECT_EQ(alarms.unacknowledgedCount(), 0u);

  // The end: each condition still present is raised once, keeping since; the sound calls again.
  rec.log.clear();
  now += 5min;
  alarms.setMaintenance(1, false);
  const uint64_t a2 = row(1, 1)->id, c2 = row(1, 3)->id;
  EXPECT_GT(a2, c);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"-" + std::to_string(a), "+" + std::to_string(a2),
                                               "-" + std::to_string(c), "+" + std::to_string(c2), "sound"}));
  EXPECT_EQ(row(1, 1)->since, since);
  EXPECT_FALSE(row(1, 1)->maintenance);
  EXPECT_EQ(in(tAlarmState::Maintenance), 0u);
  EXPECT_EQ(alarms.unacknowledgedCount(), 2u);
  // Once: ending again, or feeding the same conditions, tells nothing.
  rec.log.clear();
  alarms.setMaintenance(1, false);
  lamps(1, {1, 3});
  EXPECT_TRUE(rec.log.empty());
  alarms.removeObserver(&rec);
}

TEST_F(MaintenanceAlarms, ArrivalsDuringMaintenanceNeitherSoundNorEndASilenceNorFlood) {
  alarms.setMaintenance(1, true);
  alarms.silence(30);
  for (int k = 1; k <= 12; ++k) lamps(1, std::vector<int>(1, k));  // more than a flood's worth, one by one
  std::vector<int> all;
  for (int k = 1; k <= 12; ++k) all.push_back(k);
  lamps(1, all);
  EXPECT_TRUE(alarms.silenced()) << "planned work does not end a silence";
  EXPECT_FALSE(alarms.soundOn());
  EXPECT_EQ(alarms.floodCount(), 0u);
  EXPECT_EQ(in(tAlarmState::Maintenance), 12u);
  // A condition that went and came back during the work is still one row at the end.
  alarms.setMaintenance(1, false);
  EXPECT_EQ(alarms.count(), 12u);
  EXPECT_EQ(alarms.unacknowledgedCount(), 12u);
  EXPECT_FALSE(alarms.silenced()) << "what comes back is news";
}

TEST_F(MaintenanceAlarms, SuppressionTakesPrecedence) {
  lamps(1, {1});
  alarms.setMaintenance(1, true);
  // The link drops during the work: the link row is shown; the chassis row counts as suppressed.
  alarms.setServerLink(true, {"", "10.0.0.254"}, "Server Offline");
  EXPECT_TRUE(row(1, 1)->suppressed());
  EXPECT_EQ(in(tAlarmState::Suppressed), 1u);
  EXPECT_EQ(in(tAlarmState::Maintenance), 0u);
  // The link returns while the work goes on: the row stays hidden in maintenance, not raised again.
  tAlarmRecorder rec;
  alarms.addObserver(&rec);
  const uint64_t a = row(1, 1)->id;
  alarms.setServerLink(false, {"", "10.0.0.254"}, "");
  EXPECT_EQ(row(1, 1)->id, a);
  EXPECT_EQ(in(tAlarmState::Maintenance), 1u);
  EXPECT_EQ(alarms.unacknowledgedCount(), 0u);
  // And the work ends while the link is down again: the row stays suppressed under the link.
  alarms.setServerLink(true, {"", "10.0.0.254"}, "Server Offline");
  rec.log.clear();
  alarms.setMaintenance(1, false);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"~" + std::to_string(a)}));
  EXPECT_TRUE(row(1, 1)->suppressed());
  EXPECT_FALSE(row(1, 1)->maintenance);
  // When the link returns it comes back through the suppression, once.
  rec.log.clear();
  alarms.setServerLink(false, {"", "10.0.0.254"}, "");
  EXPECT_NE(row(1, 1)->id, a);
  EXPECT_EQ(alarms.unacknowledgedCount(), 1u);
  alarms.removeObserver(&rec);
}

TEST_F(MaintenanceAlarms, ALostChassisComesBackBeforeTheRowsItSuppresses) {
  lamps(1, {1});
  alarms.setMaintenance(1, true);
  lost(1, true);
  EXPECT_EQ(in(tAlarmState::Maintenance), 1u);  // the lost row
  EXPECT_EQ(in(tAlarmState::Suppressed), 1u);   // the lamp, under it
  alarms.setMaintenance(1, false);
  const tActiveAlarm* lostRow = alarms.findKey(lostOf(1).key);
  ASSERT_NE(lostRow, nullptr);
  EXPECT_FALSE(lostRow->maintenance);
  EXPECT_EQ(row(1, 1)->suppressedBy, lostRow->id) << "suppressed under the lost row's new id";
  EXPECT_EQ(alarms.suppressedCount(lostRow->id), 1u);
  EXPECT_EQ(alarms.unacknowledgedCount(), 1u);
  EXPECT_TRUE(alarms.soundOn());
}

TEST_F(MaintenanceAlarms, ConditionsThatClearedDuringTheWorkDoNotComeBack) {
  lamps(1, {1});
  alarms.setMaintenance(1, true);
  lamps(1, {});
  tAlarmRecorder rec;
  alarms.addObserver(&rec);
  alarms.setMaintenance(1, false);
  EXPECT_TRUE(rec.log.empty());
  EXPECT_EQ(alarms.count(), 0u);
  EXPECT_FALSE(alarms.soundOn());
  alarms.removeObserver(&rec);
}

TEST_F(MaintenanceAlarms, OtherChassisAndTheLinkAreNotTouched) {
  lamps(2, {1});
  alarms.setMaintenance(0, true);  // the link belongs to no chassis
  alarms.setMaintenance(1, true);
  alarms.setServerLink(true, {"", "10.0.0.254"}, "Server Offline");
  EXPECT_FALSE(alarms.inMaintenance(0));
  EXPECT_FALSE(alarms.findKey({0, tAlarmCause::ServerLink, 0, 0})->maintenance);
  EXPECT_FALSE(row(2, 1)->maintenance);
}

}  // namespace
