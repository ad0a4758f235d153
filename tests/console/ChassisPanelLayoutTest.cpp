// Every status entry of every chassis layout, as the chassis page is drawn: its
// source and sense, the lamp (or link picture) it drives, and the signal group
// and sub-index of its events. Where the lamps sit is checked by what must hold
// of any placing: each lies on its page's front-panel picture, none covers another.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <algorithm>
#include <optional>
#include <vector>

#include "ChassisLayout.h"
#include "tChassisPanel.h"
#include "WireRecords.h"
#include "tLamp.h"

namespace {

using S = tSource;

// One row per status entry, in table order: where its state is read (source and bit), whether a
// set bit means on, the lamp or link picture it drives, its event group and sub-index, and an
// optional second lamp that must also exist.
struct Expected {
  S source;
  int bit;
  bool onWhenSet;
  int lamp;   // AbLED number, or 0 for a link picture
  int image;  // Image number for a link picture
  int group, k;
  std::optional<int> lamp2 = std::nullopt;
};

// Used for both the sixteen- and eight-port chassis. Far-end bits 0-3 are on when set and bits 4-7
// on when clear. Supply bits go to lamps in runs of four that do not ascend: bit 4 drives lamp 10.
const Expected kMulti[] = {
    {S::FarEnd, 3, true, 26, 0, 1, 1},  {S::FarEnd, 2, true, 25, 0, 1, 2},
    {S::FarEnd, 1, true, 27, 0, 1, 3},  {S::FarEnd, 0, true, 28, 0, 1, 4},
    {S::P1Link, 0, true, 22, 0, 2, 1},  {S::P2Link, 0, true, 21, 0, 2, 2},
    {S::P3Link, 0, true, 23, 0, 2, 3},  {S::FarEnd, 4, false, 18, 0, 3, 1},
    {S::FarEnd, 5, false, 17, 0, 3, 2}, {S::FarEnd, 6, false, 19, 0, 3, 3},
    {S::FarEnd, 7, false, 20, 0, 3, 4}, {S::Supply, 0, true, 14, 0, 4, 1},
    {S::Supply, 1, true, 13, 0, 4, 2},  {S::Supply, 2, true, 15, 0, 4, 3},
    {S::Supply, 3, true, 16, 0, 4, 4},  {S::Supply, 4, true, 10, 0, 4, 5},
    {S::Supply, 5, true, 9, 0, 4, 6},   {S::Supply, 6, true, 11, 0, 4, 7},
    {S::Supply, 7, true, 12, 0, 4, 8},  {S::Supply, 8, true, 6, 0, 4, 9},
    {S::Supply, 9, true, 5, 0, 4, 10},  {S::Supply, 10, true, 7, 0, 4, 11},
    {S::Supply, 11, true, 8, 0, 4, 12}, {S::Supply, 12, true, 1, 0, 4, 13},
    {S::Supply, 13, true, 2, 0, 4, 14}, {S::Supply, 14, true, 3, 0, 4, 15},
    {S::Supply, 15, true, 4, 0, 4, 16},
};

// Only two link entries. The far-end bits are all on when set, with sub-indices 5 to 12, unlike
// the 1 to 4 of the sixteen-port table.
const Expected kMulti10[] = {
    {S::P1Link, 0, true, 14, 0, 2, 1},  {S::P2Link, 0, true, 13, 0, 2, 2},
    {S::FarEnd, 0, true, 26, 0, 1, 5},  {S::FarEnd, 1, true, 25, 0, 1, 6},
    {S::FarEnd, 2, true, 27, 0, 1, 7},  {S::FarEnd, 3, true, 28, 0, 1, 8},
    {S::FarEnd, 4, true, 22, 0, 1, 9},  {S::FarEnd, 5, true, 21, 0, 1, 10},
    {S::FarEnd, 6, true, 23, 0, 1, 11}, {S::FarEnd, 7, true, 24, 0, 1, 12},
    {S::Supply, 0, true, 10, 0, 4, 1},  {S::Supply, 1, true, 9, 0, 4, 2},
    {S::Supply, 2, true, 11, 0, 4, 3},  {S::Supply, 3, true, 12, 0, 4, 4},
    {S::Supply, 4, true, 6, 0, 4, 5},   {S::Supply, 5, true, 5, 0, 4, 6},
    {S::Supply, 6, true, 7, 0, 4, 7},   {S::Supply, 7, true, 8, 0, 4, 8},
    {S::Supply, 8, true, 1, 0, 4, 9},   {S::Supply, 9, true, 2, 0, 4, 10},
};

// Link entries use group 5 with sub-indices from 0, and the P2 link entry also drives lamp 38.
const Expected kFour[] = {
    {S::FarEnd, 3, true, 33, 0, 1, 0},     {S::P1Link, 0, true, 58, 0, 5, 0},
    {S::P2Link, 0, true, 30, 0, 5, 1, 38}, {S::FarEnd, 4, false, 34, 0, 3, 0},
    {S::Supply, 0, true, 31, 0, 4, 1},     {S::Supply, 1, true, 36, 0, 4, 2},
    {S::Supply, 2, true, 32, 0, 4, 3},     {S::Supply, 3, true, 35, 0, 4, 4},
};

// Every entry is a supply bit in group 1 whose sub-index equals the bit. Bit 8 alone is on while
// clear, and bits 12-15 drive link pictures 5, 3, 2 and 1 instead of lamps.
const Expected kVideo[] = {
    {S::Supply, 11, true, 30, 0, 1, 11}, {S::Supply, 0, true, 31, 0, 1, 0},
    {S::Supply, 1, true, 36, 0, 1, 1},   {S::Supply, 2, true, 32, 0, 1, 2},
    {S::Supply, 3, true, 35, 0, 1, 3},   {S::Supply, 9, true, 33, 0, 1, 9},
    {S::Supply, 8, false, 34, 0, 1, 8},  {S::Supply, 10, true, 37, 0, 1, 10},
    {S::Supply, 12, true, 0, 5, 1, 12},  {S::Supply, 13, true, 0, 3, 1, 13},
    {S::Supply, 14, true, 0, 2, 1, 14},  {S::Supply, 15, true, 0, 1, 1, 15},
};

// The front-panel picture a lamp or link picture is placed on (a sibling named imgPort16 or imgPort4).
const QLabel* pictureUnder(const QWidget& w) {
  // Only direct children of the widget's own parent are searched, so the picture must be a
  // sibling; imgPort16 is tried first.
  for (const char* name : {"imgPort16", "imgPort4"})
    if (const auto* picture =
            w.parentWidget()->findChild<QLabel*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
      return picture;
  // With no picture found, the caller's ASSERT fails for that widget.
  return nullptr;
}

// Each widget lies wholly on its picture, and no two of them overlap.
void checkPlacing(const std::vector<const QWidget*>& shown) {
  for (size_t i = 0; i < shown.size(); ++i) {
    const QWidget& w = *shown[i];
    SCOPED_TRACE(w.objectName().toStdString());
    const QLabel* picture = pictureUnder(w);
    ASSERT_NE(picture, nullptr);
    // The widget and its picture share a parent, so both geometries are in the same coordinates.
    EXPECT_TRUE(picture->geometry().contains(w.geometry())) << "outside its picture";
    for (size_t j = i + 1; j < shown.size(); ++j) {
      // Only siblings are compared, since widgets under different parents have geometries in
      // different frames.
      if (shown[j]->parentWidget() != w.parentWidget()) continue;
      EXPECT_FALSE(w.geometry().intersects(shown[j]->geometry()))
          << "covers " << shown[j]->objectName().toStdString();
    }
  }
}

// Checks the layout's entry and lamp tables against the expected rows one by one, then collects
// each lamp or picture the rows point to and checks their placing.
void checkLayout(tLayout layout, std::span<const Expected> expected) {
  // The panel is built on the working directory; only widget lookup and geometry are used here,
  // not images.
  const tChassisPanel panel(QDir(QStringLiteral(".")), nullptr);
  const auto entries = entriesOf(layout);
  const auto lamps = lampsOf(layout);
  ASSERT_EQ(entries.size(), expected.size());
  ASSERT_EQ(lamps.size(), expected.size());
  std::vector<const QWidget*> shown;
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
    // A row without a second lamp expects lamp2 to be 0.
    EXPECT_EQ(lamps[i].lamp2, x.lamp2.value_or(0));
    const QWidget* target = x.lamp != 0 ? static_cast<const QWidget*>(panel.lamp(x.lamp))
                                        : static_cast<const QWidget*>(panel.linkImage(x.image));
    ASSERT_NE(target, nullptr);
    // A widget named by several entries is added once; otherwise it would be compared with itself
    // and reported as covering itself.
    if (std::find(shown.begin(), shown.end(), target) == shown.end()) shown.push_back(target);
    if (x.lamp2) {
      ASSERT_NE(panel.lamp(*x.lamp2), nullptr);
      shown.push_back(panel.lamp(*x.lamp2));
    }
  }
  checkPlacing(shown);
}

TEST(ChassisPanelLayout, SixteenAndEightPort) {
  checkLayout(tLayout::Multi16, kMulti);
  // The eight-port chassis reads the sixteen-port table, so the same expectations hold.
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
    int lamp, size;
  } lamps[] = {{29, 16}, {24, 16}, {37, 16}, {38, 24}, {58, 32}};
  std::vector<const QWidget*> shown;
  for (const auto& l : lamps) {
    SCOPED_TRACE(l.lamp);
    ASSERT_NE(panel.lamp(l.lamp), nullptr);
    // Widths differ: 16 for the small lamps, 24 for lamp 38 and 32 for lamp 58.
    EXPECT_EQ(panel.lamp(l.lamp)->width(), l.size);
    shown.push_back(panel.lamp(l.lamp));
  }
  checkPlacing(shown);
  // Every number from 1 to 38 has a lamp widget, whether or not an entry names it.
  for (int n = 1; n <= 38; ++n) EXPECT_NE(panel.lamp(n), nullptr) << "AbLED" << n;
  // These are the four link pictures the video table names; each must have the fixed 62 by 51
  // size.
  for (int n : {1, 2, 3, 5}) {
    ASSERT_NE(panel.linkImage(n), nullptr);
    EXPECT_EQ(panel.linkImage(n)->size(), QSize(62, 51));
  }
}

// Counts the paint events of the widgets it watches.
class tPaintCounter : public QObject {
 public:
  // The filter only counts, and eventFilter returns false, so the watched widget still paints.
  void watch(QWidget* w) { w->installEventFilter(this); }
  // A widget not painted since the last reset counts 0.
  int of(const QWidget* w) const {
    const auto it = fpaints.find(w);
    return it == fpaints.end() ? 0 : it->second;
  }
  void reset() { fpaints.clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++fpaints[watched];
    return false;
  }

 private:
  // Keyed by object pointer; reset() is the only way counts are cleared.
  std::map<const QObject*, int> fpaints;
};

// A status that changes nothing on the page repaints none of its pictures (each repaint of a
// picture repaints every lamp on it too); another picture, or a link going down, still shows.
TEST(ChassisPanelPictures, RedrawnOnlyWhenTheyChange) {
  // The pictures are real files in a temporary res folder, so the panel can load them and hold a
  // pixmap.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("res")));
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(Qt::darkBlue);
  // All four files hold the same dark blue 16 by 8 image, so any repaint seen below comes from a
  // different picture path or link state, not from different pixels.
  for (const char* name : {"res/EOC16.jpg", "res/EOC8.jpg", "res/VEC4.jpg", "res/linkon.jpg"})
    ASSERT_TRUE(image.save(QDir(dir.path()).filePath(QString::fromLatin1(name)), "JPG")) << name;

  tChassisPanel panel(QDir(dir.path()), nullptr);
  // The panel is shown and exposed so that paint events happen and can be counted.
  panel.resize(926, 420);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  auto* multi = panel.findChild<QLabel*>(QStringLiteral("imgPort16"));
  auto* four = panel.findChild<QLabel*>(QStringLiteral("imgPort4"));
  ASSERT_NE(multi, nullptr);
  ASSERT_NE(four, nullptr);
  tPaintCounter paints;
  for (QWidget* w : {static_cast<QWidget*>(multi), static_cast<QWidget*>(four),
                     static_cast<QWidget*>(panel.linkImage(2))})
    paints.watch(w);
  // Each draw starts the counts at zero and runs the event loop, so the repaints it caused are
  // counted before the checks.
  const auto drawn = [&](int porttype, const MSG_EOC_STATUS_t& status) {
    paints.reset();
    panel.paintLayout(porttype, status, true);
    QCoreApplication::processEvents();
  };

  MSG_EOC_STATUS_t status;
  drawn(1, status);
  ASSERT_FALSE(multi->pixmap().isNull());
  // cacheKey identifies the pixmap object; the same key after the second identical draw shows that
  // no new pixmap was set.
  const qint64 shown = multi->pixmap().cacheKey();
  drawn(1, status);
  EXPECT_EQ(paints.of(multi), 0);
  EXPECT_EQ(multi->pixmap().cacheKey(), shown);

  drawn(2, status);
  // Port type 2 switches the picture to EOC8.jpg. Its pixels are the same as EOC16.jpg's, yet the
  // change of file alone must repaint it.
  EXPECT_EQ(panel.multiPicture(), QStringLiteral("res/EOC8.jpg"));
  EXPECT_GT(paints.of(multi), 0);
  EXPECT_NE(multi->pixmap().cacheKey(), shown);

  // In the video table, supply bit 14 drives link picture 2.
  status.PoC_SupplyStatus = 1u << 14;  // link 2 of the video chassis up
  drawn(7, status);
  EXPECT_GT(paints.of(four), 0);
  ASSERT_TRUE(panel.linkImageOn(2));
  EXPECT_FALSE(panel.linkImage(2)->pixmap().isNull());
  // Drawing the same status again must repaint neither the picture nor the link picture on it.
  drawn(7, status);
  EXPECT_EQ(paints.of(four), 0);
  EXPECT_EQ(paints.of(panel.linkImage(2)), 0);

  // With the bit cleared, the link picture loses its pixmap, and that change must repaint it.
  status.PoC_SupplyStatus = 0;
  drawn(7, status);
  EXPECT_FALSE(panel.linkImageOn(2));
  EXPECT_TRUE(panel.linkImage(2)->pixmap().isNull());
  EXPECT_GT(paints.of(panel.linkImage(2)), 0);
}

}  // namespace
