// The active-alarm feed: which conditions the device records hold, worded as the event rows.
#include <gtest/gtest.h>

#include <QLocale>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceListFrames.h"
#include "FakeLinkHost.h"
#include "tActiveAlarms.h"
#include "tAlarmFeed.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

// A status the feed finds nothing wrong with: every port link up, every supply bit of the low
// sixteen set, and in FarEnd_EoC_Present the low four bits (coax links) set and the high four
// (current maximum, bad when set) clear; each case then changes just one part.
MSG_EOC_STATUS_t healthy() {
  MSG_EOC_STATUS_t s;
  s.P1.link = s.P2.link = s.P3.link = 1;
  s.FarEnd_EoC_Present = 0x0F;
  s.PoC_SupplyStatus = 0xFFFF;
  return s;
}

// Holds one device at a time; host is declared before men and alarms before feed because members
// are built in declaration order and each of those takes the one before it.
class AlarmFeed : public ::testing::Test {
 protected:
  // Readings in the texts follow the default locale; these cases expect a decimal point.
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  // Each call replaces fbox, so a reference from an earlier call no longer refers to a live
  // device; the chassis type reaches the record only through its version.
  tobjBox& device(int porttype) {
    tbox rec;
    rec.Id = 7;
    rec.fname = "Rack 7";
    rec.ip = "10.0.0.7";
    rec.SubMask = "255.255.255.0";
    rec.Version = versionOf(porttype);
    fbox = std::make_unique<tobjBox>(rec, men);
    return *fbox;
  }
  // Reports a status and takes it over, as the console does after handling it.
  void report(tobjBox& box, const MSG_EOC_STATUS_t& s) {
    // statusConditions reads the accepted status, so a test that only sets a status would see no
    // entries.
    box.setstatus(s.bytes());
    box.acceptNewStatus();
  }
  // Kept in the order alarms.rows() gives, since the tests compare the whole sequence.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const tActiveAlarm& a : alarms.rows()) out.push_back(a.subject.name + "|" + a.condition);
    return out;
  }

  FakeLinkHost host;
  tobjBoxMen men{host};
  std::unique_ptr<tobjBox> fbox;
  tActiveAlarms alarms;
  tAlarmFeed feed{alarms};
};

// change edits a healthy status, and conditions lists the expected texts in the order the feed
// yields them.
struct tStatusCase {
  const char* name;
  int porttype;
  std::function<void(MSG_EOC_STATUS_t&)> change;
  std::vector<std::string> conditions;
};

// GoogleTest prints a parameter with this in failure messages; only the name is printed.
void PrintTo(const tStatusCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<tStatusCase> kStatusCases = {
    {"HealthySixteenPort", 4, [](MSG_EOC_STATUS_t&) {}, {}},
    {"ReceiverSupplyBit4",
     4,
     [](MSG_EOC_STATUS_t& s) { s.PoC_SupplyStatus &= ~(1u << 4); },
     {"POW 5 no signal"}},
    {"SenderSupplyBit0", 1, [](MSG_EOC_STATUS_t& s) { s.PoC_SupplyStatus &= ~1u; }, {"POC 1 no signal"}},
    {"CurrentMaximumIsBadWhenSet",
     1,
     [](MSG_EOC_STATUS_t& s) { s.FarEnd_EoC_Present |= 1u << 4; },
     {"I-MAX 1~4 no signal"}},
    {"CoaxAndIpLinks",
     1,
     [](MSG_EOC_STATUS_t& s) {
       s.FarEnd_EoC_Present &= ~(1u << 3);
       s.P2.link = 0;
     },
     {"C-LINK 1~4 no signal", "IP-LINK 2 no signal"}},
    {"EightPortChassisHasNoPorts9To16",
     2,
     [](MSG_EOC_STATUS_t& s) {
       // Bit 0 clear and bits 8 to 15 clear: only "POC 1" is expected, so an eight-port chassis
       // does not look at ports 9 to 16.
       s.PoC_SupplyStatus = 0x00FE;
       s.FarEnd_EoC_Present = 0x0C | 0xC0;  // coax groups 9~12 and 13~16 down, their I-MAX set
     },
     {"POC 1 no signal"}},
    {"FourPortUplink", 3, [](MSG_EOC_STATUS_t& s) { s.P2.link = 0; }, {"OPT  no signal"}},
};

class AlarmFeedStatus : public AlarmFeed, public ::testing::WithParamInterface<tStatusCase> {};

TEST_P(AlarmFeedStatus, UnhealthyEntriesOfTheAcceptedStatus) {
  const tStatusCase& c = GetParam();
  tobjBox& box = device(c.porttype);
  MSG_EOC_STATUS_t s = healthy();
  if (c.porttype == 3) s.FarEnd_EoC_Present = 0x08;  // four-port: coax link bit 3, no current maximum
  // Applied after the four-port default, so a case can still override it.
  c.change(s);
  report(box, s);
  std::vector<std::string> texts;
  for (const tAlarmCondition& cond : tAlarmFeed::statusConditions(box)) texts.push_back(cond.text);
  EXPECT_EQ(texts, c.conditions);
}

// The case name becomes the test name's suffix, e.g. Table/AlarmFeedStatus.HealthySixteenPort/…
// reads as HealthySixteenPort.
INSTANTIATE_TEST_SUITE_P(Table, AlarmFeedStatus, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The device is new and has never reported, so deviceChanged has no accepted status to turn into
// rows.
TEST_F(AlarmFeed, ADeviceThatNeverReportedHasNoConditions) {
  tobjBox& box = device(1);
  feed.deviceChanged(box);
  EXPECT_TRUE(rows().empty());
}

TEST_F(AlarmFeed, LostKeepsTheLastEntriesAndBackClearsTheLostRow) {
  tobjBox& box = device(4);
  MSG_EOC_STATUS_t s = healthy();
  // Bit 0 clear on a receiver chassis: "POW 1 no signal".
  s.PoC_SupplyStatus = 0xFFFE;
  report(box, s);
  feed.deviceChanged(box);
  // Once lost, the last entries stay and a Device Offline row joins them; the healthy report after
  // it clears both.
  box.setlost();
  feed.deviceChanged(box);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Rack 7|POW 1 no signal", "Rack 7|Device Offline"}));
  report(box, healthy());
  feed.deviceChanged(box);
  EXPECT_TRUE(rows().empty());
}

TEST_F(AlarmFeed, PowerStatesOfTheRuleWithTheReadingAsTheEventRowWordsIt) {
  // A power rule for device Id 7; the first report binds it, which is why powalarms is then
  // non-null.
  host.addRule(7);
  tobjBox& box = device(1);
  report(box, healthy());  // binds the rule
  ASSERT_NE(box.powalarms(), nullptr);
  MSG_EOC_CURRENT_VOLTAGE_t r;
  r.Port_Voltage[2] = 8100;  // 47.26 V
  r.Port_Current[0] = 82;    // 10.0 mA
  box.recvcurvol(r.bytes());
  box.powalarms()->alarmstatus_V[2] = 1;
  box.powalarms()->alarmstatus_C[0] = 1;
  feed.powerChanged(box);
  // Array index 0 reads as POC-1 and index 2 as POC-3; the current row comes before the voltage
  // row.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Rack 7|The Current of POC-1 is 10.0mA and Abnormal. ",
                                              "Rack 7|The Voltage of POC-3 is 47.3V and Abnormal. "}));
  EXPECT_NE(alarms.findKey({box.handle(), tAlarmCause::Power, 1, 3}), nullptr);
  // Clearing one state removes only its own row.
  box.powalarms()->alarmstatus_V[2] = 0;
  feed.powerChanged(box);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Rack 7|The Current of POC-1 is 10.0mA and Abnormal. "}));
  // Its rule deleted: the states go with it.
  box.setpowalarms(nullptr);
  // With the rule gone, deviceChanged rather than powerChanged drops the power rows.
  feed.deviceChanged(box);
  EXPECT_TRUE(rows().empty());
}

TEST_F(AlarmFeed, ServerLinkDownAndUp) {
  // false is the link down: one Server Offline row carrying the given address.
  feed.serverLink(false, "10.1.1.1");
  ASSERT_EQ(alarms.count(), 1u);
  EXPECT_EQ(alarms.rows().front().condition, "Server Offline");
  EXPECT_EQ(alarms.rows().front().subject.address, "10.1.1.1");
  feed.serverLink(true, "10.1.1.1");
  EXPECT_EQ(alarms.count(), 0u);
}

TEST_F(AlarmFeed, RenameAndRemove) {
  tobjBox& box = device(1);
  report(box, healthy());
  box.setlost();
  feed.deviceChanged(box);
  // deviceRenamed rewrites the subject of rows already raised.
  box.boxRD().fname = "Rack 7b";
  feed.deviceRenamed(box);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Rack 7b|Device Offline"}));
  feed.deviceRemoved(box.handle());
  EXPECT_TRUE(rows().empty());
}

}  // namespace

#include "StaleText.h"

namespace {

TEST(StaleText, ReasonPrefersTheLink) {
  // Both flags set gives the server-link text, so the first flag wins.
  EXPECT_TRUE(staleReason(false, false).isEmpty());
  EXPECT_EQ(staleReason(false, true).toStdString(), "Device lost: values are not live");
  EXPECT_EQ(staleReason(true, true).toStdString(), "Server link down: values are not live");
}

TEST(StaleText, ReadingAge) {
  using namespace std::chrono_literals;
  // Below 120 s in seconds, then whole minutes (7199 s reads as 119 min), from 7200 s in hours; a
  // negative age reads as 0 s and no age as no readings.
  const std::pair<std::optional<std::chrono::seconds>, const char*> cases[] = {
      {std::nullopt, "no readings yet"}, {0s, "updated 0 s ago"},     {2s, "updated 2 s ago"},
      {119s, "updated 119 s ago"},       {120s, "updated 2 min ago"}, {7199s, "updated 119 min ago"},
      {7200s, "updated 2 h ago"},        {-3s, "updated 0 s ago"},
  };
  for (const auto& [age, text] : cases) EXPECT_EQ(readingAgeText(age).toStdString(), text);
}

}  // namespace

namespace {

// The PoC page tells the age of its readings from the last reply, which repeats are too.
TEST_F(AlarmFeed, EveryReadingReplyIsTimedEvenARepeat) {
  tobjBox& box = device(1);
  // A zero time point stands for no reply yet.
  EXPECT_EQ(box.curvolTime().time_since_epoch().count(), 0);
  MSG_EOC_CURRENT_VOLTAGE_t r;
  r.Port_Current[0] = 5;
  const auto before = std::chrono::system_clock::now();
  box.recvcurvol(r.bytes());  // timed now
  const auto first = box.curvolTime();
  EXPECT_GE(first, before);
  EXPECT_LE(first, std::chrono::system_clock::now());
  // The same block again, received a second later (the net worker times each chunk it reads).
  box.recvcurvol(r.bytes(), first + std::chrono::seconds(1));
  EXPECT_EQ(box.curvolTime(), first + std::chrono::seconds(1));
}

}  // namespace
