// Menus: the permission rule per user group, Alarm Confirm, Alarm Sound, Help File, the tree popup.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <functional>

#include "ConsoleFixture.h"
#include "DialogRunner.h"
#include "MessageBox.h"
#include "TfrmAddDEV.h"
#include "TfrmAddSerVer.h"
#include "tAlarmSound.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"
#include "tDeviceTree.h"
#include "tEventListModel.h"
#include "tobjBoxMen.h"

namespace {

const QString kRefused = QStringLiteral("Sorry,authority required.");

class ConsoleMenu : public ConsoleTest {
 protected:
  // Triggers an item and tells whether it was refused (and, if not, which dialog it opened).
  bool refused(const char* action) {
    messages.clear();
    trigger(action);
    // Refused means exactly one message with the refusal text that is a plain notice, not a yes/no
    // question.
    return messages.size() == 1 && messages[0].text == kRefused && !messages[0].yesNo;
  }
};

// Group 0 stays the admin login from newApp and is never refused. Groups 1 and 2 follow the table,
// so Audit is refused to both while LockSystem is refused to neither.
TEST_F(ConsoleMenu, PermissionsByGroup) {
  struct {
    const char* action;
    bool group1, group2;  // refused for operators, for monitors
  } items[] = {
      {"UserManagement", true, true}, {"LocalParameter", true, true}, {"AlarmConfirm", false, true},
      {"AlarmSoundOn", false, true},  {"AlarmSoundOff", false, true}, {"Log", false, true},
      {"LockSystem", false, false},   {"Audit", true, true},          {"Sites", true, true},
  };
  for (int group : {0, 1, 2}) {
    SCOPED_TRACE(group);
    // Each group gets a fresh application object and window, so logins from the previous round do
    // not carry over.
    newApp();
    if (group != 0) loginAs(group);
    openConsole();
    for (const auto& item : items) {
      const bool expected = group == 0 ? false : group == 1 ? item.group1 : item.group2;
      EXPECT_EQ(refused(item.action), expected) << item.action;
    }
  }
}

TEST_F(ConsoleMenu, MonitorCanStillUseTheTreeAndLock) {
  loginAs(2);
  openConsole();
  loadDevices({1});
  selectNode(1);
  // The popup is refreshed for the selected device node before its items are triggered. The
  // rejecting default hook means N_AddServer and N_ModifyAlias each open a TfrmAddDEV.
  main->Pop_AddServerPopup();
  for (const char* a :
       {"LockSystem", "N_AddServer", "N_ModifyAlias", "POCManagement1", "Loggenerationconditions1"})
    trigger(a);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(dialogs,
            (std::vector<std::string>{"TfrmSysLock", "TfrmAddDEV", "TfrmAddDEV", "TfrmPOC", "TfrmLogRule"}));
}

TEST_F(ConsoleMenu, AllowedItemsOpenTheirDialogs) {
  openConsole();
  for (const char* a : {"UserManagement", "LocalParameter", "Log", "Audit", "Sites"}) trigger(a);
  EXPECT_EQ(dialogs,
            (std::vector<std::string>{"TFrmSysUser", "TfrmSysSet", "TFrmLog", "TFrmAudit", "TfrmSites"}));
}

// Whoever applies the sites hears of them only when "Sites…" was closed with OK.
TEST_F(ConsoleMenu, SitesChangedOnlyAfterOk) {
  // The default hook rejects, so the first "Sites" must not emit. The replacement hook accepts,
  // which gives exactly one emission.
  openConsole();
  QSignalSpy changed(main.get(), &TfrmMain::sitesChanged);
  trigger("Sites");
  EXPECT_EQ(changed.count(), 0) << "cancelled";
  setDialogHook([this](QDialog& d) {
    dialogs.emplace_back(d.metaObject()->className());
    return int(QDialog::Accepted);
  });
  trigger("Sites");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"TfrmSites", "TfrmSites"}));
}

// A section of sys.ini that is no site is listed with the start-up problems, once, by name and reason.
TEST_F(ConsoleMenu, SiteSectionsLeftOutAreListedAtStart) {
  // The file is written before the window is built, so it is read at start. [site.east] is kept,
  // [site.west] lacks Port, and [site.north] repeats east's address and port.
  writeFileText(dir / "sys.ini",
                "[site.east]\nServerIP=10.0.0.2\nPort=8088\n[site.west]\nServerIP=10.0.0.3\n"
                "[site.north]\nServerIP=10.0.0.2\nPort=8088\n");
  openConsole();
  QStringList problems;
  for (int r = 0; r < eventRows(); ++r)
    if (main->events()->row(r).object == QStringLiteral("Sites")) problems << eventText(r);
  EXPECT_EQ(
      problems,
      (QStringList{"sys.ini section [site.west] left out: Port is missing.",
                   "sys.ini section [site.north] left out: 10.0.0.2:8088 is already the address of site "
                   "\"east\"."}));
}

// Three devices, three kinds of fault: device 1 loses a PoC supply bit, device 2 has link P1 down,
// and device 3 is reported lost, its id carried as the trailer. Each ends up with one error.
TEST_F(ConsoleMenu, AlarmConfirmWithTwoFaultyDevices) {
  openConsole();
  loadDevices({4, 1, 1});
  MSG_EOC_STATUS_t s = healthyStatus();
  // Same as supplyDown(4).
  s.PoC_SupplyStatus &= ~(1u << 4);
  sendStatus(1, s);
  MSG_EOC_STATUS_t t = healthyStatus();
  t.P1.link = 0;
  sendStatus(2, t);
  frame(CMD_DEV_LOST, {}, 3);
  ASSERT_EQ(device(1).nerror(), 1u);
  ASSERT_EQ(device(2).nerror(), 1u);
  ASSERT_EQ(device(3).nerror(), 1u);
  ASSERT_TRUE(app->sound().playing());
  ASSERT_FALSE(lampOn(70));

  trigger("AlarmConfirm");
  EXPECT_FALSE(app->sound().playing());
  for (uint16_t id : {1, 2, 3}) EXPECT_EQ(device(id).nerror(), 0u) << id;
  // After the acknowledgement, the reporting devices show picture 2 while the lost device keeps 3.
  EXPECT_EQ(nodePicture(1), 2);
  EXPECT_EQ(nodePicture(2), 2);
  EXPECT_EQ(nodePicture(3), 3) << "a lost device is not initialised and keeps its picture";
  EXPECT_TRUE(lampOn(70)) << "working lamp of the shown, initialised device";
  EXPECT_FALSE(lampOn(10)) << "the lamps keep showing the reported state";

  // A port recovers after the acknowledgement: the count must not go below zero.
  sendStatus(1, healthyStatus());
  EXPECT_EQ(device(1).nerror(), 0u);
  EXPECT_EQ(nodePicture(1), 2);
  EXPECT_FALSE(app->sound().playing());
}

// Sound switching is persisted to sys.ini as alarmsound=0 or 1. The two actions act as a checked
// pair.
TEST_F(ConsoleMenu, AlarmSoundOffAndOn) {
  openConsole();
  loadDevices({1});
  frame(CMD_DEV_LOST, {}, 1);
  ASSERT_TRUE(app->sound().playing());
  auto* on = main->findChild<QAction*>(QStringLiteral("AlarmSoundOn"));
  auto* off = main->findChild<QAction*>(QStringLiteral("AlarmSoundOff"));
  EXPECT_TRUE(on->isChecked());
  EXPECT_FALSE(off->isChecked());

  trigger("AlarmSoundOff");
  EXPECT_FALSE(app->sound().playing());
  EXPECT_FALSE(app->sysrun().balarmsound);
  EXPECT_TRUE(off->isChecked());
  EXPECT_FALSE(on->isChecked());
  EXPECT_NE(readFileText(dir / "sys.ini").find("alarmsound=0"), std::string::npos);

  trigger("AlarmSoundOn");
  EXPECT_TRUE(app->sysrun().balarmsound);
  EXPECT_TRUE(on->isChecked());
  EXPECT_FALSE(app->sound().playing()) << "the sound waits for the next fault";
  EXPECT_NE(readFileText(dir / "sys.ini").find("alarmsound=1"), std::string::npos);
  // The next fault: back on line, then lost again (a repeat while still lost is no new fault).
  sendStatus(1, healthyStatus());
  frame(CMD_DEV_LOST, {}, 1);
  EXPECT_TRUE(app->sound().playing());
}

TEST_F(ConsoleMenu, HelpFileMissing) {
  openConsole();
  trigger("HelpFile");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            QStringLiteral("Sorry,Help File Not Found!\r\nhelp/DiD AzE Dazeduv Azazozavod Eroved "
                           "Users Manual v2 2.doc"));
}

// The popup is refreshed by calling Pop_AddServerPopup after each selection change. With the
// server selected, delete is disabled and the device items are hidden; with a device selected,
// they appear.
TEST_F(ConsoleMenu, PopupItemsFollowTheSelectedNode) {
  openConsole();
  loadDevices({1});
  auto* popup = main->treePopup();
  auto item = [&](const char* name) { return popup->findChild<QAction*>(QString::fromLatin1(name)); };
  main->tree()->selectServer();
  main->Pop_AddServerPopup();
  EXPECT_TRUE(item("N_AddServer")->isEnabled());
  EXPECT_FALSE(item("N_DeleteIP")->isEnabled());
  EXPECT_FALSE(item("SetNetParam")->isVisible());
  EXPECT_FALSE(item("POCManagement1")->isVisible());
  selectNode(1);
  main->Pop_AddServerPopup();
  EXPECT_TRUE(item("N_DeleteIP")->isEnabled());
  EXPECT_TRUE(item("SetNetParam")->isVisible());
  EXPECT_TRUE(item("Loggenerationconditions1")->isVisible());
}

TEST_F(ConsoleMenu, ModifyServerNodeDropsTheLink) {
  openConsole();
  // The accepting hook changes the server address. The node text follows it, and the registry's
  // link is no longer active.
  setDialogHook([this](QDialog& d) {
    dialogs.emplace_back(d.metaObject()->className());
    if (auto* s = qobject_cast<TfrmAddSerVer*>(&d)) s->setServerAddr(QStringLiteral("10.1.2.3"));
    return int(QDialog::Accepted);
  });
  main->tree()->selectServer();
  trigger("N_ModifyAlias");
  EXPECT_EQ(dialogs, (std::vector<std::string>{"TfrmAddSerVer"}));
  EXPECT_EQ(main->serverNode().data().toString(), QStringLiteral("10.1.2.3"));
  EXPECT_FALSE(app->registry()->link().active());
}

// What each window action writes to the audit trail: the dialog stands in for the operator (it edits
// what the real dialog would and is accepted), and the rows that follow are read back.
TEST_F(ConsoleMenu, WindowActionsWriteTheirAuditRows) {
  // Same query as audit(), but each row is joined into one string so a mismatch prints readably.
  const auto auditRows = [this] {
    std::vector<std::string> out;
    for (tDbResult r = app->db().query("SELECT * FROM SysAudit ORDER BY Id"); !r.eof(); r.next())
      out.push_back(r.fieldAsString("fuser") + " | " + r.fieldAsString("faction") + " | " +
                    r.fieldAsString("fobject") + " | " + r.fieldAsString("fdetails"));
    return out;
  };
  struct Case {
    const char* name;
    std::function<void()> select;  // the tree node the action works on, if any
    const char* action;
    std::function<void(QDialog&)> edit;  // what the operator does in the dialog
    std::vector<std::string> rows;       // the rows it adds
  };
  // Cases run in order on shared state. "user changed" needs the "night" account added earlier,
  // and "user deleted" expects the group 2 it was given. The local parameter values come from the
  // seed in SetUp, and the old server address is the loopback one. An accepted but unedited device
  // dialog still writes a row.
  const std::vector<Case> cases = {
      {"lock and unlock", {}, "LockSystem", {}, {"admin | Lock | admin | ", "admin | Unlock | admin | "}},
      {"local parameters",
       {},
       "LocalParameter",
       [this](QDialog&) {
         app->sysrun().querytime = 7;
         app->sysrun().offtime = 9;
       },
       {"admin | Local parameters | SysTb | offtime 3600 -> 9; querytime 1 -> 7"}},
      {"device added",
       [this] { main->tree()->selectServer(); },
       "N_AddServer",
       [](QDialog& d) {
         auto* dev = qobject_cast<TfrmAddDEV*>(&d);
         ASSERT_NE(dev, nullptr);
         dev->addrEdit()->setText(QStringLiteral("10.0.0.44"));
         dev->nameEdit()->setText(QStringLiteral("Rack 44"));
       },
       {"admin | Device added | Rack 44 (10.0.0.44) | "}},
      {"device modified",
       [this] { selectNode(1); },
       "N_ModifyAlias",
       {},
       {"admin | Device modified | dev1 (192.168.1.1) | -> dev1 (192.168.1.1)"}},
      {"server address",
       [this] { main->tree()->selectServer(); },
       "N_ModifyAlias",
       [](QDialog& d) {
         auto* s = qobject_cast<TfrmAddSerVer*>(&d);
         ASSERT_NE(s, nullptr);
         s->setServerAddr(QStringLiteral("10.1.2.3"));
       },
       {"admin | Server address | Server | 127.0.0.1 -> 10.1.2.3"}},
      {"user added",
       {},
       "UserManagement",
       [this](QDialog&) {
         tuser& u = app->adduser();
         u.id = 50;
         u.usergroup = 1;
         u.username = "night";
         u.password = "x";
       },
       {"admin | User added | night | group Operator"}},
      {"user changed",
       {},
       "UserManagement",
       [this](QDialog&) {
         for (int32_t i = 0; i < app->userCount(); ++i)
           if (app->Getuser(i)->username == "night") app->Getuser(i)->usergroup = 2;
       },
       {"admin | User changed | night | group Operator -> Monitor"}},
      {"user deleted",
       {},
       "UserManagement",
       [this](QDialog&) {
         for (int32_t i = 0; i < app->userCount(); ++i)
           if (app->Getuser(i)->username == "night") {
             app->deluser(*app->Getuser(i));
             return;
           }
       },
       {"admin | User deleted | night | group Monitor"}},
  };
  openConsole();
  loadDevices({1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.select) c.select();
    setDialogHook([this, &c](QDialog& d) {
      dialogs.emplace_back(d.metaObject()->className());
      if (c.edit) c.edit(d);
      return int(QDialog::Accepted);
    });
    // Only rows added by this action are compared. std::min keeps the slice start from passing end
    // if the table has fewer rows than before.
    const size_t before = auditRows().size();
    trigger(c.action);
    // The streamed text is evaluated only on failure, so messages[0] is read only when a message
    // exists.
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const std::vector<std::string> all = auditRows();
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end()),
        c.rows);
  }
}

}  // namespace
