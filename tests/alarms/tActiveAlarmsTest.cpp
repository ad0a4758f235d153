/*
 * Checks the active-alarm model by driving it the way the console does. tConsoleSim keeps
 * per-device fault counts and condition sets and feeds each change to tActiveAlarms through
 * setConditions, faultRaised and faultsGone. It also moves a fake clock that the model reads,
 * polling after every move. Table-driven scenarios apply one step at a time and after each compare
 * the shown rows, the sound and the counts. Later tables add cause suppression, chattering and
 * acknowledgement expiry through viewOf. Standalone tests cover acknowledgement records, observer
 * notifications, floods, per-state figures and activation counts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "AlarmRecorder.h"
#include "tActiveAlarms.h"

namespace {

using namespace std::chrono_literals;
using time_point = std::chrono::system_clock::time_point;

// Plays the console's part: per device a fault count and the conditions it sees in the
// device records, fed to the model the way the notification handlers do.
class tConsoleSim {
 public:
  // The model reads time only through this clock. fnow is declared before alarms, so it is already
  // set if the clock is called during construction.
  tConsoleSim() : alarms([this] { return fnow; }) {}

  // A lost device feeds its offline condition, then counts a fault and asks for sound. A return
  // clears both the condition and the device's count, and the sound drops only when no device has
  // faults left.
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
  // A healthy lamp lowers the count but never below zero. confirm() zeroes every count and nerror
  // is unsigned, so without this check a recovery after confirm() would wrap it.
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
  // The server link's subject has an empty name, so rows show it by its address, 10.0.0.1. Its
  // condition text is empty when the link comes back.
  void link(bool down) { alarms.setServerLink(down, {"", "10.0.0.1"}, down ? "Server Offline" : ""); }
  // Acknowledging everything and then zeroing every count means later recoveries start from no
  // faults.
  void confirm() {
    alarms.acknowledgeAll("admin", "");
    for (auto& [dev, d] : fdev) d.nerror = 0;
  }
  // Later faultRaised calls pass enabled, so no fault raised after this asks for sound.
  void soundOff() {
    enabled = false;
    alarms.soundSwitchedOff();
  }
  // Moving the clock before poll() makes silence ends, chatter windows and acknowledgement expiry
  // fall due exactly at the new time.
  void advance(std::chrono::seconds s) {
    fnow += s;
    alarms.poll();
  }
  // Status-entry keys carry 4 in their third field, as feed builds them, and other causes carry 0.
  // A missing row gives id 0.
  uint64_t idOf(uint64_t dev, tAlarmCause cause, int k) const {
    const tActiveAlarm* a = alarms.findKey({dev, cause, cause == tAlarmCause::StatusEntry ? 4 : 0, k});
    return a == nullptr ? 0 : a->id;
  }

  time_point fnow = time_point{} + 1000h;
  bool enabled = true;
  tActiveAlarms alarms;

 private:
  // One device as the console sees it: which conditions hold and how many faults are open.
  struct tDev {
    bool lost = false;
    std::set<int> lampsDown;
    std::set<int> powerOut;
    uint32_t nerror = 0;
  };

  // Rebuilds every condition of one cause for one device and hands the whole list over.
  // setConditions keeps rows whose key is still listed and clears the rest, so a lamp fed again
  // keeps its first time. Device n is named Dn at address 192.168.1.n.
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
  // A fault always calls faultRaised, passing whether sound is enabled. A cleared fault calls
  // faultsGone only when no device has a fault left.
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

// gtest prints a parameter with this instead of its raw bytes, so failures name the scenario.
void PrintTo(const tScenario& s, std::ostream* os) {
  *os << s.name;
}

// Rows with no name, such as the server link, are labelled by their address.
std::vector<std::string> rowsOf(const tActiveAlarms& a) {
  std::vector<std::string> out;
  for (const tActiveAlarm& r : a.rows())
    out.push_back((r.subject.name.empty() ? r.subject.address : r.subject.name) + ":" + r.condition +
                  (r.acknowledged ? "*" : ""));
  return out;
}

// Each step factory captures its arguments by value, so the lambdas stored in the static tables
// own everything they use.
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
// A zero duration leaves the acknowledgement without an end. In
// ClearedBeforeExpiryLeavesAndItsReturnIsNew, such a row stays acknowledged through 100 h.
auto ackLamp(uint64_t d, int k, std::chrono::seconds lasting = {}) {
  return [=](tConsoleSim& s) {
    s.alarms.acknowledge({s.idOf(d, tAlarmCause::StatusEntry, k)}, "op", "", lasting);
  };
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

// Expected row labels in the Dn:condition form that rowsOf and viewOf produce. kPow1 keeps the
// trailing space that feed puts in the text.
const std::string kLamp1 = "D1:POW 1 no signal";
const std::string kLamp2 = "D1:POW 2 no signal";
const std::string kLampB = "D2:POW 1 no signal";
const std::string kLost1 = "D1:Device Offline";
const std::string kPow1 = "D1:The Current of POC-3 is 9.0mA and Abnormal. ";
const std::string kServer = "10.0.0.1:Server Offline";

// Sound comes only through faultRaised, so power and link rows never sound themselves.
// Acknowledging one of two rows keeps the sound, and the last acknowledgement ends it. silence(5)
// lasts 300 s: at 299 s it still holds, and the poll at 300 s restores the sound while an
// unacknowledged fault remains. It does not restore it once everything is acknowledged or cleared.
// A new row ends a silence sooner, but a recovery does not. A cleared condition that returns is a
// new unacknowledged row.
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

// After each step the shown rows, the sound, the unacknowledged count and the row count must all
// match. Rows ending in * are the acknowledged ones.
TEST_P(ActiveAlarmsScenario, RowsAcknowledgementsAndSound) {
  tConsoleSim sim;
  int n = 0;
  for (const tStep& step : GetParam().steps) {
    step.act(sim);
    EXPECT_EQ(rowsOf(sim.alarms), step.rows) << "after step " << n;
    EXPECT_EQ(sim.alarms.soundOn(), step.sound) << "after step " << n;
    size_t unacked = 0;
    // In this table * is always the last character, since rowsOf adds nothing after it.
    for (const std::string& r : step.rows) unacked += r.back() == '*' ? 0 : 1;
    EXPECT_EQ(sim.alarms.unacknowledgedCount(), unacked) << "after step " << n;
    EXPECT_EQ(sim.alarms.count(), step.rows.size()) << "after step " << n;
    ++n;
  }
}

// Test names come from the scenario names, which must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ActiveAlarmsScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The list holds the id twice and an unknown id, 999, yet only one row is acknowledged and
// reported. ackAt is 90 s after since because the clock moved before the call.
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

// Adding lamp 2 feeds lamp 1 again with it. Lamp 1 keeps its first time, while lamp 2 gets the
// time five seconds later.
TEST(ActiveAlarms, SinceIsWhenTheConditionFirstHeldAndRefeedingKeepsIt) {
  tConsoleSim sim;
  sim.lamp(1, 1, false);
  const time_point first = sim.fnow;
  sim.advance(5s);
  sim.lamp(1, 2, false);  // the same device's entries are fed again
  EXPECT_EQ(sim.alarms.findKey({1, tAlarmCause::StatusEntry, 4, 1})->since, first);
  EXPECT_EQ(sim.alarms.findKey({1, tAlarmCause::StatusEntry, 4, 2})->since, first + 5s);
}

// setConditions touches only the given device and cause. A condition keyed to device 3 in device
// 2's list is dropped, and an empty status list for device 1 leaves its lost row alone.
// forgetDevice then removes all of device 1's rows.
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

// renameDevice changes the subject of the device's rows of every cause, the address included.
TEST(ActiveAlarms, RenameReachesEveryRowOfTheDevice) {
  tActiveAlarms a;
  a.setConditions(7, tAlarmCause::DeviceLost, {"old", "1.1.1.7"},
                  {{{7, tAlarmCause::DeviceLost, 0, 0}, "lost"}});
  a.setConditions(7, tAlarmCause::Power, {"old", "1.1.1.7"}, {{{7, tAlarmCause::Power, 1, 2}, "v"}});
  a.renameDevice(7, {"new", "1.1.1.8"});
  for (const tActiveAlarm& r : a.rows()) EXPECT_EQ(r.subject, (tAlarmSubject{"new", "1.1.1.8"}));
}

// Expected trace: the first feed gives +1 and the identical second feed nothing. The first
// faultRaised gives sound and the second nothing. silence gives quiet, and the poll six minutes
// on, past the five-minute silence, gives sound. Acknowledging gives ~1 and quiet, and clearing
// gives -1.
TEST(ActiveAlarms, ObserverSeesEveryChangeOnce) {
  time_point now{};
  tActiveAlarms a([&] { return now; });
  tAlarmRecorder rec;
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

// silence returns its end time, and a poll exactly at that end clears silencedUntil.
TEST(ActiveAlarms, SilenceReportsItsEnd) {
  time_point now = time_point{} + 10h;
  tActiveAlarms a([&] { return now; });
  EXPECT_EQ(a.silence(15), now + 15min);
  EXPECT_EQ(a.silencedUntil(), now + 15min);
  now += 15min;
  a.poll();
  EXPECT_FALSE(a.silencedUntil().has_value());
}

// ---------------------------------------------------------------- alarm management

// A row as an operator's list would show it: "name:condition", "*" when acknowledged, then
// " <cause" naming the row that suppresses it, " !n" when it chatters with n activations, " first"
// for the first row of a flood.
std::vector<std::string> viewOf(const tActiveAlarms& a) {
  const auto label = [](const tActiveAlarm& r) {
    return (r.subject.name.empty() ? r.subject.address : r.subject.name) + ":" + r.condition;
  };
  std::vector<std::string> out;
  for (const tActiveAlarm& r : a.rows()) {
    std::string v = label(r) + (r.acknowledged ? "*" : "");
    if (r.suppressed()) {
      // A suppressing row that can no longer be found shows as ?.
      const tActiveAlarm* cause = a.find(r.suppressedBy);
      v += " <" + (cause == nullptr ? std::string("?") : label(*cause));
    }
    if (r.chattering) v += " !" + std::to_string(r.activations);
    if (r.firstOut) v += " first";
    out.push_back(v);
  }
  return out;
}

struct tViewStep {
  std::function<void(tConsoleSim&)> act;
  std::vector<std::string> rows;  // as viewOf shows them, oldest first
  bool sound;
};

struct tViewScenario {
  const char* name;
  std::vector<tViewStep> steps;
};

void PrintTo(const tViewScenario& s, std::ostream* os) {
  *os << s.name;
}

class AlarmManagementScenario : public ::testing::TestWithParam<tViewScenario> {};

// Same checks as the plain scenarios, without the row-count check, but rows are compared in
// viewOf's form with causes, chatter and first-out marks.
TEST_P(AlarmManagementScenario, RowsCausesAndSound) {
  tConsoleSim sim;
  int n = 0;
  for (const tViewStep& step : GetParam().steps) {
    step.act(sim);
    EXPECT_EQ(viewOf(sim.alarms), step.rows) << "after step " << n;
    EXPECT_EQ(sim.alarms.soundOn(), step.sound) << "after step " << n;
    // Suppressed rows are not waiting for anyone: only shown, unacknowledged ones are counted.
    size_t unacked = 0;
    for (const std::string& r : step.rows)
      unacked += r.find('*') == std::string::npos && r.find(" <") == std::string::npos ? 1 : 0;
    EXPECT_EQ(sim.alarms.unacknowledgedCount(), unacked) << "after step " << n;
    ++n;
  }
}

// Suffixes that viewOf appends to a row suppressed by the server link or by device 1's offline
// row.
const std::string kUnderLink = " <" + kServer;
const std::string kUnderLost1 = " <" + kLost1;
const std::string kLampB2 = "D2:POW 2 no signal";

// A down server link suppresses the rows of every device, whether raised before or after it, and
// its own row does not sound. When the link comes back, rows whose condition still holds return as
// new rows at the end, keeping their acknowledgement, and an unacknowledged return sounds even
// through a silence. Rows cleared meanwhile stay gone. An offline device suppresses only its other
// rows. A row under an offline device that was also under the link goes back under the device when
// the link returns. Suppressed rows never keep the sound up.
const std::vector<tViewScenario> kCauseScenarios = {
    {"LinkDownSuppressesEveryChassisRowAndTheyComeBack",
     {{lost(1, true), {kLost1}, true},
      {lampDown(2, 1), {kLost1, kLampB}, true},
      {linkDown(), {kLost1 + kUnderLink, kLampB + kUnderLink, kServer}, false},
      // Back under new ids, i.e. after everything else.
      {linkUp(), {kLost1, kLampB}, true}}},
    {"ArrivalUnderTheLinkIsSuppressedFromBirthAndSoundsWhenItComesBack",
     {{linkDown(), {kServer}, false},
      {lampDown(1, 1), {kServer, kLamp1 + kUnderLink}, false},
      {linkUp(), {kLamp1}, true}}},
    {"LostChassisSuppressesItsOwnRowsKeepingTheirAcknowledgement",
     {{lampDown(1, 1), {kLamp1}, true},
      {powOut(1, 3), {kLamp1, kPow1}, true},
      {ackAll(), {kLamp1 + "*", kPow1 + "*"}, false},
      {lost(1, true), {kLamp1 + "*" + kUnderLost1, kPow1 + "*" + kUnderLost1, kLost1}, true},
      {lampDown(2, 1), {kLamp1 + "*" + kUnderLost1, kPow1 + "*" + kUnderLost1, kLost1, kLampB}, true},
      {lost(1, false), {kLampB, kLamp1 + "*", kPow1 + "*"}, true}}},
    {"LostUnderTheLinkIsTheCauseOfItsRowsAgainWhenTheLinkReturns",
     {{lampDown(1, 1), {kLamp1}, true},
      {lost(1, true), {kLamp1 + kUnderLost1, kLost1}, true},
      {linkDown(), {kLamp1 + kUnderLink, kLost1 + kUnderLink, kServer}, false},
      {linkUp(), {kLamp1 + kUnderLost1, kLost1}, true},
      {lost(1, false), {kLamp1}, false}}},
    {"ConditionThatClearsUnderItsCauseDoesNotComeBack",
     {{lampDown(1, 1), {kLamp1}, true},
      {linkDown(), {kLamp1 + kUnderLink, kServer}, false},
      {lampUp(1, 1), {kServer}, false},
      {linkUp(), {}, false}}},
    {"SuppressedRowsDoNotKeepTheSoundUp",
     {{lampDown(1, 1), {kLamp1}, true},
      {silence(5), {kLamp1}, false},
      // The link's row ends the silence, as any new row does, but nothing shown calls for the sound.
      {linkDown(), {kLamp1 + kUnderLink, kServer}, false},
      {wait(300s), {kLamp1 + kUnderLink, kServer}, false},
      {linkUp(), {kLamp1}, true}}},
    {"ComebackBreaksASilence",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampDown(2, 1), {kLamp1, kLampB}, true},
      {ackLamp(1, 1), {kLamp1 + "*", kLampB}, true},
      {linkDown(), {kLamp1 + "*" + kUnderLink, kLampB + kUnderLink, kServer}, false},
      {silence(30), {kLamp1 + "*" + kUnderLink, kLampB + kUnderLink, kServer}, false},
      {linkUp(), {kLamp1 + "*", kLampB}, true}}},
};

INSTANTIATE_TEST_SUITE_P(CauseAndEffect, AlarmManagementScenario, ::testing::ValuesIn(kCauseScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// With the default limits, three activations inside one minute (at 0, 20 and 59 s) mark the row
// chattering with its count, while activations at 0, 30 and 60 s do not. Only the activation that
// starts chattering sounds. A chattering row stays listed after it clears and leaves after five
// minutes with no activation, here 300 s after the one at 64 s. A row still active at that point
// becomes ordinary again. Acknowledging another row stops the sound even though the chattering row
// stays unacknowledged.
const std::vector<tViewScenario> kChatterScenarios = {
    {"TwoActivationsInAMinuteAreOrdinaryRows",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {wait(10s), {}, false},
      {lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false}}},
    {"ThreeActivationsInAMinuteChatterSoundOnceAndLeaveAfterFiveQuietMinutes",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {wait(20s), {}, false},
      {lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {wait(39s), {}, false},
      {lampDown(1, 1), {kLamp1 + " !3"}, true},
      {lampUp(1, 1), {kLamp1 + " !3"}, false},
      {wait(5s), {kLamp1 + " !3"}, false},
      {lampDown(1, 1), {kLamp1 + " !4"}, false},
      {lampUp(1, 1), {kLamp1 + " !4"}, false},
      {wait(299s), {kLamp1 + " !4"}, false},
      {wait(1s), {}, false},
      {lampDown(1, 1), {kLamp1}, true}}},
    {"ThreeActivationsOverMoreThanAMinuteAreOrdinaryRows",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {wait(30s), {}, false},
      {lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {wait(30s), {}, false},
      {lampDown(1, 1), {kLamp1}, true}}},
    {"ChatteringRowStillActiveAfterFiveQuietMinutesIsOrdinaryAgain",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {lampDown(1, 1), {kLamp1 + " !3"}, true},
      {ackAll(), {kLamp1 + "* !3"}, false},
      {wait(300s), {kLamp1 + "*"}, false},
      {lampUp(1, 1), {}, false}}},
    {"ChatteringRowDoesNotKeepTheSoundUpOnceItSounded",
     {{lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {lampDown(1, 1), {kLamp1}, true},
      {lampUp(1, 1), {}, false},
      {lampDown(1, 1), {kLamp1 + " !3"}, true},
      {lampDown(2, 1), {kLamp1 + " !3", kLampB}, true},
      {[](tConsoleSim& s) { s.alarms.acknowledge({s.idOf(2, tAlarmCause::StatusEntry, 1)}, "op", ""); },
       {kLamp1 + " !3", kLampB + "*"},
       false}}},
};

INSTANTIATE_TEST_SUITE_P(Chattering, AlarmManagementScenario, ::testing::ValuesIn(kChatterScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// An acknowledgement lasting 8 h still holds at 8 h minus 1 s and lapses at 8 h, when the row
// turns unacknowledged and sounds. A row that clears first leaves, and its return is new;
// acknowledging that return without a duration holds through 100 h. A row returning from under the
// link keeps its acknowledgement's end, which falls 1 h after the acknowledgement.
const std::vector<tViewScenario> kExpiryScenarios = {
    {"StillActiveAtExpiryIsUnacknowledgedAgainAndSounds",
     {{lampDown(1, 1), {kLamp1}, true},
      {ackLamp(1, 1, 8h), {kLamp1 + "*"}, false},
      {wait(8h - 1s), {kLamp1 + "*"}, false},
      {wait(1s), {kLamp1}, true}}},
    {"ClearedBeforeExpiryLeavesAndItsReturnIsNew",
     {{lampDown(1, 1), {kLamp1}, true},
      {ackLamp(1, 1, 1h), {kLamp1 + "*"}, false},
      {lampUp(1, 1), {}, false},
      {wait(2h), {}, false},
      {lampDown(1, 1), {kLamp1}, true},
      {ackLamp(1, 1), {kLamp1 + "*"}, false},
      {wait(100h), {kLamp1 + "*"}, false}}},
    {"ExpiryCarriesOverAComeback",
     {{lampDown(1, 1), {kLamp1}, true},
      {ackLamp(1, 1, 1h), {kLamp1 + "*"}, false},
      {linkDown(), {kLamp1 + "*" + kUnderLink, kServer}, false},
      {linkUp(), {kLamp1 + "*"}, false},
      {wait(1h), {kLamp1}, true}}},
};

INSTANTIATE_TEST_SUITE_P(AcknowledgementExpiry, AlarmManagementScenario,
                         ::testing::ValuesIn(kExpiryScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// Also records the expiry callback, which receives the row as it was before its acknowledgement
// lapsed.
class tExpiryRecorder : public tAlarmRecorder {
 public:
  void acknowledgementExpired(const tActiveAlarm& was) override { expired.push_back(was); }
  std::vector<tActiveAlarm> expired;
};

// Only the 8 h acknowledgement lapses. The observer gets the row still naming alice, then ~ and
// sound, and the live row loses both its acknowledgement and ackBy. The acknowledgement without a
// duration stays.
TEST(ActiveAlarms, LapsedAcknowledgementIsToldWithWhoHadAcknowledged) {
  tConsoleSim sim;
  tExpiryRecorder rec;
  sim.alarms.addObserver(&rec);
  sim.lamp(1, 1, false);
  sim.lamp(1, 2, false);
  const uint64_t one = sim.idOf(1, tAlarmCause::StatusEntry, 1);
  const uint64_t two = sim.idOf(1, tAlarmCause::StatusEntry, 2);
  sim.alarms.acknowledge({one}, "alice", "truck", 8h);
  sim.alarms.acknowledge({two}, "bob", "for good");
  EXPECT_EQ(sim.alarms.find(one)->ackUntil, sim.fnow + 8h);
  EXPECT_FALSE(sim.alarms.find(two)->ackUntil.has_value());
  // Clearing the log leaves only what the expiry itself reports.
  rec.log.clear();
  sim.advance(8h);
  ASSERT_EQ(rec.expired.size(), 1u);
  EXPECT_EQ(rec.expired[0].id, one);
  EXPECT_EQ(rec.expired[0].ackBy, "alice");
  EXPECT_EQ(rec.log, (std::vector<std::string>{"~" + std::to_string(one), "sound"}));
  const tActiveAlarm* row = sim.alarms.find(one);
  EXPECT_FALSE(row->acknowledged);
  EXPECT_TRUE(row->ackBy.empty());
  EXPECT_TRUE(sim.alarms.find(two)->acknowledged);
  sim.advance(8h);  // told once
  EXPECT_EQ(rec.expired.size(), 1u);
  sim.alarms.removeObserver(&rec);
}

// Observers see the suppression as a change of the row, and the return as a new row that replaces
// the old one, once each; the cause knows its effects until it clears.
TEST(ActiveAlarms, SuppressionIsAChangeAndTheReturnANewRowOnceEach) {
  tConsoleSim sim;
  tAlarmRecorder rec;
  sim.lamp(1, 1, false);
  sim.lamp(2, 1, false);
  const time_point raisedAt = sim.fnow;
  const uint64_t a = sim.idOf(1, tAlarmCause::StatusEntry, 1);
  const uint64_t b = sim.idOf(2, tAlarmCause::StatusEntry, 1);
  sim.alarms.addObserver(&rec);
  sim.advance(1min);
  sim.link(true);
  // The server link's key has device 0 and zero in its other fields.
  const uint64_t link = sim.alarms.findKey({0, tAlarmCause::ServerLink, 0, 0})->id;
  EXPECT_EQ(rec.log, (std::vector<std::string>{"+" + std::to_string(link), "~" + std::to_string(a),
                                               "~" + std::to_string(b), "quiet"}));
  // suppressedBy lists the rows a cause holds down, here a then b. A row that suppresses nothing
  // has a count of 0.
  EXPECT_EQ(sim.alarms.suppressedBy(link), (std::vector<uint64_t>{a, b}));
  EXPECT_EQ(sim.alarms.suppressedCount(link), 2u);
  EXPECT_EQ(sim.alarms.suppressedCount(a), 0u);
  rec.log.clear();
  sim.advance(1min);
  sim.link(false);
  const uint64_t a2 = sim.idOf(1, tAlarmCause::StatusEntry, 1);
  const uint64_t b2 = sim.idOf(2, tAlarmCause::StatusEntry, 1);
  EXPECT_GT(a2, link);
  EXPECT_GT(b2, a2);
  // After the link's own removal, each return is told as the old id leaving and its new id
  // arriving, and the sound comes last.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"-" + std::to_string(link), "-" + std::to_string(a),
                                               "+" + std::to_string(a2), "-" + std::to_string(b),
                                               "+" + std::to_string(b2), "sound"}));
  EXPECT_EQ(sim.alarms.find(a2)->since, raisedAt) << "the condition held all along";
  EXPECT_EQ(sim.alarms.suppressedCount(link), 0u);
  // Nothing more comes back later.
  rec.log.clear();
  sim.advance(10min);
  // A second link-up with nothing suppressed tells observers nothing.
  sim.link(false);
  EXPECT_TRUE(rec.log.empty());
  sim.alarms.removeObserver(&rec);
}

// With a limit of two activations in ten seconds, activations 9 s apart chatter. A limit of 0
// turns chattering off, so device 2's three activations stay an ordinary row.
TEST(ActiveAlarms, ChatterLimitsAreSettings) {
  tConsoleSim sim;
  sim.alarms.setChatterLimits(2, 10s);
  sim.lamp(1, 1, false);
  sim.lamp(1, 1, true);
  sim.advance(9s);
  sim.lamp(1, 1, false);
  EXPECT_EQ(viewOf(sim.alarms), (std::vector<std::string>{kLamp1 + " !2"}));
  sim.alarms.setChatterLimits(0, 10s);  // never
  sim.lamp(2, 1, false);
  sim.lamp(2, 1, true);
  sim.lamp(2, 1, false);
  sim.lamp(2, 1, true);
  sim.lamp(2, 1, false);
  EXPECT_EQ(viewOf(sim.alarms), (std::vector<std::string>{kLamp1 + " !2", kLampB}));
}

// First-out: more than ten rows raised within ten minutes are a flood, and the first of them says so.
struct tFloodCase {
  const char* name;
  int rows;
  std::chrono::seconds every;  // between two rows
  int pauseAfter;              // rows after which eleven minutes pass (0: none)
  size_t floods;
  std::vector<int> first;  // indexes of the rows flagged first-out
};

void PrintTo(const tFloodCase& c, std::ostream* os) {
  *os << c.name;
}

class AlarmFlood : public ::testing::TestWithParam<tFloodCase> {};

// Row i belongs to device i+1, so no row chatters. Rows come every seconds apart, and the row at
// pauseAfter comes eleven minutes after that regular step.
TEST_P(AlarmFlood, FirstOfTheBurstIsFlaggedAndFloodsCounted) {
  const tFloodCase& c = GetParam();
  tConsoleSim sim;
  std::vector<uint64_t> ids;
  for (int i = 0; i < c.rows; ++i) {
    if (i > 0) sim.advance(c.every);
    if (c.pauseAfter != 0 && i == c.pauseAfter) sim.advance(11min);
    const uint64_t dev = static_cast<uint64_t>(i + 1);
    sim.lamp(dev, 1, false);
    ids.push_back(sim.idOf(dev, tAlarmCause::StatusEntry, 1));
  }
  std::vector<int> first;
  for (size_t i = 0; i < ids.size(); ++i)
    if (sim.alarms.find(ids[i])->firstOut) first.push_back(static_cast<int>(i));
  EXPECT_EQ(first, c.first);
  EXPECT_EQ(sim.alarms.floodCount(), c.floods);
  EXPECT_EQ(sim.alarms.figures()->load().floods, c.floods);
  EXPECT_EQ(sim.alarms.flooding(), c.floods > 0);
  // In every case, ten more minutes leave no row inside the window.
  sim.advance(10min);  // the window empties
  EXPECT_FALSE(sim.alarms.flooding());
}

// Eleven rows 30 s apart span 300 s, inside ten minutes. At 61 s apart they span 610 s, so eleven
// never fall within the window. Ten rows are not more than ten. In the last case rows 0 to 10 come
// within 10 s and rows 11 to 21 come eleven quiet minutes later, and each burst flags its first
// row.
const std::vector<tFloodCase> kFloodCases = {
    {"TenInTenMinutesAreNoFlood", 10, 30s, 0, 0, {}},
    {"ElevenInTenMinutesAreOne", 11, 30s, 0, 1, {0}},
    {"ElevenAtOnceAreOne", 11, 0s, 0, 1, {0}},
    {"ElevenOverMoreThanTenMinutesAreNone", 11, 61s, 0, 0, {}},
    {"AFloodGoesOnWhileRowsKeepComing", 30, 20s, 0, 1, {0}},
    {"TwoBurstsApartAreTwoFloods", 22, 1s, 11, 2, {0, 11}},
};

INSTANTIATE_TEST_SUITE_P(Table, AlarmFlood, ::testing::ValuesIn(kFloodCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every row is counted in one state; suppressed goes before everything, chattering before acknowledged.
struct tStateCase {
  const char* name;
  std::function<void(tConsoleSim&)> act;
  std::map<tAlarmState, uint64_t> want;  // states not listed: 0
};

void PrintTo(const tStateCase& c, std::ostream* os) {
  *os << c.name;
}

class AlarmStates : public ::testing::TestWithParam<tStateCase> {};

// Each state is read twice, from stateCount and from the figures snapshot. The states together
// must add up to count(), so every row sits in exactly one state.
TEST_P(AlarmStates, EachRowInOneState) {
  tConsoleSim sim;
  GetParam().act(sim);
  const tAlarmFigureValues figures = sim.alarms.figures()->load();
  uint64_t total = 0;
  for (size_t k = 0; k < kAlarmStates; ++k) {
    const auto s = static_cast<tAlarmState>(k);
    const auto it = GetParam().want.find(s);
    const uint64_t want = it == GetParam().want.end() ? 0 : it->second;
    EXPECT_EQ(sim.alarms.stateCount(s), want) << tAlarmFigures::nameOf(s);
    EXPECT_EQ(figures.of(s), want) << tAlarmFigures::nameOf(s);
    total += figures.of(s);
  }
  EXPECT_EQ(total, sim.alarms.count());
}

// Three activations with clears after the first two, leaving the lamp down. With the default
// limits the row ends up chattering and active.
void chatter(tConsoleSim& s, uint64_t dev, int k) {
  for (int i = 0; i < 3; ++i) {
    s.lamp(dev, k, false);
    if (i < 2) s.lamp(dev, k, true);
  }
}

// In SuppressedBeforeAcknowledged, the acknowledged lamp under the link counts as suppressed and
// the link's own row as unacknowledged. In SuppressedBeforeChattering, device 1's offline row
// suppresses the chattering lamp. A row back from suppression keeps its acknowledgement.
const std::vector<tStateCase> kStateCases = {
    {"None", [](tConsoleSim&) {}, {}},
    {"Unacknowledged", [](tConsoleSim& s) { s.lamp(1, 1, false); }, {{tAlarmState::Unacknowledged, 1}}},
    {"Acknowledged",
     [](tConsoleSim& s) {
       s.lamp(1, 1, false);
       s.lamp(2, 1, false);
       s.alarms.acknowledge({s.idOf(1, tAlarmCause::StatusEntry, 1)}, "op", "");
     },
     {{tAlarmState::Unacknowledged, 1}, {tAlarmState::Acknowledged, 1}}},
    {"SuppressedBeforeAcknowledged",
     [](tConsoleSim& s) {
       s.lamp(1, 1, false);
       s.confirm();
       s.link(true);
     },
     {{tAlarmState::Suppressed, 1}, {tAlarmState::Unacknowledged, 1}}},
    {"ChatteringBeforeAcknowledged",
     [](tConsoleSim& s) {
       chatter(s, 1, 1);
       s.confirm();
     },
     {{tAlarmState::Chattering, 1}}},
    {"SuppressedBeforeChattering",
     [](tConsoleSim& s) {
       chatter(s, 1, 1);
       s.lost(1, true);
     },
     {{tAlarmState::Suppressed, 1}, {tAlarmState::Unacknowledged, 1}}},
    {"BackFromSuppressionInItsOwnState",
     [](tConsoleSim& s) {
       s.lamp(1, 1, false);
       s.confirm();
       s.link(true);
       s.link(false);
     },
     {{tAlarmState::Acknowledged, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Table, AlarmStates, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Activations are counted when a condition becomes active, also under a cause or while it chatters;
// a return from under a cause is not a new activation.
TEST(ActiveAlarms, RaisedCountsActivations) {
  tConsoleSim sim;
  chatter(sim, 1, 1);     // 3
  sim.lamp(1, 1, true);   // clear: not counted
  sim.lamp(1, 1, false);  // 4
  sim.link(true);         // 5
  sim.lamp(2, 1, false);  // 6, suppressed from birth
  sim.link(false);        // the lamps come back: not counted
  EXPECT_EQ(sim.alarms.raisedTotal(), 6u);
  EXPECT_EQ(sim.alarms.figures()->load().raised, 6u);
}

// The counts for a scrape outlive the alarms.
TEST(ActiveAlarms, FiguresOutliveTheAlarms) {
  // The shared pointer keeps the figures alive after a is destroyed, and the server link row is
  // still counted there.
  std::shared_ptr<const tAlarmFigures> figures;
  {
    tActiveAlarms a;
    a.setServerLink(true, {"", "10.0.0.1"}, "Server Offline");
    figures = a.figures();
  }
  EXPECT_EQ(figures->load().of(tAlarmState::Unacknowledged), 1u);
}

}  // namespace
