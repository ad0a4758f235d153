// The Active Alarms page: order, filter, acknowledgement requests, silence and double-click; the
// alarm states, causes folding their suppressed alarms, and keyboard triage; two sites on one page.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "ScopedTimeZone.h"
#include "tActiveAlarmModel.h"
#include "tActiveAlarmPage.h"
#include "tActiveAlarms.h"
#include "tAlarmRowFilter.h"

namespace {

using namespace std::chrono_literals;

class AlarmPage : public ::testing::Test {
 protected:
  AlarmPage() : alarms([this] { return now; }) {
    page = std::make_unique<tActiveAlarmPage>(alarms);
    page->resize(1000, 400);
    page->show();
  }

  void lamp(uint64_t dev, const std::string& name, int k, bool down) {
    auto& set = down_[dev];
    if (down)
      set.push_back(k);
    else
      std::erase(set, k);
    std::vector<tAlarmCondition> now_;
    for (int x : set)
      now_.push_back({{dev, tAlarmCause::StatusEntry, 4, x}, "POW " + std::to_string(x) + " no signal"});
    alarms.setConditions(dev, tAlarmCause::StatusEntry, {name, "10.0.0." + std::to_string(dev)}, now_);
    // The page follows the alarms at the next turn of the event loop, as in the window.
    QCoreApplication::processEvents();
  }
  std::vector<QString> states() const {
    std::vector<QString> out;
    for (int r = 0; r < page->shownRows(); ++r)
      out.push_back(page->proxy()->index(r, 0).data(tActiveAlarmModel::StateRole).toString());
    return out;
  }
  std::vector<QString> column(int c) const {
    std::vector<QString> out;
    for (int r = 0; r < page->shownRows(); ++r) out.push_back(page->cellText(r, c));
    return out;
  }
  // A double-click as a mouse makes it: press and release, then the second press arrives as a double-click.
  void doubleClick(int row) {
    QTest::mousePress(page->view()->viewport(), Qt::LeftButton, {}, centreOf(row));
    QTest::mouseRelease(page->view()->viewport(), Qt::LeftButton, {}, centreOf(row));
    QTest::mouseDClick(page->view()->viewport(), Qt::LeftButton, {}, centreOf(row));
  }
  QPoint centreOf(int row) const {
    return page->view()->visualRect(page->proxy()->index(row, tActiveAlarmModel::ColCondition)).center();
  }

  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + 480000h;
  tActiveAlarms alarms;
  std::unique_ptr<tActiveAlarmPage> page;
  std::map<uint64_t, std::vector<int>> down_;
};

TEST_F(AlarmPage, NewestFirstWithTickingDurationAndRowsThatLeave) {
  lamp(1, "Rack 1", 1, true);
  now += 5s;
  lamp(2, "Rack 2", 3, true);
  now += 65s;
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice), (std::vector<QString>{"Rack 2", "Rack 1"}));
  EXPECT_EQ(column(tActiveAlarmModel::ColDuration), (std::vector<QString>{"1 min 05 s", "1 min 10 s"}));
  EXPECT_EQ(column(tActiveAlarmModel::ColAddress), (std::vector<QString>{"10.0.0.2", "10.0.0.1"}));
  EXPECT_EQ(column(tActiveAlarmModel::ColCondition),
            (std::vector<QString>{"POW 3 no signal", "POW 1 no signal"}));
  lamp(2, "Rack 2", 3, false);
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice), (std::vector<QString>{"Rack 1"}));
}

TEST_F(AlarmPage, RowsLeavingFromTheMiddleKeepTheOthersIntact) {
  for (int k = 1; k <= 5; ++k) {
    lamp(1, "Rack 1", k, true);
    now += 1s;
  }
  lamp(1, "Rack 1", 2, false);
  lamp(1, "Rack 1", 4, false);
  EXPECT_EQ(column(tActiveAlarmModel::ColCondition),
            (std::vector<QString>{"POW 5 no signal", "POW 3 no signal", "POW 1 no signal"}));
}

TEST_F(AlarmPage, SortsByAnotherColumnAndFilters) {
  lamp(1, "Bravo", 1, true);
  lamp(2, "alpha <b>x</b>", 1, true);
  lamp(3, "Charlie", 2, true);
  page->view()->sortByColumn(tActiveAlarmModel::ColDevice, Qt::AscendingOrder);
  // Texts from outside are shown as they are, never as markup.
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice),
            (std::vector<QString>{"Bravo", "Charlie", "alpha <b>x</b>"}));
  QTest::keyClicks(page->filterBox(), "ALPHA");
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice), (std::vector<QString>{"alpha <b>x</b>"}));
  page->filterBox()->clear();
  QTest::keyClicks(page->filterBox(), "POW 1");
  EXPECT_EQ(page->shownRows(), 2);
}

TEST_F(AlarmPage, DoubleClickNamesTheDevice) {
  lamp(41, "Rack 41", 1, true);
  now += 1s;
  alarms.setServerLink(true, {"", "10.9.9.9"}, "Server Offline");
  // The chassis' alarm is suppressed under the link's: unfolded, it sits below it.
  page->proxy()->setUnfolded(alarms.findKey({0, tAlarmCause::ServerLink, 0, 0})->id, true);
  QSignalSpy spy(page.get(), &tActiveAlarmPage::deviceActivated);
  ASSERT_EQ(page->cellText(1, tActiveAlarmModel::ColDevice).toStdString(), "Rack 41");
  doubleClick(1);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toULongLong(), 41u);
  // The server row has no device to show.
  ASSERT_EQ(page->cellText(0, tActiveAlarmModel::ColDevice).toStdString(), "Server");
  doubleClick(0);
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(AlarmPage, AcknowledgeAsksForTheSelectedRowsOnly) {
  lamp(1, "Rack 1", 1, true);
  lamp(2, "Rack 2", 1, true);
  lamp(3, "Rack 3", 1, true);
  EXPECT_FALSE(page->acknowledgeButton()->isEnabled());
  QSignalSpy spy(page.get(), &tActiveAlarmPage::acknowledgeRequested);
  QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, centreOf(0));
  QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2));
  ASSERT_TRUE(page->acknowledgeButton()->isEnabled());
  page->acknowledgeButton()->click();
  ASSERT_EQ(spy.count(), 1);
  auto ids = spy.at(0).at(0).value<QList<quint64>>();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (QList<quint64>{alarms.findKey({1, tAlarmCause::StatusEntry, 4, 1})->id,
                                 alarms.findKey({3, tAlarmCause::StatusEntry, 4, 1})->id}));
}

TEST_F(AlarmPage, AcknowledgedRowsShowWhoAndWhen) {
  lamp(1, "Rack 1", 1, true);
  const uint64_t id = alarms.rows().front().id;
  const QVariant before = page->proxy()->index(0, 0).data(Qt::BackgroundRole);
  now += 30s;
  alarms.acknowledge({id}, "alice", "truck on site");
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColAckBy), "alice");
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColAckAt), tActiveAlarmModel::timeText(now));
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColComment), "truck on site");
  EXPECT_NE(page->proxy()->index(0, 0).data(Qt::BackgroundRole), before);
}

TEST_F(AlarmPage, AcknowledgeAllAndSilenceAreRequests) {
  QSignalSpy all(page.get(), &tActiveAlarmPage::acknowledgeAllRequested);
  QSignalSpy silence(page.get(), &tActiveAlarmPage::silenceRequested);
  page->acknowledgeAllButton()->click();
  EXPECT_EQ(all.count(), 1);
  auto* fifteen = page->silenceButton()->menu()->findChild<QAction*>("Silence15");
  ASSERT_NE(fifteen, nullptr);
  fifteen->trigger();
  ASSERT_EQ(silence.count(), 1);
  EXPECT_EQ(silence.at(0).at(0).toInt(), 15);
}

// The page's width in the console at 1366 pixels (the tree takes 193 and the gap 2).
constexpr int kConsolePageWidth = 1366 - 193 - 2;

// Every column shown at least as wide as its title needs (the header's own measure, sort arrow
// included), and, when `fit`, all of them within the view's width so none needs scrolling to.
void expectTitlesReadInFull(tActiveAlarmPage& page, const std::string& what, bool fit) {
  QHeaderView* header = page.view()->horizontalHeader();
  int sum = 0;
  for (int c = 0; c < tActiveAlarmModel::ColCount; ++c) {
    if (header->isSectionHidden(c)) continue;
    const int hint = header->sectionSizeHint(c);
    EXPECT_GE(header->sectionSize(c), hint)
        << what << ": \""
        << page.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString()
        << "\" is cut";
    sum += c + 1 < tActiveAlarmModel::ColCount ? header->sectionSize(c) : hint;
  }
  if (fit) {
    EXPECT_LE(sum, page.view()->viewport()->width()) << what << ": the columns do not fit";
  }
}

TEST(AlarmPageColumns, TitlesReadInFullInTheConsolesFontAndFollowAFontChange) {
  tActiveAlarms alarms;
  struct tCase {
    const char* family;
    int points;
    bool fit;  // the console's size: the whole table fits the page
  };
  // The console's font (Calibri, or its metric twin), a wider fallback, and a larger size.
  // Each with one site (no Site column) and with two (the Site column shown).
  tActiveAlarms north;
  const std::vector<tCase> cases = {
      {"Calibri", 9, true}, {"DejaVu Sans", 9, true}, {"DejaVu Sans", 10, false}};
  for (const bool twoSites : {false, true})
    for (const tCase& c : cases) {
      const std::string what = std::string(c.family) + " " + std::to_string(c.points) + " pt" +
                               (twoSites ? ", two sites" : ", one site");
      // As in the window: the page is made first and gets its font when it joins the window.
      auto* page = new tActiveAlarmPage(alarms);
      if (twoSites) page->addSite(north, QStringLiteral("north"));
      EXPECT_EQ(page->view()->isColumnHidden(tActiveAlarmModel::ColSite), !twoSites) << what;
      QWidget window;
      QFont font{QString::fromLatin1(c.family)};
      font.setPointSize(c.points);
      window.setFont(font);
      page->setParent(&window);
      page->resize(kConsolePageWidth, 300);
      window.resize(kConsolePageWidth, 300);
      window.show();
      expectTitlesReadInFull(*page, what + ", joined", c.fit);

      // A font change afterwards is followed too.
      QFont larger = font;
      larger.setPointSize(c.points + 2);
      window.setFont(larger);
      QHeaderView* header = page->view()->horizontalHeader();
      for (int col = 0; col < tActiveAlarmModel::ColCount; ++col) {
        if (header->isSectionHidden(col)) continue;
        EXPECT_GE(header->sectionSize(col), header->sectionSizeHint(col)) << what << " + 2, column " << col;
      }
    }
}

TEST(AlarmPageColumns, UsualTextsFitTheirColumns) {
  tActiveAlarms alarms;
  tActiveAlarmPage page(alarms);
  QFont font{QStringLiteral("Calibri")};
  font.setPointSize(9);
  page.setFont(font);
  page.resize(kConsolePageWidth, 300);
  page.show();
  const QFontMetrics fm(page.view()->font());
  for (int c = 0; c + 1 < tActiveAlarmModel::ColCount; ++c) {
    const QString sample = tActiveAlarmModel::widthSample(c);
    ASSERT_FALSE(sample.isEmpty()) << c;
    if (c == tActiveAlarmModel::ColSite) continue;  // hidden with one site
    EXPECT_GT(page.view()->columnWidth(c), fm.horizontalAdvance(sample)) << sample.toStdString();
  }
  EXPECT_GE(page.view()->columnWidth(tActiveAlarmModel::ColSince),
            fm.horizontalAdvance(tActiveAlarmModel::timeText(std::chrono::system_clock::now())));

  // A second site: the Site column gets room for a usual key, out of the condition's room only, and
  // gives it back when the site leaves.
  const int condition = page.view()->columnWidth(tActiveAlarmModel::ColCondition);
  tActiveAlarms north;
  page.addSite(north, QStringLiteral("north"));
  const int site = page.view()->columnWidth(tActiveAlarmModel::ColSite);
  EXPECT_GT(site, fm.horizontalAdvance(tActiveAlarmModel::widthSample(tActiveAlarmModel::ColSite)));
  EXPECT_EQ(page.view()->columnWidth(tActiveAlarmModel::ColCondition), condition - site);
  for (int c = 0; c + 1 < tActiveAlarmModel::ColCount; ++c) {
    if (c == tActiveAlarmModel::ColCondition || c == tActiveAlarmModel::ColSite) continue;
    EXPECT_GT(page.view()->columnWidth(c), fm.horizontalAdvance(tActiveAlarmModel::widthSample(c))) << c;
  }
  page.removeSite(north);
  EXPECT_EQ(page.view()->columnWidth(tActiveAlarmModel::ColCondition), condition);
}

TEST(AlarmDuration, Texts) {
  EXPECT_EQ(tActiveAlarmModel::durationText(0s), "0 s");
  EXPECT_EQ(tActiveAlarmModel::durationText(59s), "59 s");
  EXPECT_EQ(tActiveAlarmModel::durationText(3599s), "59 min 59 s");
  EXPECT_EQ(tActiveAlarmModel::durationText(3600s + 180s), "1 h 03 min");
  EXPECT_EQ(tActiveAlarmModel::durationText(86400s * 2 + 3600s * 4), "2 d 04 h");
  EXPECT_EQ(tActiveAlarmModel::durationText(-5s), "0 s");
}

// The page formats times itself (fast enough for 65,535 rows); it must read as QDateTime's local time
// does, also around changes of offset, in zones whose offsets or changes fall on half and quarter hours.
TEST(AlarmTimeText, ReadsAsQDateTimeInEveryZone) {
  const tScopedTimeZone restore("UTC");
  const std::vector<std::pair<const char*, int64_t>> cases = {
      {"Europe/Berlin", 1774746000},        // 2026-03-29 01:00 UTC: clocks go forward
      {"Europe/Berlin", 1792890000},        // 2026-10-25 01:00 UTC: clocks go back
      {"Australia/Lord_Howe", 1775313000},  // 2026-04-04 15:00 UTC: half an hour back
      {"Asia/Kathmandu", 1781000000},       // +05:45
      {"America/St_Johns", 1772949600},     // -03:30, 2026-03-08: forward
      {"UTC", 0},
  };
  for (const auto& [zone, around] : cases) {
    tScopedTimeZone::set(zone);
    for (int64_t d = -3600; d <= 3600; d += 277) {
      const auto t = std::chrono::system_clock::time_point{} + std::chrono::seconds(around + d);
      const QString want =
          QDateTime::fromSecsSinceEpoch(around + d).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
      EXPECT_EQ(tActiveAlarmModel::timeText(t), want) << zone << " " << around + d;
    }
  }
}

// A link drop folds every chassis alarm under the link's row; unfolded, they sit right below it in
// either sort order, and fold back from any of them.
TEST_F(AlarmPage, ACauseFoldsWhatItSuppressesAndUnfoldsOnRightAndLeft) {
  lamp(1, "Rack 1", 1, true);
  now += 1s;
  lamp(2, "Rack 2", 2, true);
  now += 1s;
  lamp(3, "Rack 3", 5, true);
  now += 1s;
  alarms.setServerLink(true, {"Server", "127.0.0.1"}, "Server Offline");
  ASSERT_EQ(page->shownRows(), 1);
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColCondition), "Server Offline  [▸ 3 suppressed]");

  page->view()->setFocus();
  page->view()->selectRow(0);
  QTest::keyClick(page->view(), Qt::Key_Right);
  ASSERT_EQ(page->shownRows(), 4);
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice),
            (std::vector<QString>{"Server", "Rack 3", "Rack 2", "Rack 1"}));
  EXPECT_EQ(column(tActiveAlarmModel::ColCondition),
            (std::vector<QString>{"Server Offline  [▾ 3 suppressed]", "POW 5 no signal  [Suppressed]",
                                  "POW 2 no signal  [Suppressed]", "POW 1 no signal  [Suppressed]"}));
  page->view()->sortByColumn(tActiveAlarmModel::ColSince, Qt::AscendingOrder);
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice),
            (std::vector<QString>{"Server", "Rack 1", "Rack 2", "Rack 3"}));

  // A row raised under the cause while it is unfolded joins it; one that clears leaves the count.
  lamp(4, "Rack 4", 1, true);
  lamp(1, "Rack 1", 1, false);
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice),
            (std::vector<QString>{"Server", "Rack 2", "Rack 3", "Rack 4"}));
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColCondition), "Server Offline  [▾ 3 suppressed]");

  page->view()->selectRow(2);
  QTest::keyClick(page->view(), Qt::Key_Left);
  ASSERT_EQ(page->shownRows(), 1);
  EXPECT_EQ(page->view()->currentIndex().row(), 0);
  EXPECT_EQ(page->selectedIds(), (QList<quint64>{alarms.findKey({0, tAlarmCause::ServerLink, 0, 0})->id}));

  // The link back: the conditions still present return as ordinary rows.
  alarms.setServerLink(false, {"Server", "127.0.0.1"}, "Server Offline");
  EXPECT_EQ(page->shownRows(), 3);
  EXPECT_EQ(states(), (std::vector<QString>{"", "", ""}));
}

TEST_F(AlarmPage, KeysShowTheChassisAndAcknowledge) {
  lamp(1, "Rack 1", 1, true);
  now += 1s;
  lamp(2, "Rack 2", 2, true);
  QSignalSpy shown(page.get(), &tActiveAlarmPage::deviceActivated);
  QSignalSpy ack(page.get(), &tActiveAlarmPage::acknowledgeRequested);
  page->view()->setFocus();
  page->view()->selectRow(0);
  QTest::keyClick(page->view(), Qt::Key_Down);
  QTest::keyClick(page->view(), Qt::Key_Return);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0][0].toULongLong(), 1u);
  QTest::keyClick(page->view(), Qt::Key_A);
  ASSERT_EQ(ack.size(), 1);
  EXPECT_EQ(ack[0][0].value<QList<quint64>>(),
            (QList<quint64>{alarms.findKey({1, tAlarmCause::StatusEntry, 4, 1})->id}));
  // With a modifier the keys are the window's, not the list's.
  QTest::keyClick(page->view(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(ack.size(), 1);
}

TEST_F(AlarmPage, StatesReadAfterTheCondition) {
  alarms.setChatterLimits(3, 60s);
  for (int i = 0; i < 3; ++i) {
    lamp(1, "Rack 1", 1, true);
    now += 5s;
    lamp(1, "Rack 1", 1, false);
    now += 5s;
  }
  ASSERT_EQ(page->shownRows(), 1);
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColCondition),
            "POW 1 no signal  [Chattering ×3, clear now]");

  lamp(2, "Rack 2", 1, true);
  const uint64_t id = alarms.findKey({2, tAlarmCause::StatusEntry, 4, 1})->id;
  alarms.acknowledge({id}, "operator", "", std::chrono::hours(8));
  const QString lapses = tActiveAlarmModel::timeText(now + std::chrono::hours(8)).mid(11, 5);
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColCondition),
            "POW 1 no signal  [Ack lapses " + lapses + "]");

  // Eleven alarms within ten minutes make a flood: the first of them is marked, and only it.
  now += 11min;
  for (int k = 1; k <= 11; ++k) {
    lamp(3, "Rack 3", k, true);
    now += 10s;
  }
  page->view()->sortByColumn(tActiveAlarmModel::ColSince, Qt::AscendingOrder);
  const std::vector<QString> s = states();
  ASSERT_EQ(s.size(), 13u);
  EXPECT_EQ(std::count(s.begin(), s.end(), "First"), 1);
  EXPECT_EQ(page->cellText(2, tActiveAlarmModel::ColCondition), "POW 1 no signal  [First]");
}

// Hundreds of rows arriving or leaving in one turn reach the page as one reset; it then holds exactly
// the alarms, folded and sorted as before, and the filter still finds them by any text but the duration.
TEST_F(AlarmPage, ABatchOfRowsArrivesWholeAndTheFilterFindsItsTexts) {
  constexpr int kRacks = 300;
  for (int d = 1; d <= kRacks; ++d)
    alarms.setConditions(d, tAlarmCause::DeviceLost,
                         {"Rack " + std::to_string(d), "10.1.0." + std::to_string(d)},
                         {{{static_cast<uint64_t>(d), tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  ASSERT_EQ(page->shownRows(), kRacks);
  alarms.setServerLink(true, {"Server", "127.0.0.1"}, "Server Offline");
  ASSERT_EQ(page->shownRows(), 1);
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColCondition), "Server Offline  [▸ 300 suppressed]");
  alarms.setServerLink(false, {"Server", "127.0.0.1"}, "Server Offline");
  ASSERT_EQ(page->shownRows(), kRacks);
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColDevice), "Rack 300") << "newest first";

  struct tCase {
    const char* text;
    int rows;
  };
  for (const tCase& c : std::vector<tCase>{
           {"rack 12", 11}, {"10.1.0.299", 1}, {"DEVICE offline", kRacks}, {"0 s", 0}, {"", kRacks}}) {
    page->filterBox()->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(page->shownRows(), c.rows) << c.text;
  }
}

// A chassis in a maintenance window is left off the page, also for what arrives meanwhile; when the
// window ends, what still holds is back.
TEST_F(AlarmPage, AChassisInMaintenanceIsLeftOutUntilItsWindowEnds) {
  lamp(1, "Rack 1", 1, true);
  lamp(2, "Rack 2", 1, true);
  alarms.setMaintenance(1, true);
  QCoreApplication::processEvents();  // row changes are announced once per turn
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice), (std::vector<QString>{"Rack 2"}));
  now += 1s;
  lamp(1, "Rack 1", 2, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice), (std::vector<QString>{"Rack 2"}));
  alarms.setMaintenance(1, false);
  QCoreApplication::processEvents();
  EXPECT_EQ(column(tActiveAlarmModel::ColCondition).size(), 3u);
  EXPECT_EQ(states(), (std::vector<QString>{"", "", ""})) << "back as ordinary rows";
}

// Two sites on one page. Each numbers its alarms from 1, so the same ids meet here: rows are known by
// site and id, and whatever acts on a row acts on its own site's alarm.
class TwoSitePage : public AlarmPage {
 protected:
  TwoSitePage() : north([this] { return now; }) {}
  // The page watches the north site's alarms until told otherwise.
  ~TwoSitePage() override { page->removeSite(north); }
  // The same lamp on the same device number at either site: the same alarm id on both.
  void lampAt(tActiveAlarms& site, uint64_t dev, const std::string& name, int k) {
    site.setConditions(dev, tAlarmCause::StatusEntry, {name, "10.0.0." + std::to_string(dev)},
                       {{{dev, tAlarmCause::StatusEntry, 4, k}, "POW " + std::to_string(k) + " no signal"}});
    QCoreApplication::processEvents();
  }
  uint64_t idAt(tActiveAlarms& site, uint64_t dev, int k) {
    return site.findKey({dev, tAlarmCause::StatusEntry, 4, k})->id;
  }
  // "site|device|condition" of each row shown, sorted.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < page->shownRows(); ++r)
      out.push_back(page->cellText(r, tActiveAlarmModel::ColSite).toStdString() + "|" +
                    page->cellText(r, tActiveAlarmModel::ColDevice).toStdString() + "|" +
                    page->cellText(r, tActiveAlarmModel::ColCondition).toStdString());
    std::sort(out.begin(), out.end());
    return out;
  }
  int rowAt(const QString& site) const {
    for (int r = 0; r < page->shownRows(); ++r)
      if (page->cellText(r, tActiveAlarmModel::ColSite) == site) return r;
    return -1;
  }

  tActiveAlarms north;
};

TEST_F(TwoSitePage, EqualIdsOfTwoSitesAreTwoRowsEachActingOnItsOwnSite) {
  lampAt(alarms, 7, "Rack 7", 1);
  EXPECT_TRUE(page->view()->isColumnHidden(tActiveAlarmModel::ColSite)) << "one site reads as it always did";
  EXPECT_TRUE(page->siteBox()->isHidden());
  lampAt(north, 7, "Rack 7", 1);
  ASSERT_EQ(idAt(alarms, 7, 1), idAt(north, 7, 1)) << "the case needs equal ids";
  page->addSite(north, QStringLiteral("north"));
  EXPECT_FALSE(page->view()->isColumnHidden(tActiveAlarmModel::ColSite));
  EXPECT_FALSE(page->siteBox()->isHidden());
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"main|Rack 7|POW 1 no signal", "north|Rack 7|POW 1 no signal"}));
  // The condition's column is narrower with a Site column: the whole condition is in its tooltip.
  EXPECT_EQ(page->proxy()->index(0, tActiveAlarmModel::ColCondition).data(Qt::ToolTipRole).toString(),
            "POW 1 no signal");

  // A change on one site reaches its own row only.
  north.acknowledge({idAt(north, 7, 1)}, "bob", "north crew");
  QCoreApplication::processEvents();
  EXPECT_EQ(page->cellText(rowAt("north"), tActiveAlarmModel::ColAckBy), "bob");
  EXPECT_EQ(page->cellText(rowAt("main"), tActiveAlarmModel::ColAckBy), "");

  // The selection is told apart by site; Enter names the row's site.
  QSignalSpy ack(page.get(), &tActiveAlarmPage::acknowledgeRequested);
  QSignalSpy firstSite(page.get(), &tActiveAlarmPage::deviceActivated);
  QSignalSpy anySite(page.get(), &tActiveAlarmPage::siteDeviceActivated);
  page->view()->setFocus();
  page->view()->selectRow(rowAt("north"));
  EXPECT_EQ(page->selectedIds(north), (QList<quint64>{idAt(north, 7, 1)}));
  EXPECT_TRUE(page->selectedIds(alarms).isEmpty());
  EXPECT_TRUE(page->selectedIds().isEmpty()) << "the first site's";
  QTest::keyClick(page->view(), Qt::Key_A);
  EXPECT_EQ(ack.size(), 1) << "a selection of another site's rows is still a request";
  QTest::keyClick(page->view(), Qt::Key_Return);
  ASSERT_EQ(anySite.size(), 1);
  EXPECT_EQ(anySite[0][0].toString(), "north");
  EXPECT_EQ(anySite[0][1].toULongLong(), 7u);
  EXPECT_EQ(firstSite.size(), 0) << "a window showing the first site only must not open Rack 7 there";
  page->view()->selectRow(rowAt("main"));
  QTest::keyClick(page->view(), Qt::Key_Return);
  ASSERT_EQ(anySite.size(), 2);
  EXPECT_EQ(anySite[1][0].toString(), "main");
  EXPECT_EQ(firstSite.size(), 1);

  // The site leaves: its rows at once, and the Site column with it.
  lampAt(north, 8, "Rack 8", 2);
  page->removeSite(north);
  EXPECT_EQ(page->shownRows(), 1);
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColAckBy), "");
  EXPECT_TRUE(page->view()->isColumnHidden(tActiveAlarmModel::ColSite));
  EXPECT_TRUE(page->siteBox()->isHidden());
  // What the site says afterwards reaches the page no more.
  lampAt(north, 9, "Rack 9", 3);
  EXPECT_EQ(page->shownRows(), 1);
}

TEST_F(TwoSitePage, FilterTextSiteBoxAndSortFindTheSite) {
  page->addSite(north, QStringLiteral("north"));
  lampAt(alarms, 1, "Rack 1", 1);
  now += 1s;
  lampAt(north, 1, "Rack 1", 1);
  now += 1s;
  lampAt(north, 2, "Rack 2", 1);
  ASSERT_EQ(page->shownRows(), 3);

  QTest::keyClicks(page->filterBox(), "NORTH");
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"north|Rack 1|POW 1 no signal", "north|Rack 2|POW 1 no signal"}));
  page->filterBox()->setText("main");
  EXPECT_EQ(rows(), (std::vector<std::string>{"main|Rack 1|POW 1 no signal"}));
  page->filterBox()->setText("rack 1");
  EXPECT_EQ(page->shownRows(), 2);
  page->filterBox()->clear();

  QComboBox* box = page->siteBox();
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(0), "All sites");
  box->setCurrentIndex(box->findText("north"));
  EXPECT_EQ(page->shownRows(), 2);
  // The choice stays while its site does; another site joining changes nothing shown.
  tActiveAlarms south([this] { return now; });
  lampAt(south, 1, "Rack 1", 1);
  page->addSite(south, QStringLiteral("south"));
  EXPECT_EQ(box->currentText(), "north");
  EXPECT_EQ(page->shownRows(), 2);
  box->setCurrentIndex(0);
  EXPECT_EQ(page->shownRows(), 4);

  page->view()->sortByColumn(tActiveAlarmModel::ColSite, Qt::DescendingOrder);
  EXPECT_EQ(column(tActiveAlarmModel::ColSite), (std::vector<QString>{"south", "north", "north", "main"}));
  box->setCurrentIndex(box->findText("south"));
  page->removeSite(south);
  EXPECT_EQ(box->currentText(), "All sites") << "the site shown left";
  EXPECT_EQ(page->shownRows(), 3);
}

// A cause folds the alarms it suppresses at its own site: the link's row of either site has the same
// id, and unfolding one must not unfold the other.
TEST_F(TwoSitePage, UnfoldingACauseUnfoldsItsOwnSiteOnly) {
  page->addSite(north, QStringLiteral("north"));
  for (tActiveAlarms* site : {&alarms, &north}) {
    lampAt(*site, 1, "Rack 1", 1);
    lampAt(*site, 2, "Rack 2", 1);
    site->setServerLink(true, {"Server", "127.0.0.1"}, "Server Offline");
  }
  ASSERT_EQ(page->shownRows(), 2);
  ASSERT_EQ(alarms.findKey({0, tAlarmCause::ServerLink, 0, 0})->id,
            north.findKey({0, tAlarmCause::ServerLink, 0, 0})->id);
  page->view()->setFocus();
  page->view()->selectRow(rowAt("north"));
  QTest::keyClick(page->view(), Qt::Key_Right);
  EXPECT_EQ(rows(), (std::vector<std::string>{"main|Server|Server Offline  [▸ 2 suppressed]",
                                              "north|Rack 1|POW 1 no signal  [Suppressed]",
                                              "north|Rack 2|POW 1 no signal  [Suppressed]",
                                              "north|Server|Server Offline  [▾ 2 suppressed]"}));
  // The suppressed rows sit right below their own cause, whatever the sort.
  page->view()->sortByColumn(tActiveAlarmModel::ColDevice, Qt::AscendingOrder);
  EXPECT_EQ(column(tActiveAlarmModel::ColSite), (std::vector<QString>{"main", "north", "north", "north"}));
  EXPECT_EQ(column(tActiveAlarmModel::ColDevice),
            (std::vector<QString>{"Server", "Server", "Rack 1", "Rack 2"}));
}

// A batch of hundreds on one site comes as one reset; the other site's rows stay as they were, and a
// site leaving with hundreds of rows takes exactly them.
TEST_F(TwoSitePage, ABatchOnOneSiteLeavesTheOtherIntact) {
  page->addSite(north, QStringLiteral("north"));
  lampAt(alarms, 1, "Rack 1", 1);
  alarms.acknowledge({idAt(alarms, 1, 1)}, "alice", "");
  for (int d = 1; d <= 300; ++d)
    north.setConditions(d, tAlarmCause::DeviceLost, {"Rack " + std::to_string(d), "10.1.0.1"},
                        {{{static_cast<uint64_t>(d), tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  ASSERT_EQ(page->shownRows(), 301);
  page->filterBox()->setText("alice");
  ASSERT_EQ(page->shownRows(), 1);
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColSite), "main");
  page->filterBox()->clear();
  north.setServerLink(true, {"Server", "127.0.0.1"}, "Server Offline");
  EXPECT_EQ(page->shownRows(), 2);
  page->removeSite(north);
  ASSERT_EQ(page->shownRows(), 1);
  EXPECT_EQ(page->cellText(0, tActiveAlarmModel::ColAckBy), "alice");
  EXPECT_EQ(page->model()->rowCount(), 1);
  EXPECT_EQ(page->model()->rowOf(idAt(alarms, 1, 1)), 0);
}

}  // namespace
