// Every status entry of every chassis layout, as the chassis page is drawn: its
// source and sense, the lamp (or link picture) it drives with that lamp's place
// on the picture, and the signal group and sub-index of its events.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <optional>

#include "ChassisLayout.h"
#include "tChassisPanel.h"
#include "tLamp.h"

namespace {

using S = tSource;

struct Expected {
  S source;
  int bit;
  bool onWhenSet;
  int lamp;   // AbLED number, or 0 for a link picture
  int image;  // Image number for a link picture
  int x, y;   // place of the lamp or picture on its page's picture panel
  int group, k;
  std::optional<int> lamp2 = std::nullopt;
};

const Expected kMulti[] = {
    {S::FarEnd, 3, true, 26, 0, 457, 52, 1, 1},   {S::FarEnd, 2, true, 25, 0, 457, 76, 1, 2},
    {S::FarEnd, 1, true, 27, 0, 457, 100, 1, 3},  {S::FarEnd, 0, true, 28, 0, 457, 124, 1, 4},
    {S::P1Link, 0, true, 22, 0, 521, 52, 2, 1},   {S::P2Link, 0, true, 21, 0, 521, 76, 2, 2},
    {S::P3Link, 0, true, 23, 0, 521, 100, 2, 3},  {S::FarEnd, 4, false, 18, 0, 569, 52, 3, 1},
    {S::FarEnd, 5, false, 17, 0, 569, 76, 3, 2},  {S::FarEnd, 6, false, 19, 0, 569, 100, 3, 3},
    {S::FarEnd, 7, false, 20, 0, 569, 124, 3, 4}, {S::Supply, 0, true, 14, 0, 632, 51, 4, 1},
    {S::Supply, 1, true, 13, 0, 632, 75, 4, 2},   {S::Supply, 2, true, 15, 0, 632, 99, 4, 3},
    {S::Supply, 3, true, 16, 0, 632, 123, 4, 4},  {S::Supply, 4, true, 10, 0, 673, 52, 4, 5},
    {S::Supply, 5, true, 9, 0, 673, 76, 4, 6},    {S::Supply, 6, true, 11, 0, 673, 100, 4, 7},
    {S::Supply, 7, true, 12, 0, 673, 124, 4, 8},  {S::Supply, 8, true, 6, 0, 714, 52, 4, 9},
    {S::Supply, 9, true, 5, 0, 714, 76, 4, 10},   {S::Supply, 10, true, 7, 0, 714, 100, 4, 11},
    {S::Supply, 11, true, 8, 0, 714, 124, 4, 12}, {S::Supply, 12, true, 1, 0, 754, 52, 4, 13},
    {S::Supply, 13, true, 2, 0, 754, 76, 4, 14},  {S::Supply, 14, true, 3, 0, 754, 100, 4, 15},
    {S::Supply, 15, true, 4, 0, 754, 124, 4, 16},
};

const Expected kMulti10[] = {
    {S::P1Link, 0, true, 14, 0, 632, 51, 2, 1},   {S::P2Link, 0, true, 13, 0, 632, 75, 2, 2},
    {S::FarEnd, 0, true, 26, 0, 457, 52, 1, 5},   {S::FarEnd, 1, true, 25, 0, 457, 76, 1, 6},
    {S::FarEnd, 2, true, 27, 0, 457, 100, 1, 7},  {S::FarEnd, 3, true, 28, 0, 457, 124, 1, 8},
    {S::FarEnd, 4, true, 22, 0, 521, 52, 1, 9},   {S::FarEnd, 5, true, 21, 0, 521, 76, 1, 10},
    {S::FarEnd, 6, true, 23, 0, 521, 100, 1, 11}, {S::FarEnd, 7, true, 24, 0, 521, 124, 1, 12},
    {S::Supply, 0, true, 10, 0, 673, 52, 4, 1},   {S::Supply, 1, true, 9, 0, 673, 76, 4, 2},
    {S::Supply, 2, true, 11, 0, 673, 100, 4, 3},  {S::Supply, 3, true, 12, 0, 673, 124, 4, 4},
    {S::Supply, 4, true, 6, 0, 714, 52, 4, 5},    {S::Supply, 5, true, 5, 0, 714, 76, 4, 6},
    {S::Supply, 6, true, 7, 0, 714, 100, 4, 7},   {S::Supply, 7, true, 8, 0, 714, 124, 4, 8},
    {S::Supply, 8, true, 1, 0, 754, 52, 4, 9},    {S::Supply, 9, true, 2, 0, 754, 76, 4, 10},
};

const Expected kFour[] = {
    {S::FarEnd, 3, true, 33, 0, 217, 222, 1, 0},     {S::P1Link, 0, true, 58, 0, 131, 199, 5, 0},
    {S::P2Link, 0, true, 30, 0, 217, 157, 5, 1, 38}, {S::FarEnd, 4, false, 34, 0, 324, 221, 3, 0},
    {S::Supply, 0, true, 31, 0, 217, 179, 4, 1},     {S::Supply, 1, true, 36, 0, 324, 178, 4, 2},
    {S::Supply, 2, true, 32, 0, 217, 200, 4, 3},     {S::Supply, 3, true, 35, 0, 324, 201, 4, 4},
};

const Expected kVideo[] = {
    {S::Supply, 11, true, 30, 0, 217, 157, 1, 11}, {S::Supply, 0, true, 31, 0, 217, 179, 1, 0},
    {S::Supply, 1, true, 36, 0, 324, 178, 1, 1},   {S::Supply, 2, true, 32, 0, 217, 200, 1, 2},
    {S::Supply, 3, true, 35, 0, 324, 201, 1, 3},   {S::Supply, 9, true, 33, 0, 217, 222, 1, 9},
    {S::Supply, 8, false, 34, 0, 324, 221, 1, 8},  {S::Supply, 10, true, 37, 0, 324, 157, 1, 10},
    {S::Supply, 12, true, 0, 5, 322, 52, 1, 12},   {S::Supply, 13, true, 0, 3, 252, 52, 1, 13},
    {S::Supply, 14, true, 0, 2, 128, 52, 1, 14},   {S::Supply, 15, true, 0, 1, 60, 52, 1, 15},
};

void checkLayout(tLayout layout, std::span<const Expected> expected) {
  const tChassisPanel panel(QDir(QStringLiteral(".")), nullptr);
  const auto entries = entriesOf(layout);
  const auto lamps = lampsOf(layout);
  ASSERT_EQ(entries.size(), expected.size());
  ASSERT_EQ(lamps.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& x = expected[i];
    const tStatusEntry& e = entries[i];
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(e.source, x.source);
    EXPECT_EQ(e.bit, x.bit);
    EXPECT_EQ(e.onWhenSet, x.onWhenSet);
    EXPECT_EQ(e.group, x.group);
    EXPECT_EQ(e.k, x.k);
    EXPECT_EQ(lamps[i].lamp, x.lamp);
    EXPECT_EQ(lamps[i].image, x.image);
    EXPECT_EQ(lamps[i].lamp2, x.lamp2.value_or(0));
    const QWidget* target = x.lamp != 0 ? static_cast<const QWidget*>(panel.lamp(x.lamp))
                                        : static_cast<const QWidget*>(panel.linkImage(x.image));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->pos(), QPoint(x.x, x.y));
  }
}

TEST(ChassisPanelLayout, SixteenAndEightPort) {
  checkLayout(tLayout::Multi16, kMulti);
  checkLayout(tLayout::Multi8, kMulti);
}

TEST(ChassisPanelLayout, TenPort) {
  checkLayout(tLayout::Multi10, kMulti10);
}

TEST(ChassisPanelLayout, FourPort) {
  checkLayout(tLayout::Four, kFour);
}

TEST(ChassisPanelLayout, Video) {
  checkLayout(tLayout::Video, kVideo);
}

TEST(ChassisPanelLayout, LampsOutsideTheEntryTables) {
  const tChassisPanel panel(QDir(QStringLiteral(".")), nullptr);
  struct {
    int lamp, x, y, size;
  } places[] = {
      {29, 378, 114, 16}, {24, 521, 124, 16}, {37, 324, 157, 16}, {38, 93, 206, 24}, {58, 131, 199, 32},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.lamp);
    ASSERT_NE(panel.lamp(p.lamp), nullptr);
    EXPECT_EQ(panel.lamp(p.lamp)->pos(), QPoint(p.x, p.y));
    EXPECT_EQ(panel.lamp(p.lamp)->width(), p.size);
  }
  for (int n = 1; n <= 38; ++n) EXPECT_NE(panel.lamp(n), nullptr) << "AbLED" << n;
  for (int n : {1, 2, 3, 5}) {
    ASSERT_NE(panel.linkImage(n), nullptr);
    EXPECT_EQ(panel.linkImage(n)->size(), QSize(62, 51));
  }
}

}  // namespace
