// The Active Alarms page with shelved alarms: the ordinary view leaves them out, the shelved view
// shows only them with their countdown, and the buttons and keys ask to shelve and unshelve.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "tActiveAlarmModel.h"
#include "tActiveAlarmPage.h"
#include "tActiveAlarms.h"
#include "tAlarmRowFilter.h"

namespace {

using namespace std::chrono_literals;

class ShelfPage : public ::testing::Test {
 protected:
  ShelfPage() : alarms([this] { return now; }) {
    page = std::make_unique<tActiveAlarmPage>(alarms);
    page->resize(1000, 400);
    page->show();
  }
  // One lamp down on each of the devices, raised a second apart.
  void lamps(std::initializer_list<uint64_t> devices) {
    for (uint64_t dev : devices) {
      alarms.setConditions(dev, tAlarmCause::StatusEntry, {"Rack " + std::to_string(dev), "10.0.0.1"},
                           {{{dev, tAlarmCause::StatusEntry, 4, 1}, "POW 1 no signal"}});
      now += 1s;
    }
    settle();
  }
  // The page follows the alarms at the next turn of the event loop, as in the window.
  void settle() { QCoreApplication::processEvents(); }
  uint64_t idOf(uint64_t dev) const { return alarms.findKey({dev, tAlarmCause::StatusEntry, 4, 1})->id; }
  std::vector<QString> conditions() const {
    std::vector<QString> out;
    for (int r = 0; r < page->shownRows(); ++r)
      out.push_back(page->cellText(r, tActiveAlarmModel::ColDevice) + " " +
                    page->cellText(r, tActiveAlarmModel::ColCondition));
    return out;
  }
  QString viewButton() const {
    page->model()->flushChanges();
    return page->shelvedViewButton()->text();
  }

  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + 480000h;
  tActiveAlarms alarms;
  std::unique_ptr<tActiveAlarmPage> page;
};

TEST_F(ShelfPage, ShelvedAlarmsHaveAViewOfTheirOwnWithTheirCountdown) {
  lamps({1, 2, 3});
  EXPECT_EQ(viewButton(), "Shelved (0)");
  alarms.shelve({idOf(2)}, "op", "works", now + 1h + 12min);
  alarms.shelve({idOf(3)}, "op", "works", std::nullopt);
  EXPECT_EQ(conditions(), (std::vector<QString>{"Rack 1 POW 1 no signal"}));
  EXPECT_EQ(viewButton(), "Shelved (2)");
  EXPECT_TRUE(page->unshelveButton()->isHidden());

  page->shelvedViewButton()->click();
  EXPECT_TRUE(page->shelvedViewButton()->isChecked());
  EXPECT_FALSE(page->unshelveButton()->isHidden());
  EXPECT_EQ(conditions(), (std::vector<QString>{"Rack 3 POW 1 no signal  [Shelved until clear]",
                                                "Rack 2 POW 1 no signal  [Shelved 1 h 12 min left]"}));
  // The filter text applies in the shelved view too.
  QTest::keyClicks(page->filterBox(), "Rack 2");
  EXPECT_EQ(page->shownRows(), 1);
  page->filterBox()->clear();
  now += 40min;
  EXPECT_EQ(page->cellText(1, tActiveAlarmModel::ColCondition),
            "POW 1 no signal  [Shelved 32 min 00 s left]");

  // Unshelved, an alarm leaves this view for the ordinary one.
  alarms.unshelve({idOf(3)});
  EXPECT_EQ(conditions(), (std::vector<QString>{"Rack 2 POW 1 no signal  [Shelved 32 min 00 s left]"}));
  EXPECT_EQ(viewButton(), "Shelved (1)");
  page->shelvedViewButton()->click();
  EXPECT_TRUE(page->unshelveButton()->isHidden());
  EXPECT_EQ(conditions(), (std::vector<QString>{"Rack 3 POW 1 no signal", "Rack 1 POW 1 no signal"}));
}

// S shelves the selection in either view, U unshelves it in the shelved view only; the buttons ask
// for the selection and are off without one.
TEST_F(ShelfPage, KeysAndButtonsAskForTheSelection) {
  lamps({1, 2});
  QSignalSpy shelve(page.get(), &tActiveAlarmPage::shelveRequested);
  QSignalSpy unshelve(page.get(), &tActiveAlarmPage::unshelveRequested);
  EXPECT_FALSE(page->shelveButton()->isEnabled());
  page->view()->setFocus();
  QTest::keyClick(page->view(), Qt::Key_S);
  EXPECT_EQ(shelve.size(), 0) << "nothing selected";
  page->view()->selectRow(1);  // newest first: Rack 1
  QTest::keyClick(page->view(), Qt::Key_S);
  ASSERT_EQ(shelve.size(), 1);
  EXPECT_EQ(shelve[0][0].value<QList<quint64>>(), (QList<quint64>{idOf(1)}));
  QTest::keyClick(page->view(), Qt::Key_U);
  EXPECT_EQ(unshelve.size(), 0) << "the ordinary view has nothing to unshelve";
  QTest::keyClick(page->view(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(shelve.size(), 1) << "with a modifier the key is the window's";
  ASSERT_TRUE(page->shelveButton()->isEnabled());
  page->shelveButton()->click();
  EXPECT_EQ(shelve.size(), 2);

  alarms.shelve({idOf(1)}, "op", "works", now + 1h);
  settle();
  page->showShelved(true);
  EXPECT_FALSE(page->unshelveButton()->isEnabled()) << "switching views clears the selection";
  page->view()->setFocus();
  page->view()->selectRow(0);
  QTest::keyClick(page->view(), Qt::Key_U);
  ASSERT_EQ(unshelve.size(), 1);
  EXPECT_EQ(unshelve[0][0].value<QList<quint64>>(), (QList<quint64>{idOf(1)}));
  page->unshelveButton()->click();
  EXPECT_EQ(unshelve.size(), 2);
}

// A shelved row does not ask for attention: it keeps the list's colours, as an acknowledged one.
TEST_F(ShelfPage, ShelvedRowsDoNotStandOut) {
  lamps({1});
  const QVariant unacknowledged = page->proxy()->index(0, 0).data(Qt::BackgroundRole);
  ASSERT_TRUE(unacknowledged.isValid());
  alarms.shelve({idOf(1)}, "op", "works", now + 1h);
  settle();
  page->showShelved(true);
  ASSERT_EQ(page->shownRows(), 1);
  EXPECT_FALSE(page->proxy()->index(0, 0).data(Qt::BackgroundRole).isValid());
  EXPECT_TRUE(page->proxy()->index(0, 0).data(tActiveAlarmModel::ShelvedRole).toBool());
}

// With two sites the count and the shelved view cover both, each row under its own site.
TEST_F(ShelfPage, TheShelvedViewCoversEverySite) {
  tActiveAlarms north([this] { return now; });
  page->addSite(north, QStringLiteral("north"));
  lamps({1, 2});
  north.setConditions(1, tAlarmCause::StatusEntry, {"Rack 1", "10.0.0.1"},
                      {{{1, tAlarmCause::StatusEntry, 4, 1}, "POW 1 no signal"}});
  settle();
  const uint64_t northId = north.findKey({1, tAlarmCause::StatusEntry, 4, 1})->id;
  ASSERT_EQ(northId, idOf(1));
  north.shelve({northId}, "op", "works", now + 1h);
  settle();
  EXPECT_EQ(viewButton(), "Shelved (1)");
  EXPECT_EQ(page->shownRows(), 2) << "the first site's Rack 1 is not shelved";
  alarms.shelve({idOf(2)}, "op", "works", now + 1h);
  settle();
  EXPECT_EQ(viewButton(), "Shelved (2)");
  page->showShelved(true);
  std::vector<QString> shown;
  for (int r = 0; r < page->shownRows(); ++r)
    shown.push_back(page->cellText(r, tActiveAlarmModel::ColSite) + " " +
                    page->cellText(r, tActiveAlarmModel::ColDevice));
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<QString>{"main Rack 2", "north Rack 1"}));
  page->removeSite(north);
  EXPECT_EQ(viewButton(), "Shelved (1)");
}

}  // namespace
