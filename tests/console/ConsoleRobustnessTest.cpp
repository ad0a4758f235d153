// Failures of the database and of sys.ini while the console runs, and outside
// texts (device, user names) that look like markup.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "ConsoleFixture.h"
#include "DialogRunner.h"
#include "EventKinds.h"
#include "MessageBox.h"
#include "TfrmAddDEV.h"
#include "tAlarmSound.h"
#include "tChassisPanel.h"
#include "tDeviceTree.h"
#include "tEventListModel.h"
#include "tPassword.h"
#include "tSqlite.h"
#include "tobjBoxMen.h"

namespace {

// Adds a second database connection that can keep SysDb.dat locked while the console runs.
class ConsoleRobustness : public ConsoleTest {
 protected:
  // Another program holds the write lock of SysDb.dat (a reserved lock: readers still get in).
  void holdDatabase() {
    // Opens a separate connection to the console's own database file.
    fother = std::make_unique<tSqliteDb>((dir / "SysDb.dat").string());
    // BEGIN IMMEDIATE takes SQLite's reserved lock at once. The console's reads still succeed, but
    // its writes fail because the database is locked.
    fother->exec("BEGIN IMMEDIATE");
  }
  void releaseDatabase() {
    // Rolling back releases the lock and leaves nothing written by this connection.
    fother->exec("ROLLBACK");
    fother.reset();
  }
  // Counts plain notices, not yes/no questions, whose text mentions locked. Each failed write
  // should produce exactly one such notice.
  int failureMessages() const {
    int n = 0;
    for (const tMessage& m : messages) n += !m.yesNo && m.text.contains(QStringLiteral("locked")) ? 1 : 0;
    return n;
  }
  // Drops the second connection first, so a test that stops before releaseDatabase no longer holds
  // the lock when the base teardown runs.
  void TearDown() override {
    fother.reset();
    ConsoleTest::TearDown();
  }
  std::unique_ptr<tSqliteDb> fother;
};

TEST_F(ConsoleRobustness, LockedDatabaseShowsTheErrorAndTheConsoleGoesOn) {
  holdDatabase();
  openConsole();  // the login row cannot be written
  EXPECT_EQ(failureMessages(), 1);
  ASSERT_EQ(eventRows(), 1);
  EXPECT_EQ(eventText(0), QStringLiteral("User Login"));

  loadDevices({4});  // first contact writes nothing
  // Each step should produce one failure notice while its event row still appears.
  struct Step {
    const char* what;
    std::function<void()> act;
    QString row;
  } steps[] = {
      {"status change",
       [&] {
         MSG_EOC_STATUS_t s = healthyStatus();
         s.PoC_SupplyStatus &= ~(1u << 4);
         sendStatus(1, s);
       },
       QStringLiteral("POW 5 no signal")},
      {"device off line", [&] { frame(CMD_DEV_LOST, {}, 1); }, QStringLiteral("Device Offline")},
      {"device on line", [&] { sendStatus(1, healthyStatus()); }, QStringLiteral("Device Online")},
      {"server off line", [&] { post(NTF_SERVER_LINK, 0, 0); }, QStringLiteral("Server Offline")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Clearing the messages before each step makes each count cover that step alone.
    messages.clear();
    step.act();
    EXPECT_EQ(failureMessages(), 1);
    EXPECT_EQ(eventText(eventRows() - 1), step.row) << "the event list still shows the event";
  }

  // After the lock is released, the log holds only the server-online row. Neither the login nor
  // any of the four steps above wrote anything.
  releaseDatabase();
  messages.clear();
  post(NTF_SERVER_LINK, 1, 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(logRows(), (std::vector<tStoredLogRow>{{"127.0.0.1", 1, 1, entServerOn, 0}}))
      << "nothing half-written while the database was held; logging resumes";
}

// P1 link down plus supply bits 0 and 1 cleared (0xFFFC) make three faults while the log write
// fails.
TEST_F(ConsoleRobustness, StatusChangeWithLockedDatabaseIsNotCountedTwice) {
  holdDatabase();
  openConsole();
  loadDevices({1});
  MSG_EOC_STATUS_t s = healthyStatus();
  s.P1.link = 0;
  s.PoC_SupplyStatus = 0xFFFC;
  sendStatus(1, s);
  EXPECT_EQ(device(1).nerror(), 3u);
  EXPECT_EQ(device(1).status(), s) << "handled once: the status is taken over";
  sendStatus(1, s);  // the same status again changes nothing
  EXPECT_EQ(device(1).nerror(), 3u);
  EXPECT_FALSE(lampOn(22));
  releaseDatabase();
}

// Replacing sys.ini with a directory makes saving the setting fail. Each toggle must then show one
// notice and leave the setting and both checkmarks as they were.
TEST_F(ConsoleRobustness, UnwritableSettingsFileAbandonsAlarmSoundChange) {
  openConsole();
  loadDevices({1});
  frame(CMD_DEV_LOST, {}, 1);
  ASSERT_TRUE(app->sound().playing());
  // A folder where sys.ini should be: no one, not even root, can write the file.
  std::filesystem::remove(dir / "sys.ini");
  std::filesystem::create_directory(dir / "sys.ini");
  auto* on = main->findChild<QAction*>(QStringLiteral("AlarmSoundOn"));
  auto* off = main->findChild<QAction*>(QStringLiteral("AlarmSoundOff"));
  // Off is tried first, while the sound is still on.
  for (const char* action : {"AlarmSoundOff", "AlarmSoundOn"}) {
    SCOPED_TRACE(action);
    const bool before = app->sysrun().balarmsound;
    messages.clear();
    trigger(action);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].yesNo);
    EXPECT_FALSE(messages[0].text.isEmpty());
    EXPECT_EQ(app->sysrun().balarmsound, before) << "abandoned: the setting stays as stored";
    EXPECT_EQ(on->isChecked(), before);
    EXPECT_EQ(off->isChecked(), !before);
    // The stored flag never changed, so it is cleared by hand so that the On attempt starts from
    // off. The checkmarks are then brought back in line with the flag.
    if (before) app->sysrun().balarmsound = false;  // try the other direction too
    on->setChecked(app->sysrun().balarmsound);
    off->setChecked(!app->sysrun().balarmsound);
  }
  // The console goes on: the next fault is still handled.
  messages.clear();
  sendStatus(1, healthyStatus());
  EXPECT_EQ(eventText(eventRows() - 1), QStringLiteral("Device Online"));
}

// Texts from the server or typed by an administrator: shown exactly as they are, never as markup.
const QString kOutsideTexts[] = {
    QStringLiteral("<b>x</b>"),
    QStringLiteral("<img src=/dev/zero>"),
    QStringLiteral("&lt;a&gt;"),
    QStringLiteral("a\u202Eb"),
};

// For each text, the hook fills in and saves the alias dialog and rejects any other dialog. Every
// place that shows the name must use plain text and show it unchanged.
TEST_F(ConsoleRobustness, DeviceNamesAreShownAsPlainText) {
  openConsole();
  loadDevices({1});
  for (const QString& name : kOutsideTexts) {
    SCOPED_TRACE(name.toStdString());
    setDialogHook([&](QDialog& d) {
      auto* dlg = qobject_cast<TfrmAddDEV*>(&d);
      if (dlg == nullptr) return int(QDialog::Rejected);
      dlg->nameEdit()->setText(name);
      dlg->saveButton()->click();
      return dlg->result();
    });
    selectNode(1);
    trigger("N_ModifyAlias");
    // The stored name must equal the text exactly, so nothing is escaped on the way in.
    ASSERT_EQ(QString::fromStdString(device(1).boxRD().fname), name);
    QLabel* label = main->chassis()->deviceName();
    ASSERT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), name);
    ASSERT_EQ(main->findChild<QLabel*>(QStringLiteral("Panel4"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(main->statusPanel(4), QStringLiteral("Local Device: ") + name);
    EXPECT_EQ(nodeText(1), name);
    ASSERT_EQ(main->chassis()->deviceAddr()->textFormat(), Qt::PlainText);
    main->grab();  // painting reads no file named in the text
  }
}

TEST_F(ConsoleRobustness, UserNamesAreShownAsPlainText) {
  // Ids start at 300 and rise, so each added user is distinct.
  int32_t id = 300;
  for (const QString& name : kOutsideTexts) {
    SCOPED_TRACE(name.toStdString());
    // Each name gets a fresh app, because the login row and the user panel are filled when the
    // console opens.
    newApp();
    tuser& u = app->adduser();
    u.id = id++;
    u.usergroup = 1;
    u.username = name.toStdString();
    u.password = hashPassword("pw");
    ASSERT_TRUE(app->checkuser(u.username, "pw"));
    openConsole();
    auto* panel = main->findChild<QLabel*>(QStringLiteral("Panel0"));
    ASSERT_EQ(panel->textFormat(), Qt::PlainText);
    EXPECT_EQ(main->statusPanel(0), QStringLiteral("Local User：") + name);
    EXPECT_EQ(main->events()->row(0).object, name);
    main->grab();
  }
}

// With PATH pointing at an empty folder, no terminal program can be found. The ping action must
// then show one notice that names the device address and x-terminal-emulator.
TEST_F(ConsoleRobustness, PingWithoutAnyTerminalSaysSo) {
  openConsole();
  loadDevices({1});
  const QByteArray path = qgetenv("PATH");
  tTempDir empty;
  qputenv("PATH", QByteArray::fromStdString(empty.path().string()));
  selectNode(1);
  messages.clear();
  trigger("btnHelp");
  // PATH is restored before any ASSERT. A failing ASSERT returns from the test and would otherwise
  // leave PATH empty for the tests that follow.
  qputenv("PATH", path);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].yesNo);
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("192.168.1.1")));
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("x-terminal-emulator")));
}

}  // namespace
