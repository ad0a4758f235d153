// Shelving in the main window: the reason box, rights, the shelved view, the status-bar warning
// before a shelve ends, the audit rows of shelve, unshelve and expiry, and shelves across a restart.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "ConsoleFixture.h"
#include "DialogRunner.h"
#include "TfrmShelve.h"
#include "tActiveAlarmModel.h"
#include "tActiveAlarmPage.h"
#include "tAlarmControl.h"
#include "tAlarmSound.h"
#include "tClientDb.h"
#include "tMonitor.h"

namespace {

class ConsoleShelve : public ConsoleTest {
 protected:
  tActiveAlarmPage* page() { return main->alarmPage(); }
  tAlarmControl& control() { return main->monitor().alarms(); }
  // "device|condition cell" of the rows the page shows, sorted.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (int r = 0; r < page()->shownRows(); ++r)
      out.push_back(page()->cellText(r, tActiveAlarmModel::ColDevice).toStdString() + "|" +
                    page()->cellText(r, tActiveAlarmModel::ColCondition).toStdString());
    std::sort(out.begin(), out.end());
    return out;
  }
  int rowOf(const std::string& device) {
    for (int r = 0; r < page()->shownRows(); ++r)
      if (page()->cellText(r, tActiveAlarmModel::ColDevice).toStdString() == device) return r;
    return -1;
  }
  int64_t storedShelves() {
    return app->db().query("SELECT count(*) AS n FROM AlarmShelf").fieldAsInteger("n");
  }
  // The reason box answers with `reason` and `time` ("1 hour", "Until it clears"), or is cancelled
  // when `reason` is empty.
  void answerShelve(const QString& reason, const QString& time) {
    setDialogHook([this, reason, time](QDialog& d) {
      dialogs.emplace_back(d.metaObject()->className());
      auto* box = qobject_cast<TfrmShelve*>(&d);
      if (box == nullptr || reason.isEmpty()) return int(QDialog::Rejected);
      box->reasonEdit()->setText(reason);
      box->timeBox()->setCurrentIndex(box->timeBox()->findText(time));
      return int(QDialog::Accepted);
    });
  }
  void pressOnList(Qt::Key key) {
    page()->view()->setFocus();
    QTest::keyClick(page()->view(), key);
    pump();
  }
  // Moves the alarm clock on and lets the window's once-a-second check run.
  void advance(std::chrono::seconds by) {
    now += by;
    QSignalSpy polls(control().pollTimer(), &QTimer::timeout);
    ASSERT_TRUE(polls.wait(5000)) << "the window's alarm check did not run";
    pump();
  }
  void useClock() {
    control().setClock([this] { return now; });
  }
  QString statusText(int panel) { return main->statusPanel(panel); }

  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// Shelved for an hour: silent, out of the list and the count, audited and stored; the status bar
// warns five minutes before the end, and at the end the alarm is back, sounding, and the end audited.
TEST_F(ConsoleShelve, TimedShelveIsAuditedWarnsAndEnds) {
  openConsole();
  useClock();
  loadDevices({4, 4});
  sendStatus(1, supplyDown(0));
  sendStatus(2, supplyDown(1));
  ASSERT_TRUE(app->sound().playing());
  page()->view()->selectRow(rowOf("dev1"));
  answerShelve("fibre works", "1 hour");
  pressOnList(Qt::Key_S);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"TfrmShelve"}));
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev2|POW 2 no signal"}));
  EXPECT_EQ(statusText(1), "Alarms: 1 / 2");
  EXPECT_EQ(page()->shelvedViewButton()->text(), "Shelved (1)");
  const std::string until = tActiveAlarmModel::timeText(now + std::chrono::hours(1)).toStdString();
  EXPECT_EQ(audit("Shelve"), (std::vector<tAuditLine>{{"admin", "Shelve", "dev1 (192.168.1.1)",
                                                       "reason: fibre works; until " + until +
                                                           "; dev1 (192.168.1.1): POW 1 no signal"}}));
  EXPECT_EQ(storedShelves(), 1);

  // dev2 is acknowledged: nothing calls for the sound any more.
  page()->view()->selectRow(rowOf("dev2"));
  control().acknowledge(page()->selectedIds(), {});
  pump();
  EXPECT_FALSE(app->sound().playing());

  page()->shelvedViewButton()->click();
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev1|POW 1 no signal  [Shelved 1 h 00 min left]"}));
  advance(std::chrono::minutes(55) + std::chrono::seconds(30));
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev1|POW 1 no signal  [Shelved 4 min 30 s left]"}));
  EXPECT_EQ(statusText(5), "shelve of dev1 ends in 5 min");
  advance(std::chrono::seconds(90));
  EXPECT_EQ(statusText(5), "shelve of dev1 ends in 3 min");
  EXPECT_TRUE(audit("Shelve expired").empty());

  advance(std::chrono::minutes(3));
  EXPECT_TRUE(shown().empty()) << "it left the shelved view";
  EXPECT_EQ(page()->shelvedViewButton()->text(), "Shelved (0)");
  page()->shelvedViewButton()->click();
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev1|POW 1 no signal", "dev2|POW 2 no signal"}));
  EXPECT_TRUE(app->sound().playing()) << "back by itself, unacknowledged";
  EXPECT_TRUE(statusText(5).isEmpty()) << statusText(5).toStdString();
  const auto expired = audit("Shelve expired");
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].object, "dev1 (192.168.1.1)");
  EXPECT_EQ(expired[0].details.rfind("dev1 (192.168.1.1): POW 1 no signal; shelved by admin at ", 0), 0u)
      << expired[0].details;
  EXPECT_EQ(storedShelves(), 0);
}

// Until it clears: the alarm leaves when its condition clears, and the next time it is new.
TEST_F(ConsoleShelve, OneShotEndsWhenTheConditionClearsAndUnshelveBringsBack) {
  openConsole();
  loadDevices({4, 4});
  sendStatus(1, supplyDown(0));
  sendStatus(2, supplyDown(1));
  page()->view()->selectAll();
  answerShelve("known outage", "Until it clears");
  page()->shelveButton()->click();
  pump();
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(app->sound().playing());
  ASSERT_EQ(audit("Shelve").size(), 1u);
  EXPECT_EQ(audit("Shelve")[0].object, "2 alarms");
  EXPECT_EQ(audit("Shelve")[0].details.rfind("reason: known outage; until it clears; ", 0), 0u);

  page()->showShelved(true);
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev1|POW 1 no signal  [Shelved until clear]",
                                               "dev2|POW 2 no signal  [Shelved until clear]"}));
  EXPECT_FALSE(page()->unshelveButton()->isHidden());
  sendStatus(1, healthyStatus());
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev2|POW 2 no signal  [Shelved until clear]"}));
  const auto cleared = audit("Shelve expired");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_NE(cleared[0].details.find("; the condition cleared"), std::string::npos) << cleared[0].details;

  page()->view()->selectRow(0);
  page()->unshelveButton()->click();
  pump();
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(audit("Unshelve"), (std::vector<tAuditLine>{{"admin", "Unshelve", "dev2 (192.168.1.2)",
                                                         "dev2 (192.168.1.2): POW 2 no signal"}}));
  EXPECT_EQ(storedShelves(), 0);
  page()->showShelved(false);
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev2|POW 2 no signal"}));

  sendStatus(1, supplyDown(0));
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev1|POW 1 no signal", "dev2|POW 2 no signal"}));
}

// Shelves made together and running out together: one audit row for them all, as for the shelve
// itself, not a row (and a transaction) per alarm; the stored rows go as well.
TEST_F(ConsoleShelve, ShelvesRunningOutTogetherAreAuditedInOneRow) {
  openConsole();
  useClock();
  loadDevices({4, 4, 4});
  for (uint16_t d = 1; d <= 3; ++d) sendStatus(d, supplyDown(d - 1));
  page()->view()->selectAll();
  answerShelve("trunk works", "1 hour");
  page()->shelveButton()->click();
  pump();
  EXPECT_EQ(storedShelves(), 3);
  advance(std::chrono::hours(1));
  const auto expired = audit("Shelve expired");
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].object, "3 alarms");
  EXPECT_EQ(expired[0].details.rfind("shelved by admin at ", 0), 0u) << expired[0].details;
  EXPECT_NE(expired[0].details.find("; reason: trunk works; "), std::string::npos) << expired[0].details;
  for (const char* alarm : {"dev1 (192.168.1.1): POW 1 no signal", "dev2 (192.168.1.2): POW 2 no signal",
                            "dev3 (192.168.1.3): POW 3 no signal"})
    EXPECT_NE(expired[0].details.find(alarm), std::string::npos) << expired[0].details;
  EXPECT_EQ(storedShelves(), 0);
}

TEST_F(ConsoleShelve, CancellingTheReasonBoxShelvesNothing) {
  openConsole();
  loadDevices({4});
  sendStatus(1, supplyDown(0));
  page()->view()->selectRow(0);
  answerShelve({}, {});
  pressOnList(Qt::Key_S);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"TfrmShelve"}));
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev1|POW 1 no signal"}));
  EXPECT_TRUE(audit("Shelve").empty());
  EXPECT_EQ(storedShelves(), 0);
}

// Administrators and operators shelve; monitors are refused before any box opens.
TEST_F(ConsoleShelve, MonitorsMayNotShelveOperatorsMay) {
  for (int group : {2, 1}) {
    SCOPED_TRACE(group);
    newApp();
    loginAs(group);
    openConsole();
    loadDevices({4});
    sendStatus(1, supplyDown(0));
    messages.clear();
    dialogs.clear();
    page()->view()->selectRow(0);
    answerShelve("works", "15 minutes");
    pressOnList(Qt::Key_S);
    if (group == 2) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, "Sorry,authority required.");
      EXPECT_TRUE(dialogs.empty());
      EXPECT_EQ(shown().size(), 1u);
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_TRUE(shown().empty());
      ASSERT_EQ(audit("Shelve").size(), 1u);
      EXPECT_EQ(audit("Shelve")[0].user, "user1");
    }
  }
}

// A shelve outlives the program: after a restart the condition arrives shelved, under the device's
// new handle. One that ended while the program was not running is gone.
TEST_F(ConsoleShelve, ShelvesSurviveARestartAndEndedOnesAreDropped) {
  openConsole();
  loadDevices({4, 4});
  sendStatus(1, supplyDown(0));
  sendStatus(2, supplyDown(1));
  page()->view()->selectRow(rowOf("dev1"));
  answerShelve("fibre works", "2 hours");
  pressOnList(Qt::Key_S);
  // dev2's shelve is made an hour and a half in the past for half an hour: it ended an hour ago.
  const auto real = std::chrono::system_clock::now();
  control().setClock([real] { return real - std::chrono::minutes(90); });
  page()->view()->selectRow(rowOf("dev2"));
  ASSERT_EQ(control().shelve(page()->selectedIds(), "short", std::chrono::minutes(30)), 1u);
  EXPECT_EQ(storedShelves(), 2);

  newApp();
  openConsole();
  EXPECT_EQ(storedShelves(), 1) << "the ended one is dropped at the start";
  loadDevices({4, 4});
  sendStatus(1, supplyDown(0));
  sendStatus(2, supplyDown(1));
  EXPECT_EQ(shown(), (std::vector<std::string>{"dev2|POW 2 no signal"}));
  EXPECT_EQ(page()->shelvedViewButton()->text(), "Shelved (1)");
  page()->showShelved(true);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].rfind("dev1|POW 1 no signal  [Shelved 1 h 59 min left]", 0), 0u) << shown()[0];
}

}  // namespace
