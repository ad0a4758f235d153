#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tActiveAlarms.h"

namespace {

using namespace std::chrono_literals;
using time_point = std::chrono::system_clock::time_point;

// Plays the console's part: per device a fault count and the conditions it sees in the
// device records, fed to the model the way the notification handlers do.
class tConsoleSim {
 public:
  tConsoleSim() : alarms([this] { return fnow; }) {}

  void lost(uint64_t dev, bool isLost) {
    fdev[dev].lost = isLost;
    feed(dev, tAlarmCause::DeviceLost);
    if (isLost) {
      ++fdev[dev].nerror;
      setalarm(true);
    } else {
      fdev[dev].nerror = 0;  // a device that reports again starts without faults
      setalarm(false);
    }
  }
  void lamp(uint64_t dev, int k, bool healthy) {
    auto& d = fdev[dev];
    if (healthy) {
      d.lampsDown.erase(k);
      if (d.nerror > 0) --d.nerror;
    } else {
      d.lampsDown.insert(k);
      ++d.nerror;
    }
    feed(dev, tAlarmCause::StatusEntry);
    setalarm(d.nerror > 0);
  }
  void power(uint64_t dev, int port, bool outOfBand) {
    if (outOfBand)
      fdev[dev].powerOut.insert(port);
    else
      fdev[dev].powerOut.erase(port);
    feed(dev, tAlarmCause::Power);  // power alarms never touch the fault count or the sound
  }
  void link(bool down) { alarms.setServerLink(down, {"", "10.0.0.1"}, down ? "Server Offline" : ""); }
  void confirm() {
    alarms.acknowledgeAll("admin", "");
    for (auto& [dev, d] : fdev) d.nerror = 0;
  }
  void soundOff() {
    enabled = false;
    alarms.soundSwitchedOff();
  }
  void advance(std::chrono::seconds s) {
    fnow += s;
    alarms.poll();
  }
  uint64_t idOf(uint64_t dev, tAlarmCause cause, int k) const {
    const tActiveAlarm* a = alarms.findKey({dev, cause, cause == tAlarmCause::StatusEntry ? 4 : 0, k});
    return a == nullptr ? 0 : a->id;
  }

  time_point fnow = time_point{} + 1000h;
  bool enabled = true;
  tActiveAlarms alarms;

 private:
  struct tDev {
    bool lost = false;
    std::set<int> lampsDown;
    std::set<int> powerOut;
    uint32_t nerror = 0;
  };

  void feed(uint64_t dev, tAlarmCause cause) {
    const tDev& d = fdev[dev];
    std::vector<tAlarmCondition> now;
    const std::string name = "D" + std::to_string(dev);
    if (cause == tAlarmCause::DeviceLost && d.lost) now.push_back({{dev, cause, 0, 0}, "Device Offline"});
    if (cause == tAlarmCause::StatusEntry)
      for (int k : d.lampsDown)
        now.push_back({{dev, cause, 4, k}, "POW " + std::to_string(k) + " no signal"});
    if (cause == tAlarmCause::Power)
      for (int p : d.powerOut)
        now.push_back(
            {{dev, cause, 0, p}, "The Current of POC-" + std::to_string(p) + " is 9.0mA and Abnormal. "});
    alarms.setConditions(dev, cause, {name, "192.168.1." + std::to_string(dev)}, now);
  }
  void setalarm(bool fault) {
    if (fault) {
      alarms.faultRaised(enabled);
      return;
    }
    bool any = false;
    for (auto& [id, d] : fdev) any = any || d.nerror > 0;
    if (!any) alarms.faultsGone();
  }
  std::map<uint64_t, tDev> fdev;
};

// One step of a scenario, and what must be true after it.
struct tStep {
  std::function<void(tConsoleSim&)> act;
  std::vector<std::string> rows;  // "name:condition" plus "*" when acknowledged, oldest first
  bool sound;
};

struct tScenario {
  const char* name;
  std::vector<tStep> steps;
};

void PrintTo(const tScenario& s, std::ostream* os) {
  *os << s.name;
}

std::vector<std::string> rowsOf(const tActiveAlarms& a) {
  std::vector<std::string> out;
  for (const tActiveAlarm& r : a.rows())
    out.push_back((r.subject.name.empty() ? r.subject.address : r.subject.name) + ":" + r.condition +
                  (r.acknowledged ? "*" : ""));
  return out;
}

auto lost(uint64_t d, bool v) {
  return [=](tConsoleSim& s) { s.lost(d, v); };
}
auto lampDown(uint64_t d, int k) {
  return [=](tConsoleSim& s) { s.lamp(d, k, false); };
}
auto lampUp(uint64_t d, int k) {
  return [=](tConsoleSim& s) { s.lamp(d, k, true); };
}
auto powOut(uint64_t d, int p) {
  return [=](tConsoleSim& s) { s.power(d, p, true); };
}
auto powIn(uint64_t d, int p) {
  return [=](tConsoleSim& s) { s.power(d, p, false); };
}
auto linkDown() {
  return [](tConsoleSim& s) { s.link(true); };
}
auto linkUp() {
  return [](tConsoleSim& s) { s.link(false); };
}
auto ackLamp(uint64_t d, int k) {
  return [=](tConsoleSim& s) { s.alarms.acknowledge({s.idOf(d, tAlarmCause::StatusEntry, k)}, "op", ""); };
}
auto ackAll() {
  return [](tConsoleSim& s) { s.confirm(); };
}
auto silence(int minutes) {
  return [=](tConsoleSim& s) { s.alarms.silence(minutes); };
}
auto wait(std::chrono::seconds d) {
  return [=](tConsoleSim& s) { s.advance(d); };
}
auto soundOff() {
  return [](tConsoleSim& s) { s.soundOff(); };
}

const std::string kLamp1 = "D1:POW 1 no signal";
const std::string kLamp2 = "D1:POW 2 no signal";
const std::string kLampB = "D2:POW 1 no signal";
const std::string kLost1 = "D1:Device Offline";
const std::string kPow1 = "D1:The Current of POC-3 is 9.0mA and Abnormal. ";
const std::string kServer = "10.0.0.1:Server Offline";

const std::vector<tScenario> kScenarios = {
    {"LostAndBack", {{lost(1, true), {kLost1}, true}, {lost(1, false), {}, false}}},
    {"LampDownAndUp", {{lampDown(1, 1), {kLamp1}, true}, {lampUp(1, 1), {}, false}}},
    {"PowerOutAndInBandNeverSounds", {{powOut(1, 3), {kPow1}, false}, {powIn(1, 3), {}, false}}},
    {"LinkDownAndUp", {{linkDown(), {kServer}, false}, {linkUp(), {}, false}}},
    {"AckOneKeepsSoundUntilLastIsSeen",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampDown(2, 1), {kLamp1, kLampB}, true},
      {ackLamp(1, 1), {kLamp1 + "*", kLampB}, true},
      {ackLamp(2, 1), {kLamp1 + "*", kLampB + "*"}, false}}},
    {"AckAllStopsSoundAndRowsStayUntilCleared",
     {{lost(1, true), {kLost1}, true},
      {lampDown(2, 1), {kLost1, kLampB}, true},
      {ackAll(), {kLost1 + "*", kLampB + "*"}, false},
      {lampUp(2, 1), {kLost1 + "*"}, false},
      {lost(1, false), {}, false}}},
    {"ReturningConditionIsNewAndUnacknowledged",
     {{lampDown(1, 1), {kLamp1}, true},
      {ackAll(), {kLamp1 + "*"}, false},
      {lampUp(1, 1), {}, false},
      {lampDown(1, 1), {kLamp1}, true}}},
    {"RecoveryOfAnAcknowledgedDeviceDoesNotResound",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampDown(1, 2), {kLamp1, kLamp2}, true},
      {ackLamp(1, 1), {kLamp1 + "*", kLamp2}, true},
      {ackLamp(1, 2), {kLamp1 + "*", kLamp2 + "*"}, false},
      {lampUp(1, 2), {kLamp1 + "*"}, false}}},
    {"SilenceExpiresWhileUnacknowledged",
     {{lampDown(1, 1), {kLamp1}, true},
      {silence(5), {kLamp1}, false},
      {wait(299s), {kLamp1}, false},
      {wait(1s), {kLamp1}, true}}},
    {"SilenceIsNotAcknowledge",
     {{lampDown(1, 1), {kLamp1}, true}, {silence(60), {kLamp1}, false}, {wait(3599s), {kLamp1}, false}}},
    {"SilenceExpiresAfterEverythingWasAcknowledged",
     {{lampDown(1, 1), {kLamp1}, true},
      {silence(5), {kLamp1}, false},
      {ackLamp(1, 1), {kLamp1 + "*"}, false},
      {wait(301s), {kLamp1 + "*"}, false},
      {lampDown(1, 2), {kLamp1 + "*", kLamp2}, true}}},
    {"SilenceExpiresAfterTheFaultCleared",
     {{lampDown(1, 1), {kLamp1}, true},
      {silence(5), {kLamp1}, false},
      {lampUp(1, 1), {}, false},
      {wait(301s), {}, false}}},
    {"NewAlarmBreaksSilence",
     {{lampDown(1, 1), {kLamp1}, true},
      {silence(15), {kLamp1}, false},
      {wait(60s), {kLamp1}, false},
      {lampDown(2, 1), {kLamp1, kLampB}, true}}},
    {"NewPowerAlarmBreaksSilenceOfASoundingFault",
     {{lampDown(1, 1), {kLamp1}, true},
      {silence(5), {kLamp1}, false},
      {powOut(1, 3), {kLamp1, kPow1}, true}}},
    {"RecoveryOfAnotherEntryKeepsSilence",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampDown(1, 2), {kLamp1, kLamp2}, true},
      {silence(5), {kLamp1, kLamp2}, false},
      {lampUp(1, 2), {kLamp1}, false},
      {wait(300s), {kLamp1}, true}}},
    {"SoundOffKeepsRowsButNeverSounds",
     {{lampDown(1, 1), {kLamp1}, true},
      {soundOff(), {kLamp1}, false},
      {lampDown(2, 1), {kLamp1, kLampB}, false}}},
};

class ActiveAlarmsScenario : public ::testing::TestWithParam<tScenario> {};

TEST_P(ActiveAlarmsScenario, RowsAcknowledgementsAndSound) {
  tConsoleSim sim;
  int n = 0;
  for (const tStep& step : GetParam().steps) {
    step.act(sim);
    EXPECT_EQ(rowsOf(sim.alarms), step.rows) << "after step " << n;
    EXPECT_EQ(sim.alarms.soundOn(), step.sound) << "after step " << n;
    size_t unacked = 0;
    for (const std::string& r : step.rows) unacked += r.back() == '*' ? 0 : 1;
    EXPECT_EQ(sim.alarms.unacknowledgedCount(), unacked) << "after step " << n;
    EXPECT_EQ(sim.alarms.count(), step.rows.size()) << "after step " << n;
    ++n;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ActiveAlarmsScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActiveAlarms, AcknowledgementRecordsWhoWhenAndComment) {
  tConsoleSim sim;
  sim.lamp(1, 1, false);
  sim.advance(90s);
  const uint64_t id = sim.idOf(1, tAlarmCause::StatusEntry, 1);
  const auto done = sim.alarms.acknowledge({id, id, 999}, "alice", "truck on site");
  ASSERT_EQ(done.size(), 1u);
  const tActiveAlarm* row = sim.alarms.find(id);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->acknowledged);
  EXPECT_EQ(row->ackBy, "alice");
  EXPECT_EQ(row->ackComment, "truck on site");
  EXPECT_EQ(row->ackAt - row->since, 90s);
  // A second acknowledgement neither overwrites the first nor reports the row again.
  sim.advance(10s);
  EXPECT_TRUE(sim.alarms.acknowledge({id}, "bob", "again").empty());
  EXPECT_TRUE(sim.alarms.acknowledgeAll("bob", "").empty());
  EXPECT_EQ(sim.alarms.find(id)->ackBy, "alice");
}

TEST(ActiveAlarms, SinceIsWhenTheConditionFirstHeldAndRefeedingKeepsIt) {
  tConsoleSim sim;
  sim.lamp(1, 1, false);
  const time_point first = sim.fnow;
  sim.advance(5s);
  sim.lamp(1, 2, false);  // the same device's entries are fed again
  EXPECT_EQ(sim.alarms.findKey({1, tAlarmCause::StatusEntry, 4, 1})->since, first);
  EXPECT_EQ(sim.alarms.findKey({1, tAlarmCause::StatusEntry, 4, 2})->since, first + 5s);
}

TEST(ActiveAlarms, ConditionsOfOtherCausesAndDevicesAreLeftAlone) {
  tActiveAlarms a;
  a.setConditions(1, tAlarmCause::DeviceLost, {"A", "1.1.1.1"},
                  {{{1, tAlarmCause::DeviceLost, 0, 0}, "lost"}});
  a.setConditions(
      2, tAlarmCause::StatusEntry, {"B", "1.1.1.2"},
      {{{2, tAlarmCause::StatusEntry, 1, 1}, "x"}, {{3, tAlarmCause::StatusEntry, 1, 1}, "wrong device"}});
  a.setConditions(1, tAlarmCause::StatusEntry, {"A", "1.1.1.1"}, {});
  ASSERT_EQ(a.count(), 2u);
  EXPECT_NE(a.findKey({1, tAlarmCause::DeviceLost, 0, 0}), nullptr);
  EXPECT_EQ(a.findKey({3, tAlarmCause::StatusEntry, 1, 1}), nullptr);
  a.forgetDevice(1);
  ASSERT_EQ(a.count(), 1u);
  EXPECT_EQ(a.rows().front().subject.name, "B");
}

TEST(ActiveAlarms, RenameReachesEveryRowOfTheDevice) {
  tActiveAlarms a;
  a.setConditions(7, tAlarmCause::DeviceLost, {"old", "1.1.1.7"},
                  {{{7, tAlarmCause::DeviceLost, 0, 0}, "lost"}});
  a.setConditions(7, tAlarmCause::Power, {"old", "1.1.1.7"}, {{{7, tAlarmCause::Power, 1, 2}, "v"}});
  a.renameDevice(7, {"new", "1.1.1.8"});
  for (const tActiveAlarm& r : a.rows()) EXPECT_EQ(r.subject, (tAlarmSubject{"new", "1.1.1.8"}));
}

class tRecorder : public tActiveAlarms::tObserver {
 public:
  void alarmRaised(const tActiveAlarm& a) override { log.push_back("+" + std::to_string(a.id)); }
  void alarmCleared(uint64_t id) override { log.push_back("-" + std::to_string(id)); }
  void alarmChanged(const tActiveAlarm& a) override { log.push_back("~" + std::to_string(a.id)); }
  void soundChanged(bool on) override { log.push_back(on ? "sound" : "quiet"); }
  std::vector<std::string> log;
};

TEST(ActiveAlarms, ObserverSeesEveryChangeOnce) {
  time_point now{};
  tActiveAlarms a([&] { return now; });
  tRecorder rec;
  a.addObserver(&rec);
  const tAlarmCondition c{{1, tAlarmCause::StatusEntry, 4, 1}, "POW 1 no signal"};
  a.setConditions(1, tAlarmCause::StatusEntry, {"A", "ip"}, {c});
  a.setConditions(1, tAlarmCause::StatusEntry, {"A", "ip"}, {c});  // unchanged: nothing to tell
  a.faultRaised(true);
  a.faultRaised(true);
  a.silence(5);
  now += 6min;
  a.poll();
  a.acknowledgeAll("admin", "");
  a.setConditions(1, tAlarmCause::StatusEntry, {"A", "ip"}, {});
  EXPECT_EQ(rec.log, (std::vector<std::string>{"+1", "sound", "quiet", "sound", "~1", "quiet", "-1"}));
  EXPECT_FALSE(a.silenced());
}

TEST(ActiveAlarms, SilenceReportsItsEnd) {
  time_point now = time_point{} + 10h;
  tActiveAlarms a([&] { return now; });
  EXPECT_EQ(a.silence(15), now + 15min);
  EXPECT_EQ(a.silencedUntil(), now + 15min);
  now += 15min;
  a.poll();
  EXPECT_FALSE(a.silencedUntil().has_value());
}

}  // namespace
