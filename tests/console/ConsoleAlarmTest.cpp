// The console's alarm workflow: the Active Alarms page fed from the notifications, acknowledgement with
// a name and comment, silence apart from acknowledgement, stale values, and the audit rows of each action;
// a further site's alarms on the same page, desk and sound.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "ConsoleFixture.h"
#include "DialogRunner.h"
#include "EventKinds.h"
#include "TfrmAckComment.h"
#include "tActiveAlarmModel.h"
#include "tActiveAlarmPage.h"
#include "tAlarmControl.h"
#include "tAlarmDesk.h"
#include "tAlarmRowFilter.h"
#include "tAlarmSound.h"
#include "tChassisPanel.h"
#include "tClientDb.h"
#include "tDeviceTree.h"
#include "tMonitor.h"
#include "tPocPage.h"
#include "tSite.h"
#include "tStaleOverlay.h"
#include "tobjBoxMen.h"

namespace {

// The helpers read the Active Alarms page through its shown rows, so they see what the user sees
// after filtering and sorting.
class ConsoleAlarm : public ConsoleTest {
 protected:
  tActiveAlarmPage* page() { return main->alarmPage(); }
  // Each row becomes "device|condition", with '*' added when Ack By is filled, and the list is
  // sorted so row order does not matter. For example, dev1 acknowledged gives "dev1|POW 5 no
  // signal*".
  std::vector<std::string> conditions() {
    std::vector<std::string> out;
    for (int r = 0; r < page()->shownRows(); ++r)
      out.push_back(page()->cellText(r, tActiveAlarmModel::ColDevice).toStdString() + "|" +
                    page()->cellText(r, tActiveAlarmModel::ColCondition).toStdString() +
                    (page()->cellText(r, tActiveAlarmModel::ColAckBy).isEmpty() ? "" : "*"));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Returns the first shown row of the device, or -1. With one alarm per device in these tests,
  // that row is the device's alarm.
  int rowOf(const std::string& device) {
    for (int r = 0; r < page()->shownRows(); ++r)
      if (page()->cellText(r, tActiveAlarmModel::ColDevice).toStdString() == device) return r;
    return -1;
  }
  // The comment box answers with `comment` (accepted) or is cancelled when `comment` is empty;
  // `hold` picks how long the acknowledgement holds ("8 hours"), when given.
  void answerComment(const QString& comment, const QString& hold = {}) {
    // The hook records every dialog's class name but answers only the comment box; any other
    // dialog, or an empty comment, is rejected.
    setDialogHook([this, comment, hold](QDialog& d) {
      dialogs.emplace_back(d.metaObject()->className());
      auto* box = qobject_cast<TfrmAckComment*>(&d);
      if (box == nullptr || comment.isEmpty()) return int(QDialog::Rejected);
      box->commentEdit()->setText(comment);
      // findText gives -1 for an unknown hold text, which leaves the box with no choice.
      if (!hold.isEmpty()) box->holdBox()->setCurrentIndex(box->holdBox()->findText(hold));
      return int(QDialog::Accepted);
    });
  }
  QString statusText(int panel) { return main->statusPanel(panel); }
  // The veil counts as shown only when it exists, is not hidden and carries a reason.
  bool staleShown(QWidget* covered) {
    auto* veil = covered->findChild<tStaleOverlay*>();
    return veil != nullptr && !veil->isHidden() && !veil->reason().isEmpty();
  }
};

TEST_F(ConsoleAlarm, ConditionsComeAndGoWithTheNotifications) {
  openConsole();
  loadDevices({4, 1});
  EXPECT_TRUE(conditions().empty());
  const int rows0 = eventRows();
  // supplyDown(4) takes down the fifth supply, shown as "POW 5"; the lost-device frame for device
  // 2 raises its offline condition.
  sendStatus(1, supplyDown(4));
  frame(CMD_DEV_LOST, {}, 2);
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 5 no signal", "dev2|Device Offline"}));
  EXPECT_EQ(page()->cellText(rowOf("dev1"), tActiveAlarmModel::ColAddress), "192.168.1.1");
  // Status panel 1 reads unacknowledged / total.
  EXPECT_EQ(statusText(1), "Alarms: 2 / 2");
  // The event list is as it always was: one row per change.
  EXPECT_EQ(eventRows(), rows0 + 2);
  EXPECT_EQ(eventText(rows0), "POW 5 no signal");

  // A healthy status from device 2 also ends its offline condition.
  sendStatus(1, healthyStatus());
  sendStatus(2, healthyStatus());
  EXPECT_TRUE(conditions().empty());
  EXPECT_EQ(statusText(1), "Alarms: 0 / 0");
  EXPECT_FALSE(app->sound().playing());
}

TEST_F(ConsoleAlarm, ServerLinkDownIsAnAlarmAndGreysTheValues) {
  openConsole();
  loadDevices({1});
  EXPECT_FALSE(staleShown(main->chassis()));
  // A server link value of 0 means down and 1 means up; the down link is listed under the device
  // name "Server".
  post(NTF_SERVER_LINK, 0, 0);
  EXPECT_EQ(conditions(), (std::vector<std::string>{"Server|Server Offline"}));
  EXPECT_TRUE(staleShown(main->chassis()));
  // The PoC page must be greyed as well once it is shown.
  main->pages()->setCurrentWidget(main->pocPage());
  pump();
  EXPECT_TRUE(staleShown(main->pocPage()));
  post(NTF_SERVER_LINK, 1, 0);
  EXPECT_TRUE(conditions().empty());
  EXPECT_FALSE(staleShown(main->pocPage()));
}

TEST_F(ConsoleAlarm, ALostCurrentDeviceIsGreyedWithTheReason) {
  openConsole();
  loadDevices({1, 1});
  clickDevice(1);
  // Only device 1, the current one, is lost.
  frame(CMD_DEV_LOST, {}, 1);
  auto* veil = main->chassis()->findChild<tStaleOverlay*>();
  ASSERT_NE(veil, nullptr);
  EXPECT_TRUE(staleShown(main->chassis()));
  EXPECT_TRUE(veil->reason().contains("lost"));
  clickDevice(2);
  EXPECT_FALSE(staleShown(main->chassis())) << "another device that reports is live";
  // A status from the lost device makes it live again.
  sendStatus(1, healthyStatus());
  clickDevice(1);
  EXPECT_FALSE(staleShown(main->chassis()));
}

TEST_F(ConsoleAlarm, AlarmConfirmAcknowledgesEverythingWithTheUserAndStopsTheSound) {
  openConsole();
  loadDevices({4, 1});
  sendStatus(1, supplyDown(4));
  frame(CMD_DEV_LOST, {}, 2);
  ASSERT_TRUE(app->sound().playing());
  // AlarmConfirm acknowledges every row at once and writes a single audit row naming the count ("2
  // alarms") and listing each alarm in the details.
  trigger("AlarmConfirm");
  EXPECT_FALSE(app->sound().playing());
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 5 no signal*", "dev2|Device Offline*"}));
  EXPECT_EQ(page()->cellText(rowOf("dev1"), tActiveAlarmModel::ColAckBy), "admin");
  // Confirming also resets device 1's fault count to 0; acknowledging one alarm, below, leaves it
  // at 1.
  EXPECT_EQ(device(1).nerror(), 0u);
  EXPECT_EQ(statusText(1), "Alarms: 0 / 2");
  const auto rows = audit("Alarm Confirm");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].user, "admin");
  EXPECT_EQ(rows[0].object, "2 alarms");
  EXPECT_NE(rows[0].details.find("dev1 (192.168.1.1): POW 5 no signal"), std::string::npos);
  EXPECT_NE(rows[0].details.find("dev2 (192.168.1.2): Device Offline"), std::string::npos);

  // The same condition coming back later is a new alarm nobody has seen.
  sendStatus(1, healthyStatus());
  // Once cleared, the same fault comes back unacknowledged and restarts the sound, while dev2's
  // alarm keeps its acknowledgement.
  sendStatus(1, supplyDown(4));
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 5 no signal", "dev2|Device Offline*"}));
  EXPECT_TRUE(app->sound().playing());
}

TEST_F(ConsoleAlarm, AcknowledgeSelectedWithAComment) {
  openConsole();
  loadDevices({4, 4});
  sendStatus(1, supplyDown(0));
  sendStatus(2, supplyDown(1));
  // The selection decides which alarm AlarmAckSelected acknowledges.
  page()->view()->selectRow(rowOf("dev2"));
  answerComment("truck on site");
  trigger("AlarmAckSelected");
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal", "dev2|POW 2 no signal*"}));
  EXPECT_EQ(page()->cellText(rowOf("dev2"), tActiveAlarmModel::ColComment), "truck on site");
  EXPECT_TRUE(app->sound().playing()) << "dev1 is still unacknowledged";
  EXPECT_EQ(device(2).nerror(), 1u) << "acknowledging one alarm leaves the fault counts alone";
  EXPECT_EQ(audit("Acknowledge"),
            (std::vector<tAuditLine>{{"admin", "Acknowledge", "dev2 (192.168.1.2)",
                                      "comment: truck on site; dev2 (192.168.1.2): POW 2 no signal"}}));

  // Cancelling the comment box acknowledges nothing.
  page()->view()->selectRow(rowOf("dev1"));
  // With an empty answer the hook cancels the comment box.
  answerComment({});
  trigger("AlarmAckSelected");
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal", "dev2|POW 2 no signal*"}));

  answerComment("known outage");
  // The page's own button acknowledges the selection like the menu action; pump lets the click be
  // handled.
  page()->acknowledgeButton()->click();
  pump();
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal*", "dev2|POW 2 no signal*"}));
  EXPECT_FALSE(app->sound().playing()) << "every alarm has been seen";
}

TEST_F(ConsoleAlarm, SilenceStopsTheSoundUntilANewAlarm) {
  openConsole();
  loadDevices({4, 4});
  sendStatus(1, supplyDown(0));
  ASSERT_TRUE(app->sound().playing());
  // The silence lasts 15 minutes. Status panel 5 shows when it ends, and the audit details begin
  // with its length.
  trigger("AlarmSilence15");
  EXPECT_FALSE(app->sound().playing());
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal"})) << "nothing acknowledged";
  EXPECT_TRUE(statusText(5).startsWith("silenced until ")) << statusText(5).toStdString();
  ASSERT_EQ(audit("Silence").size(), 1u);
  // rfind with position 0 returns 0 only when the details start with the text.
  EXPECT_EQ(audit("Silence")[0].details.rfind("15 minutes, until ", 0), 0u);

  // Device 2's new fault is a new alarm.
  sendStatus(2, supplyDown(3));
  EXPECT_TRUE(app->sound().playing()) << "a new alarm ends the silence";
  EXPECT_TRUE(statusText(5).isEmpty());
}

// An acknowledgement for 8 hours: the alarm still active then asks for attention again, and the
// trail says both when it was meant to lapse and that it did.
TEST_F(ConsoleAlarm, AcknowledgementForAWhileLapsesWhileTheAlarmLasts) {
  openConsole();
  tAlarmControl& control = main->monitor().alarms();
  // A settable clock lets the test move 8 hours ahead without waiting; the poll timer's real ticks
  // still run the check.
  auto now = std::chrono::system_clock::now();
  control.setClock([&now] { return now; });
  // The spy waits for the window's periodic check once the clock has been moved.
  QSignalSpy polls(control.pollTimer(), &QTimer::timeout);
  loadDevices({4});
  sendStatus(1, supplyDown(0));
  page()->view()->selectRow(rowOf("dev1"));
  answerComment("truck on site", "8 hours");
  trigger("AlarmAckSelected");
  // The expected lapse time is cut from the model's own time text, five characters from position
  // 11, as the condition shows it.
  const std::string lapses =
      tActiveAlarmModel::timeText(now + std::chrono::hours(8)).mid(11, 5).toStdString();
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal  [Ack lapses " + lapses + "]*"}));
  const std::vector<tAuditLine> acked = audit("Acknowledge");
  ASSERT_EQ(acked.size(), 1u);
  EXPECT_NE(acked[0].details.find("until "), std::string::npos) << acked[0].details;

  // One second past the eight hours the acknowledgement has lapsed. The next check must drop the
  // mark and audit the expiry once.
  now += std::chrono::hours(8) + std::chrono::seconds(1);
  polls.clear();
  ASSERT_TRUE(polls.wait(5000)) << "the window's alarm check did not run";
  pump();
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal"}));
  EXPECT_EQ(audit("Acknowledgement expired").size(), 1u);
}

// The silence ends on the alarm clock, which the window checks once a second: the sound comes back
// for the alarm nobody acknowledged and the status bar no longer shows a silence.
TEST_F(ConsoleAlarm, SilenceRunningOutBringsTheSoundBackAndClearsTheStatusBar) {
  openConsole();
  tAlarmControl& control = main->monitor().alarms();
  auto now = std::chrono::system_clock::now();
  control.setClock([&now] { return now; });
  QSignalSpy polls(control.pollTimer(), &QTimer::timeout);
  // Clears the spy, waits for one real tick of the check, then lets its effects settle.
  const auto nextPoll = [&] {
    polls.clear();
    ASSERT_TRUE(polls.wait(5000)) << "the window's alarm check did not run";
    pump();
  };
  loadDevices({4});
  sendStatus(1, supplyDown(0));
  ASSERT_TRUE(app->sound().playing());
  trigger("AlarmSilence5");
  ASSERT_FALSE(app->sound().playing());
  const QString silenced = statusText(5);
  ASSERT_TRUE(silenced.startsWith("silenced until ")) << silenced.toStdString();

  // One second before the five minutes are up nothing changes; one more second ends the silence.
  now += std::chrono::minutes(5) - std::chrono::seconds(1);
  nextPoll();
  EXPECT_FALSE(app->sound().playing()) << "a second before the end";
  EXPECT_EQ(statusText(5), silenced);

  now += std::chrono::seconds(1);
  nextPoll();
  EXPECT_TRUE(app->sound().playing());
  EXPECT_TRUE(statusText(5).isEmpty()) << statusText(5).toStdString();
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal"}));
}

// A monitor (group 2) gets the refusal message for each alarm action, the page's Acknowledge All
// button included, and nothing is acknowledged or audited.
TEST_F(ConsoleAlarm, MonitorsMayNotAcknowledgeOrSilence) {
  loginAs(2);
  openConsole();
  loadDevices({4});
  sendStatus(1, supplyDown(0));
  for (const char* action : {"AlarmAckSelected", "AlarmAckAll", "AlarmSilence5"}) {
    messages.clear();
    // A row is selected so that the refusal cannot be blamed on an empty selection.
    page()->view()->selectRow(0);
    trigger(action);
    ASSERT_EQ(messages.size(), 1u) << action;
    EXPECT_EQ(messages[0].text, "Sorry,authority required.") << action;
  }
  messages.clear();
  page()->acknowledgeAllButton()->click();
  pump();
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal"}));
  EXPECT_TRUE(audit("Acknowledge").empty());
}

// Operators, unlike monitors, acknowledge and silence; the rows name them.
TEST_F(ConsoleAlarm, OperatorsMayAcknowledgeAndSilence) {
  loginAs(1);
  openConsole();
  loadDevices({4, 4});
  sendStatus(1, supplyDown(0));
  sendStatus(2, supplyDown(1));
  page()->view()->selectRow(rowOf("dev1"));
  answerComment("on it");
  trigger("AlarmAckSelected");
  EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal*", "dev2|POW 2 no signal"}));
  EXPECT_EQ(page()->cellText(rowOf("dev1"), tActiveAlarmModel::ColAckBy), "user1");

  ASSERT_TRUE(app->sound().playing());
  trigger("AlarmSilence5");
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(app->sound().playing());
  EXPECT_TRUE(statusText(5).startsWith("silenced until ")) << statusText(5).toStdString();

  answerComment("all seen");
  trigger("AlarmAckAll");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(conditions(), (std::vector<std::string>{"dev1|POW 1 no signal*", "dev2|POW 2 no signal*"}));
  // With Login rows dropped, the rows must come in order: the selected acknowledgement, the
  // silence, then Acknowledge All, which is audited as "Alarm Confirm".
  const auto rows = audit();
  std::vector<std::string> users;
  for (const auto& r : rows)
    if (r.action != "Login") users.push_back(r.user + " " + r.action);
  EXPECT_EQ(users, (std::vector<std::string>{"user1 Acknowledge", "user1 Silence", "user1 Alarm Confirm"}));
}

TEST_F(ConsoleAlarm, DoubleClickSelectsTheDeviceAndShowsItsChassis) {
  openConsole();
  loadDevices({4, 1, 1});
  frame(CMD_DEV_LOST, {}, 3);
  main->pages()->setCurrentWidget(main->pocPage());
  pump();
  // Device 1 is current before the double click, so the checks below show that the selection
  // moved.
  ASSERT_EQ(app->registry()->curbox(), &device(1));
  const int row = rowOf("dev3");
  ASSERT_GE(row, 0);
  const QPoint at =
      page()->view()->visualRect(page()->proxy()->index(row, tActiveAlarmModel::ColCondition)).center();
  // A press and release select the row first; the double click then acts on it.
  QTest::mousePress(page()->view()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(page()->view()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(page()->view()->viewport(), Qt::LeftButton, {}, at);
  pump();
  EXPECT_EQ(app->registry()->curbox(), &device(3));
  EXPECT_EQ(main->tree()->currentHandle(), device(3).handle());
  EXPECT_EQ(main->pages()->currentWidget(), main->chassis());
  EXPECT_EQ(main->chassis()->deviceName()->text(), "dev3");
}

// Login must be the first audit row and Logout, written when the window closes, the last; the two
// sound actions lie between, with Off and On in the details.
TEST_F(ConsoleAlarm, SoundSettingAndExitAreAudited) {
  openConsole();
  trigger("AlarmSoundOff");
  trigger("AlarmSoundOn");
  main->close();
  pump();
  const auto rows = audit();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], (tAuditLine{"admin", "Login", "admin", ""}));
  EXPECT_EQ(rows[1], (tAuditLine{"admin", "Alarm sound", "Alarm sound", "Off"}));
  EXPECT_EQ(rows[2], (tAuditLine{"admin", "Alarm sound", "Alarm sound", "On"}));
  EXPECT_EQ(rows.back(), (tAuditLine{"admin", "Logout", "admin", ""}));
}

TEST_F(ConsoleAlarm, DeletingADeviceTakesItsAlarmsAndIsAudited) {
  openConsole();
  loadDevices({1, 1});
  frame(CMD_DEV_LOST, {}, 2);
  selectNode(2);
  // N_DeleteIP deletes the node chosen by selectNode(2), and its offline alarm goes with it.
  trigger("N_DeleteIP");
  EXPECT_TRUE(conditions().empty());
  EXPECT_EQ(audit("Device deleted"),
            (std::vector<tAuditLine>{{"admin", "Device deleted", "dev2 (192.168.1.2)", ""}}));
}

TEST_F(ConsoleAlarm, PocPageShowsTheAgeOfItsReadings) {
  openConsole();
  loadDevices({1});
  main->pages()->setCurrentWidget(main->pocPage());
  pump();
  auto* age = main->pocPage()->findChild<QLabel*>("ReadingAge");
  ASSERT_NE(age, nullptr);
  EXPECT_EQ(age->text(), "no readings yet");
  MSG_EOC_CURRENT_VOLTAGE_t r;
  r.Port_Current[0] = 100;
  // A current reading from device 1 gives the page a reading whose age it can show.
  frame(CMD_POC_CURRENT_VOLTAGE, r.bytes(), 1);
  main->refreshStale();  // what the once-a-second tick does
  pump();
  EXPECT_TRUE(age->text().startsWith("updated ")) << age->text().toStdString();
}

// A further site beside the console's own: its control joins the window's desk as the service's
// window would have it, and leaves it before it is destroyed.
class ConsoleAlarmSites : public ConsoleAlarm {
 protected:
  // Builds a second site and its alarm control on the same app and joins them to the window's
  // desk. The destructor body leaves the desk before the members are destroyed.
  struct tNorth {
    tNorth(tApp& app, tAlarmDesk& desk)
        : site(app, {"north", "North", "127.0.0.1", 1}),
          control(app, &app.audit(), nullptr, {}, &site),
          desk(desk) {
      // The desk knows the site as "north", the name shown in the Site column.
      desk.addSite(control, QStringLiteral("north"));
    }
    ~tNorth() { desk.removeSite(control); }
    // Lamp `k` of chassis `dev` goes down at the north site, raising the sound as a notification does.
    void lampDown(uint64_t dev, int k) {
      // Sets the whole list of status-entry conditions for `dev`, so a later call for the same
      // device replaces them. The key uses group 4 with sub-index k, and k = 4 gives "POW 5 no
      // signal".
      control.alarms().setConditions(
          dev, tAlarmCause::StatusEntry, {"dev" + std::to_string(dev), "192.168.1." + std::to_string(dev)},
          {{{dev, tAlarmCause::StatusEntry, 4, k}, "POW " + std::to_string(k + 1) + " no signal"}});
      control.setalarm(true);
    }
    tSite site;
    tAlarmControl control;
    tAlarmDesk& desk;
  };

  // The desk is looked up as a child of the main window.
  tAlarmDesk& desk() { return *main->findChild<tAlarmDesk*>(); }
  // "site|device|condition", with "*" when acknowledged, sorted.
  std::vector<std::string> siteRows() {
    std::vector<std::string> out;
    for (int r = 0; r < page()->shownRows(); ++r)
      out.push_back(page()->cellText(r, tActiveAlarmModel::ColSite).toStdString() + "|" +
                    page()->cellText(r, tActiveAlarmModel::ColDevice).toStdString() + "|" +
                    page()->cellText(r, tActiveAlarmModel::ColCondition).toStdString() +
                    (page()->cellText(r, tActiveAlarmModel::ColAckBy).isEmpty() ? "" : "*"));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Returns the first shown row of the site, or -1.
  int rowAt(const std::string& site) {
    for (int r = 0; r < page()->shownRows(); ++r)
      if (page()->cellText(r, tActiveAlarmModel::ColSite).toStdString() == site) return r;
    return -1;
  }
  // "site|object" of the audit rows of one action, oldest first ("" is the first site).
  std::vector<std::string> auditSites(const std::string& action) {
    std::vector<std::string> out;
    // The audit table is read directly, and ordering by Id gives the order the rows were written
    // in.
    for (tDbResult r = app->db().query("SELECT fsite, fobject FROM SysAudit WHERE faction = ?1 ORDER BY Id",
                                       {tDbValue(action)});
         !r.eof(); r.next())
      out.push_back(r.fieldAsString("fsite") + "|" + r.fieldAsString("fobject"));
    return out;
  }
};

// Both sites raise an alarm with the same id, so the test shows that acknowledgement tells sites
// apart, not just ids.
TEST_F(ConsoleAlarmSites, EqualIdsAreAcknowledgedApartAndTheSoundWaitsForBothSites) {
  openConsole();
  loadDevices({4});
  sendStatus(1, supplyDown(4));
  ASSERT_TRUE(app->sound().playing());
  tNorth north(*app, desk());
  north.lampDown(1, 4);
  pump();
  ASSERT_EQ(north.control.alarms().rows().front().id, main->alarmControl()->alarms().rows().front().id)
      << "the case needs the same alarm id at both sites";
  EXPECT_EQ(siteRows(),
            (std::vector<std::string>{"main|dev1|POW 5 no signal", "north|dev1|POW 5 no signal"}));
  // The counts span both sites: two unacknowledged of two.
  EXPECT_EQ(statusText(1), "Alarms: 2 / 2");

  // The first site's row acknowledged: the north site still wants the sound.
  page()->view()->selectRow(rowAt("main"));
  answerComment("seen here");
  trigger("AlarmAckSelected");
  EXPECT_EQ(siteRows(),
            (std::vector<std::string>{"main|dev1|POW 5 no signal*", "north|dev1|POW 5 no signal"}));
  // One of the two alarms is still unacknowledged.
  EXPECT_EQ(statusText(1), "Alarms: 1 / 2");
  EXPECT_TRUE(app->sound().playing()) << "the north site's alarm is still unacknowledged";

  page()->view()->selectRow(rowAt("north"));
  answerComment("north crew");
  trigger("AlarmAckSelected");
  EXPECT_EQ(siteRows(),
            (std::vector<std::string>{"main|dev1|POW 5 no signal*", "north|dev1|POW 5 no signal*"}));
  EXPECT_EQ(page()->cellText(rowAt("north"), tActiveAlarmModel::ColComment), "north crew");
  EXPECT_EQ(statusText(1), "Alarms: 0 / 2");
  EXPECT_FALSE(app->sound().playing()) << "both sites' alarms have been seen";
  EXPECT_EQ(auditSites("Acknowledge"),
            (std::vector<std::string>{"|dev1 (192.168.1.1)", "north|dev1 (192.168.1.1)"}));

  // Acknowledge All reaches both sites, each audited under its own.
  sendStatus(1, supplyDown(3));
  // The north site's new condition for dev1 replaces its acknowledged one, so each site again has
  // one unseen alarm.
  north.lampDown(1, 2);
  pump();
  EXPECT_EQ(siteRows(),
            (std::vector<std::string>{"main|dev1|POW 4 no signal", "north|dev1|POW 3 no signal"}));
  ASSERT_TRUE(app->sound().playing());
  answerComment("all seen");
  trigger("AlarmAckAll");
  EXPECT_FALSE(app->sound().playing());
  EXPECT_EQ(statusText(1), "Alarms: 0 / 2");
  EXPECT_EQ(auditSites("Alarm Confirm"),
            (std::vector<std::string>{"|dev1 (192.168.1.1)", "north|dev1 (192.168.1.1)"}));
}

TEST_F(ConsoleAlarmSites, SilenceReachesEverySiteAndASiteLeavingTakesItsRowsAndSound) {
  openConsole();
  loadDevices({4});
  sendStatus(1, supplyDown(0));
  // The site is held in a unique_ptr so it can leave partway through the test.
  auto north = std::make_unique<tNorth>(*app, desk());
  north->lampDown(3, 1);
  pump();
  ASSERT_TRUE(app->sound().playing());
  trigger("AlarmSilence15");
  EXPECT_FALSE(app->sound().playing()) << "a silence that left one site sounding would be none";
  EXPECT_TRUE(statusText(5).startsWith("silenced until ")) << statusText(5).toStdString();
  EXPECT_EQ(auditSites("Silence"), (std::vector<std::string>{"|Alarm sound", "north|Alarm sound"}));

  // A new alarm at the north site ends its silence; the first site's alarm acknowledged leaves the
  // north site holding the sound until it leaves.
  north->lampDown(4, 2);
  pump();
  ASSERT_TRUE(app->sound().playing());
  page()->view()->selectRow(rowAt("main"));
  answerComment("seen");
  trigger("AlarmAckSelected");
  ASSERT_TRUE(app->sound().playing());
  // 2 / 3: the north site's alarms on devices 3 and 4 are both unseen, and the first site's one
  // alarm is acknowledged.
  EXPECT_EQ(statusText(1), "Alarms: 2 / 3");
  // Destroying the site removes it from the desk, taking its rows and its hold on the sound.
  north.reset();
  pump();
  EXPECT_FALSE(app->sound().playing()) << "a site that left holds the sound no more";
  EXPECT_EQ(siteRows(), (std::vector<std::string>{"main|dev1|POW 1 no signal*"}));
  // With one site left, the Site column is hidden again.
  EXPECT_TRUE(page()->view()->isColumnHidden(tActiveAlarmModel::ColSite));
  EXPECT_EQ(statusText(1), "Alarms: 0 / 1");
}

}  // namespace
