// The status-entry tables: coverage of lamps, senses and change detection.
#include <gtest/gtest.h>

#include <set>

#include "ChassisLayout.h"
#include "EventKinds.h"

namespace {

TEST(ChassisLayout, PortTypesSelectLayoutPictureAndEventKind) {
  struct {
    int porttype;
    tLayout layout;
    const char* picture;
    uint8_t event;
  } cases[] = {
      {1, tLayout::Multi16, "res/EOC16.jpg", entEoc}, {2, tLayout::Multi8, "res/EOC8.jpg", entEoc},
      {3, tLayout::Four, "res/EOC4.jpg", entEoc},     {4, tLayout::Multi16, "res/EOU16.jpg", entEou},
      {5, tLayout::Multi8, "res/EOU8.jpg", entEou},   {6, tLayout::Four, "res/EOU4.jpg", entEou},
      {7, tLayout::Video, "res/VEC4.jpg", entvec},    {8, tLayout::Multi10, "res/EOU10.jpg", entEou},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layoutOf(c.porttype), c.layout) << c.porttype;
    EXPECT_EQ(pictureOf(c.porttype).toStdString(), c.picture) << c.porttype;
    EXPECT_EQ(statusEventOf(c.porttype), c.event) << c.porttype;
  }
}

TEST(ChassisLayout, EveryTableDrivesDistinctLampsAndSubIndices) {
  for (tLayout l : {tLayout::Multi16, tLayout::Multi10, tLayout::Four, tLayout::Video}) {
    std::set<int> lamps;
    std::set<std::pair<int, int>> events;
    const auto entries = entriesOf(l);
    ASSERT_EQ(lampsOf(l).size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const tStatusEntry& e = entries[i];
      const tEntryLamp& lamp = lampsOf(l)[i];
      const int target = lamp.image != 0 ? 100 + lamp.image : lamp.lamp;
      EXPECT_TRUE(lamps.insert(target).second) << "lamp used twice: " << target;
      EXPECT_TRUE(events.insert({e.group, e.k}).second) << "event used twice: " << e.group << "/" << e.k;
    }
  }
  EXPECT_EQ(entriesOf(tLayout::Multi16).size(), 27u);
  EXPECT_EQ(entriesOf(tLayout::Multi10).size(), 20u);
  EXPECT_EQ(entriesOf(tLayout::Four).size(), 8u);
  EXPECT_EQ(entriesOf(tLayout::Video).size(), 12u);
  // Coax links 9 and 10 of the 10-port chassis have no source: their lamps are in no entry.
  for (const tEntryLamp& e : lampsOf(tLayout::Multi10)) {
    EXPECT_NE(e.lamp, 18);
    EXPECT_NE(e.lamp, 17);
  }
}

// The eight-port chassis reads the sixteen-port table; the entries of ports it does not have (their
// lamps hidden) raise no alarm, every other entry of every layout does.
TEST(ChassisLayout, OnlyEntriesTheChassisHasAreAlarms) {
  const std::set<int> hidden = {1, 2, 3, 4, 5, 6, 7, 8, 19, 20, 27, 28};
  const auto multi8 = entriesOf(tLayout::Multi8);
  const auto multi16 = entriesOf(tLayout::Multi16);
  ASSERT_EQ(multi8.size(), multi16.size());
  for (size_t i = 0; i < multi8.size(); ++i) {
    const int lamp = lampsOf(tLayout::Multi8)[i].lamp;
    EXPECT_EQ(multi8[i].alarm, hidden.count(lamp) == 0) << "lamp " << lamp;
    EXPECT_EQ(multi8[i].group, multi16[i].group);
    EXPECT_EQ(multi8[i].k, multi16[i].k);
    EXPECT_EQ(multi8[i].bit, multi16[i].bit);
  }
  for (tLayout l : {tLayout::Multi16, tLayout::Multi10, tLayout::Four, tLayout::Video})
    for (const tStatusEntry& e : entriesOf(l)) EXPECT_TRUE(e.alarm) << e.group << "/" << e.k;
}

TEST(ChassisLayout, SensesAndChanges) {
  MSG_EOC_STATUS_t s;
  const auto entries = entriesOf(tLayout::Multi16);
  const tStatusEntry& imax1 = entries[7];  // far-end bit 4, on while clear
  ASSERT_EQ(lampsOf(tLayout::Multi16)[7].lamp, 18);
  EXPECT_TRUE(entryOn(s, imax1));
  s.FarEnd_EoC_Present = 0x10;
  EXPECT_FALSE(entryOn(s, imax1));

  const tStatusEntry& p1 = entries[4];
  ASSERT_EQ(p1.source, tSource::P1Link);
  MSG_EOC_STATUS_t up = s, up2 = s;
  up.P1.link = 1;
  up2.P1.link = 2;
  EXPECT_TRUE(entryChanged(s, up, p1));
  EXPECT_TRUE(entryOn(up2, p1));
  // A link byte moving between two "up" values is not a change of the link.
  EXPECT_FALSE(entryChanged(up, up2, p1));

  const tStatusEntry& poc5 = entries[15];
  ASSERT_EQ(lampsOf(tLayout::Multi16)[15].lamp, 10);
  ASSERT_EQ(poc5.k, 5);
  MSG_EOC_STATUS_t a, b;
  a.PoC_SupplyStatus = 0xFFFF;
  b.PoC_SupplyStatus = 0xFFEF;
  EXPECT_TRUE(entryChanged(a, b, poc5));
  EXPECT_FALSE(entryChanged(a, b, entries[14]));
}

}  // namespace
