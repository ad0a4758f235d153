// Shelving: a shelved condition is silent and out of the count of unacknowledged alarms until its
// time runs out, it clears (one-shot) or it is unshelved; the shelve belongs to the condition.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tActiveAlarms.h"

namespace {

using namespace std::chrono_literals;
using time_point = std::chrono::system_clock::time_point;

// Lamps of a few devices fed as the console feeds them, with the fault that raises the sound.
class tShelfSim {
 public:
  // The clock lambda reads the `now` member, so `advance` moves the model's time too. `now` is
  // declared before `alarms`, so it is initialised before the model is built. Sound is enabled
  // from the start so that a reported fault can turn it on.
  tShelfSim() : alarms([this] { return now; }) { alarms.setSoundEnabled(true); }

  // Keeps, for each device, the set of lamps that are down and resends the whole set each time,
  // because `setConditions` takes the full list for that device and cause. For example, after
  // lamp(1,1,true) and lamp(1,2,true), `feed` sends both conditions. A fault is reported only when
  // a lamp goes down, so a clear never asks for sound.
  void lamp(uint64_t dev, int k, bool down) {
    if (down)
      fdown[dev].insert(k);
    else
      fdown[dev].erase(k);
    feed(dev);
    // The conditions go in before the fault is reported, so the fault rule sees the new row as it
    // stands, shelved or not.
    if (down) alarms.faultRaised(true);
  }
  void lost(uint64_t dev, bool isLost) {
    std::vector<tAlarmCondition> c;
    // A lost device carries one condition whose last two key fields are zero; an empty list clears
    // it.
    if (isLost) c.push_back({{dev, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"});
    alarms.setConditions(dev, tAlarmCause::DeviceLost, subjectOf(dev), c);
    if (isLost) alarms.faultRaised(true);
  }
  // The link row has an empty name, so `viewOf` shows it by address. No fault is reported here,
  // and the scenarios expect no sound when the link drops.
  void link(bool down) { alarms.setServerLink(down, {"", "10.0.0.1"}, "Server Offline"); }
  uint64_t idOf(uint64_t dev, int k) const {
    // The key repeats the cause and the group 4 that `feed` uses. A lamp with no row gives id 0,
    // which would make the single-row assertions in `shelve` and `unshelve` fail.
    const tActiveAlarm* a = alarms.findKey({dev, tAlarmCause::StatusEntry, 4, k});
    return a == nullptr ? 0 : a->id;
  }
  void advance(std::chrono::seconds s) {
    // Time alone changes nothing in the model; shelve ends are seen only once `poll` runs on the
    // new clock.
    now += s;
    alarms.poll();
  }
  static tAlarmSubject subjectOf(uint64_t dev) {
    return {"D" + std::to_string(dev), "192.168.1." + std::to_string(dev)};
  }

  // Starting 1000h past the epoch keeps times such as `now - 8h` well after the epoch.
  time_point now = time_point{} + 1000h;
  tActiveAlarms alarms;

 private:
  void feed(uint64_t dev) {
    std::vector<tAlarmCondition> c;
    for (int k : fdown[dev])
      c.push_back({{dev, tAlarmCause::StatusEntry, 4, k}, "POW " + std::to_string(k) + " no signal"});
    alarms.setConditions(dev, tAlarmCause::StatusEntry, subjectOf(dev), c);
  }
  // Device to the lamp indices now down. A set makes a repeated down of the same lamp a no-op.
  std::map<uint64_t, std::set<int>> fdown;
};

// "D1:POW 1 no signal", then "*" when acknowledged, " ~" when shelved, " <" when suppressed.
std::vector<std::string> viewOf(const tActiveAlarms& a) {
  std::vector<std::string> out;
  // The name is used when there is one, otherwise the address. Suffixes always come in the order
  // acknowledged, shelved, suppressed, e.g. kL1 + "* ~" or kL1 + " ~ <".
  for (const tActiveAlarm& r : a.rows())
    out.push_back((r.subject.name.empty() ? r.subject.address : r.subject.name) + ":" + r.condition +
                  (r.acknowledged ? "*" : "") + (r.shelved() ? " ~" : "") + (r.suppressed() ? " <" : ""));
  return out;
}

using tAct = std::function<void(tShelfSim&)>;

tAct down(uint64_t d, int k) {
  return [=](tShelfSim& s) { s.lamp(d, k, true); };
}
tAct up(uint64_t d, int k) {
  return [=](tShelfSim& s) { s.lamp(d, k, false); };
}
// Shelves the lamp for `lasting` from now; none: until it clears.
tAct shelve(uint64_t d, int k, std::optional<std::chrono::seconds> lasting) {
  return [=](tShelfSim& s) {
    // The end is worked out from the simulator's clock when the step runs, not when the table is
    // built. No length gives a one-shot shelve.
    const std::optional<time_point> until =
        lasting ? std::optional<time_point>(s.now + *lasting) : std::nullopt;
    // Exactly one row must be shelved, so the lamp must have a row at that moment.
    ASSERT_EQ(s.alarms.shelve({s.idOf(d, k)}, "op", "work on site", until).size(), 1u);
  };
}
tAct unshelve(uint64_t d, int k) {
  // Exactly one row must come back; unshelving a row that is not shelved would fail here.
  return [=](tShelfSim& s) { ASSERT_EQ(s.alarms.unshelve({s.idOf(d, k)}).size(), 1u); };
}
tAct ack(uint64_t d, int k) {
  // The result of the acknowledge is not checked; the following rows and counts show its effect.
  return [=](tShelfSim& s) { s.alarms.acknowledge({s.idOf(d, k)}, "op", ""); };
}
tAct wait(std::chrono::seconds t) {
  return [=](tShelfSim& s) { s.advance(t); };
}
tAct silence(int minutes) {
  return [=](tShelfSim& s) { s.alarms.silence(minutes); };
}
tAct link(bool down) {
  return [=](tShelfSim& s) { s.link(down); };
}

// After `act`, the rows must match `rows` exactly and in order, and the sound must equal `sound`.
struct tShelfStep {
  tAct act;
  std::vector<std::string> rows;
  bool sound;
};
struct tShelfScenario {
  const char* name;
  std::vector<tShelfStep> steps;
};
// Lets gtest print a scenario by its name instead of its bytes.
void PrintTo(const tShelfScenario& s, std::ostream* os) {
  *os << s.name;
}

const std::string kL1 = "D1:POW 1 no signal";
const std::string kL2 = "D2:POW 1 no signal";

// Worked case ShelveIsCutToTheLimit: asking for 24h still ends at 8h, so the row is shelved at
// 8h-1s and sounds at 8h. In TimedShelveHoldsAConditionThatClearsAndReturns, the lamp returns at
// 10min still shelved, because the shelve follows the condition. It sounds after a further 50min,
// at the hour.
const std::vector<tShelfScenario> kShelfScenarios = {
    {"TimedShelveIsSilentAndEndsByItself",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, 1h), {kL1 + " ~"}, false},
      {wait(3599s), {kL1 + " ~"}, false},
      {wait(1s), {kL1}, true}}},
    {"OneShotEndsWhenTheConditionClears",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, std::nullopt), {kL1 + " ~"}, false},
      {up(1, 1), {}, false},
      {down(1, 1), {kL1}, true}}},
    {"TimedShelveHoldsAConditionThatClearsAndReturns",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, 1h), {kL1 + " ~"}, false},
      {up(1, 1), {}, false},
      {wait(10min), {}, false},
      {down(1, 1), {kL1 + " ~"}, false},
      {wait(50min), {kL1}, true}}},
    {"TimedShelveOfAConditionNowClearEndsQuietly",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, 1h), {kL1 + " ~"}, false},
      {up(1, 1), {}, false},
      {wait(1h), {}, false},
      {down(1, 1), {kL1}, true}}},
    {"UnshelvedByHandSoundsWithTheNextFault",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, 1h), {kL1 + " ~"}, false},
      {unshelve(1, 1), {kL1}, false},
      {down(2, 1), {kL1, kL2}, true}}},
    {"AShelvedRowDoesNotKeepTheSoundUp",
     {{down(1, 1), {kL1}, true},
      {down(2, 1), {kL1, kL2}, true},
      {shelve(1, 1, 1h), {kL1 + " ~", kL2}, true},
      {ack(2, 1), {kL1 + " ~", kL2 + "*"}, false}}},
    {"AShelvedConditionReturningKeepsTheSilence",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, 1h), {kL1 + " ~"}, false},
      {up(1, 1), {}, false},
      {down(2, 1), {kL2}, true},
      {silence(15), {kL2}, false},
      {down(1, 1), {kL2, kL1 + " ~"}, false}}},
    {"ShelveIsCutToTheLimit",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, 24h), {kL1 + " ~"}, false},
      {wait(8h - 1s), {kL1 + " ~"}, false},
      {wait(1s), {kL1}, true}}},
    {"OneShotLastsNoLongerThanTheLimit",
     {{down(1, 1), {kL1}, true}, {shelve(1, 1, std::nullopt), {kL1 + " ~"}, false}, {wait(8h), {kL1}, true}}},
    {"AcknowledgedWhileShelvedComesBackQuietly",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, 1h), {kL1 + " ~"}, false},
      {ack(1, 1), {kL1 + "* ~"}, false},
      {wait(1h), {kL1 + "*"}, false}}},
    {"StaysShelvedUnderALinkDropAndAfter",
     {{down(1, 1), {kL1}, true},
      {shelve(1, 1, 1h), {kL1 + " ~"}, false},
      {link(true), {kL1 + " ~ <", "10.0.0.1:Server Offline"}, false},
      {link(false), {kL1 + " ~"}, false},
      {wait(1h), {kL1}, true}}},
};

class ShelvingScenario : public ::testing::TestWithParam<tShelfScenario> {};

TEST_P(ShelvingScenario, RowsSoundAndCounts) {
  tShelfSim sim;
  int n = 0;
  for (const tShelfStep& step : GetParam().steps) {
    // Steps run in order on one simulator, so each step sees the state left by the one before.
    step.act(sim);
    EXPECT_EQ(viewOf(sim.alarms), step.rows) << "after step " << n;
    EXPECT_EQ(sim.alarms.soundOn(), step.sound) << "after step " << n;
    // Shelved rows wait for nobody: only shown, unacknowledged ones are counted.
    size_t unacked = 0, shelved = 0;
    for (const std::string& r : step.rows) {
      const bool isShelved = r.find(" ~") != std::string::npos;
      shelved += isShelved ? 1 : 0;
      // The bool adds as 0 or 1.
      unacked += r.find('*') == std::string::npos && !isShelved && r.find(" <") == std::string::npos;
    }
    EXPECT_EQ(sim.alarms.unacknowledgedCount(), unacked) << "after step " << n;
    EXPECT_EQ(sim.alarms.shelvedCount(), shelved) << "after step " << n;
    ++n;
  }
}

// The test names come from the scenario names, which gtest requires to be made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ShelvingScenario, ::testing::ValuesIn(kShelfScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shelving, RowsRecordWhoWhyAndUntil) {
  tShelfSim sim;
  sim.lamp(1, 1, true);
  sim.lamp(1, 2, true);
  const uint64_t one = sim.idOf(1, 1), two = sim.idOf(1, 2);
  // The duplicate `one` and the unknown id 999 shelve nothing, so two rows come back. The test
  // expects `one` first, even though `two` was listed first.
  const auto done = sim.alarms.shelve({two, one, one, 999}, "alice", "fibre repair", sim.now + 2h);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].id, one);
  const tActiveAlarm* row = sim.alarms.find(one);
  ASSERT_TRUE(row->shelved());
  EXPECT_EQ(row->shelf->by, "alice");
  EXPECT_EQ(row->shelf->reason, "fibre repair");
  // `at` is the time of the shelve. For a timed shelve inside the limit, `until` and `endsBy` are
  // the same moment.
  EXPECT_EQ(row->shelf->at, sim.now);
  EXPECT_EQ(row->shelf->until, sim.now + 2h);
  EXPECT_EQ(row->shelf->endsBy, sim.now + 2h);
  EXPECT_EQ(row->shelf->subject, tShelfSim::subjectOf(1));

  // Shelved anew: the later shelve counts, the earlier one's end is forgotten.
  sim.advance(30min);
  // Worked numbers: the first shelve at T ends at T+2h; this one-shot at T+30min ends by
  // T+30min+8h. At T+2h `one` is still shelved, while `two`, still on the first shelve, has
  // expired.
  sim.alarms.shelve({one}, "bob", "longer", std::nullopt);
  EXPECT_TRUE(sim.alarms.find(one)->shelf->oneShot());
  EXPECT_EQ(sim.alarms.find(one)->shelf->endsBy, sim.now + 8h);
  sim.advance(90min);
  EXPECT_TRUE(sim.alarms.find(one)->shelved());
  EXPECT_FALSE(sim.alarms.find(two)->shelved());

  // Unshelving returns the rows as they were; rows not shelved are skipped.
  const auto back = sim.alarms.unshelve({one, two});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].shelf->by, "bob");
  EXPECT_EQ(sim.alarms.shelfCount(), 0u);
}

class tShelfRecorder : public tActiveAlarms::tObserver {
 public:
  // Each event is logged as a short token: "+id" raised, "-id" cleared, "~id" changed (with "
  // shelved" when it is), "sound"/"quiet", and "expired"/"cleared" plus the address and who
  // shelved it.
  void alarmRaised(const tActiveAlarm& a) override { log.push_back("+" + std::to_string(a.id)); }
  void alarmCleared(uint64_t id) override { log.push_back("-" + std::to_string(id)); }
  void alarmChanged(const tActiveAlarm& a) override {
    log.push_back("~" + std::to_string(a.id) + (a.shelved() ? " shelved" : ""));
  }
  void soundChanged(bool on) override { log.push_back(on ? "sound" : "quiet"); }
  void shelveExpired(const tShelfKey& key, const tAlarmShelf& was, tShelveEnd why) override {
    log.push_back(std::string(why == tShelveEnd::Expired ? "expired " : "cleared ") + key.address + " " +
                  was.by);
  }
  std::vector<std::string> log;
};

// The end of a shelve is told before the change of its row, so an audit row precedes what follows.
TEST(Shelving, ObserversAreToldOfEachEnd) {
  // The observer is added after both lamps are down, so their raises are not logged.
  tShelfSim sim;
  tShelfRecorder rec;
  sim.lamp(1, 1, true);
  sim.lamp(2, 1, true);
  const uint64_t one = sim.idOf(1, 1), two = sim.idOf(2, 1);
  sim.alarms.addObserver(&rec);
  sim.alarms.shelve({one}, "op", "r", sim.now + 1h);
  sim.alarms.shelve({two}, "op", "r", std::nullopt);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"~" + std::to_string(one) + " shelved",
                                               "~" + std::to_string(two) + " shelved", "quiet"}));
  rec.log.clear();
  // Clearing the one-shot lamp removes its row first, then reports the shelve as ended by the
  // clear.
  sim.lamp(2, 1, false);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"-" + std::to_string(two), "cleared 192.168.1.2 op"}));
  rec.log.clear();
  // The timed shelve ends after one hour: the end comes first, then the row's change, then the
  // sound.
  sim.advance(1h);
  EXPECT_EQ(rec.log,
            (std::vector<std::string>{"expired 192.168.1.1 op", "~" + std::to_string(one), "sound"}));
  rec.log.clear();
  sim.advance(8h);
  EXPECT_TRUE(rec.log.empty()) << "told once";
  sim.alarms.removeObserver(&rec);
}

// A shelve kept from an earlier run meets its condition by the device's address: the handle that
// names the device in this run is new.
TEST(Shelving, RestoredShelveAppliesWhenItsConditionArrives) {
  tShelfSim sim;
  // The fields are who, why, when shelved (an hour ago), until (an hour ahead), an empty field,
  // the subject and the condition text. The key holds the device's address, not a device number.
  tAlarmShelf kept{"op", "works", sim.now - 1h, sim.now + 1h, {}, {"D7", "192.168.1.7"}, "POW 2 no signal"};
  EXPECT_TRUE(sim.alarms.restoreShelf({"192.168.1.7", tAlarmCause::StatusEntry, 4, 2}, kept));
  tAlarmShelf oneShot = kept;
  oneShot.until.reset();
  EXPECT_TRUE(sim.alarms.restoreShelf({"192.168.1.7", tAlarmCause::StatusEntry, 4, 3}, oneShot));
  tAlarmShelf over = kept;
  over.until = sim.now;
  // A shelve whose `until` is now is already over, and is refused.
  EXPECT_FALSE(sim.alarms.restoreShelf({"192.168.1.7", tAlarmCause::StatusEntry, 4, 4}, over));
  tAlarmShelf oldOneShot = oneShot;
  oldOneShot.at = sim.now - 8h;
  // A one-shot shelved 8h ago has reached the limit, and is refused; only the first two are kept.
  EXPECT_FALSE(sim.alarms.restoreShelf({"192.168.1.7", tAlarmCause::StatusEntry, 4, 5}, oldOneShot));
  EXPECT_EQ(sim.alarms.shelfCount(), 2u);

  // Lamps 2 and 3 meet the two kept shelves; lamps 4 and 5 find none.
  for (int k = 2; k <= 5; ++k) sim.lamp(7, k, true);
  EXPECT_EQ(viewOf(sim.alarms), (std::vector<std::string>{"D7:POW 2 no signal ~", "D7:POW 3 no signal ~",
                                                          "D7:POW 4 no signal", "D7:POW 5 no signal"}));
  // Another device with the same kind of condition is not shelved.
  sim.lamp(8, 2, true);
  EXPECT_FALSE(sim.alarms.findKey({8, tAlarmCause::StatusEntry, 4, 2})->shelved());
  // The one-shot ends at its limit counted from when it was shelved in the earlier run.
  sim.advance(7h);
  EXPECT_FALSE(sim.alarms.findKey({7, tAlarmCause::StatusEntry, 4, 3})->shelved());
}

TEST(Shelving, ShelvedEndingSoonestFirst) {
  tShelfSim sim;
  for (int k = 1; k <= 3; ++k) sim.lamp(1, k, true);
  sim.alarms.shelve({sim.idOf(1, 1)}, "op", "r", sim.now + 30min);
  sim.alarms.shelve({sim.idOf(1, 2)}, "op", "r", sim.now + 4min);
  sim.alarms.shelve({sim.idOf(1, 3)}, "op", "r", sim.now + 5min);
  // The limit is inclusive: the 4min and 5min shelves are listed, soonest first, and the 30min one
  // is not.
  const auto soon = sim.alarms.shelvedEndingBy(sim.now + 5min);
  ASSERT_EQ(soon.size(), 2u);
  EXPECT_EQ(soon[0].key.k, 2);
  EXPECT_EQ(soon[1].key.k, 3);
  sim.lamp(1, 2, false);  // no row, nothing to warn of: the condition is clear
  EXPECT_EQ(sim.alarms.shelvedEndingBy(sim.now + 5min).size(), 1u);
}

// Every row in one state: suppressed first, then shelved, then chattering before acknowledged.
struct tShelfStateCase {
  const char* name;
  std::function<void(tShelfSim&)> act;
  std::map<tAlarmState, uint64_t> want;
};
void PrintTo(const tShelfStateCase& c, std::ostream* os) {
  *os << c.name;
}

// Three downs with two ups between them leave the lamp down; the cases expect the row to be
// chattering.
void chatter(tShelfSim& s, uint64_t dev, int k) {
  for (int i = 0; i < 3; ++i) {
    s.lamp(dev, k, true);
    if (i < 2) s.lamp(dev, k, false);
  }
}
// Only lamp rows are shelved, in one call, for an hour; lost-device and link rows stay as they
// are.
void shelveAll(tShelfSim& s) {
  std::vector<uint64_t> ids;
  for (const tActiveAlarm& r : s.alarms.rows())
    if (r.key.cause == tAlarmCause::StatusEntry) ids.push_back(r.id);
  s.alarms.shelve(ids, "op", "r", s.now + 1h);
}

// In SuppressedBeforeShelved, the shelved lamp counts as suppressed once its device is lost, and
// the lost row counts as unacknowledged.
const std::vector<tShelfStateCase> kShelfStateCases = {
    {"ShelvedBeforeUnacknowledged",
     [](tShelfSim& s) {
       s.lamp(1, 1, true);
       s.lamp(2, 1, true);
       s.alarms.shelve({s.idOf(1, 1)}, "op", "r", s.now + 1h);
     },
     {{tAlarmState::Shelved, 1}, {tAlarmState::Unacknowledged, 1}}},
    {"ShelvedBeforeAcknowledged",
     [](tShelfSim& s) {
       s.lamp(1, 1, true);
       s.alarms.acknowledgeAll("op", "");
       shelveAll(s);
     },
     {{tAlarmState::Shelved, 1}}},
    {"ShelvedBeforeChattering",
     [](tShelfSim& s) {
       chatter(s, 1, 1);
       shelveAll(s);
     },
     {{tAlarmState::Shelved, 1}}},
    {"SuppressedBeforeShelved",
     [](tShelfSim& s) {
       s.lamp(1, 1, true);
       shelveAll(s);
       s.lost(1, true);
     },
     {{tAlarmState::Suppressed, 1}, {tAlarmState::Unacknowledged, 1}}},
    {"UnshelvedInItsOwnStateAgain",
     [](tShelfSim& s) {
       chatter(s, 1, 1);
       shelveAll(s);
       s.alarms.unshelve({s.idOf(1, 1)});
     },
     {{tAlarmState::Chattering, 1}}},
};

class ShelfStates : public ::testing::TestWithParam<tShelfStateCase> {};

TEST_P(ShelfStates, EachRowInOneState) {
  tShelfSim sim;
  GetParam().act(sim);
  // One snapshot of the figures, taken after the action, is compared with the live counts.
  const tAlarmFigureValues figures = sim.alarms.figures()->load();
  for (size_t k = 0; k < kAlarmStates; ++k) {
    // Every index from 0 to kAlarmStates-1 is cast to a state, so each state is checked in both
    // places.
    const auto s = static_cast<tAlarmState>(k);
    const auto it = GetParam().want.find(s);
    const uint64_t want = it == GetParam().want.end() ? 0 : it->second;
    EXPECT_EQ(sim.alarms.stateCount(s), want) << tAlarmFigures::nameOf(s);
    EXPECT_EQ(figures.of(s), want) << tAlarmFigures::nameOf(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ShelfStates, ::testing::ValuesIn(kShelfStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
