// Each configuration action of the dialogs writes one audit row with the logged-in user and no secret.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "DialogTestSupport.h"
#include "EventKinds.h"
#include "TFrmLog.h"
#include "TfrmLogRule.h"
#include "TfrmPOC.h"
#include "TfrmRemoteSet.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tLogModel.h"
#include "tPassword.h"
#include "tobjBoxMen.h"

namespace {

// Logs in a user named ops (id 5, group 1) so that every audit row names that user, then connects
// one device with id 7 and makes it the current one.
class DialogAudit : public DialogTest {
 protected:
  void SetUp() override {
    tuser& u = app->adduser();
    u.id = 5;
    u.usergroup = 1;
    u.username = "ops";
    u.password = hashPassword("pw-ops");
    ASSERT_TRUE(app->checkuser("ops", "pw-ops"));
    tTestDevice d;
    d.id = 7;
    connectDevices({d});
    registry->setcurbox(device(0));
  }
  // Returns the audit rows in Id order, each as user|action|object|details, and fails the test if
  // any details text contains argon2, so that no password hash of that kind ends up in the audit.
  std::vector<std::string> audit() {
    std::vector<std::string> out;
    tDbResult r = app->db().query("select * from SysAudit order by Id");
    for (; !r.eof(); r.next()) {
      EXPECT_EQ(r.fieldAsString("fdetails").find("argon2"), std::string::npos);
      out.push_back(r.fieldAsString("fuser") + "|" + r.fieldAsString("faction") + "|" +
                    r.fieldAsString("fobject") + "|" + r.fieldAsString("fdetails"));
    }
    return out;
  }
};

TEST_F(DialogAudit, PocPortsSwitched) {
  TfrmPOC dlg(*monitor);
  dlg.show();
  // Two ports switched by one save give a single row that lists both.
  dlg.choice(2)->setCurrentText("On");
  dlg.choice(5)->setCurrentText("On");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_EQ(audit(),
            (std::vector<std::string>{"ops|PoC ports switched|chassis (10.0.0.5)|port 2 on; port 5 on"}));
  dlg.choice(5)->setCurrentText("Off");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_EQ(audit().back(), "ops|PoC ports switched|chassis (10.0.0.5)|port 5 off");
  // Saving again with nothing changed adds no row, leaving two rows.
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);  // nothing to switch: nothing recorded
  EXPECT_EQ(audit().size(), 2u);
}

TEST_F(DialogAudit, NetworkSettingsOldAndNew) {
  TfrmRemoteSet dlg(*monitor);
  dlg.setfbox(device(0)->handle());
  dlg.show();
  dlg.ipField(3)->setValue(77);
  dlg.gatewayField(3)->setValue(254);
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  // Only the fields that changed are listed, each as old -> new; the unchanged mask is left out.
  EXPECT_EQ(audit(),
            (std::vector<std::string>{
                "ops|Network settings|chassis (10.0.0.5)|ip 10.0.0.5 -> 10.0.0.77; gateway 10.0.0.1 -> "
                "10.0.0.254"}));
}

TEST_F(DialogAudit, RuleSavedChangedAndDeleted) {
  TfrmLogRule dlg(*monitor);
  dlg.show();
  // The first save records a new rule and the second a changed one.
  ASSERT_TRUE(dlg.save());
  ASSERT_TRUE(dlg.save());
  // The Yes answer confirms the delete, whose row has empty details.
  messages.answer = true;
  QTest::mouseClick(dlg.deleteButton(), Qt::LeftButton);
  EXPECT_EQ(audit(), (std::vector<std::string>{"ops|Rule saved|chassis (10.0.0.5)|new rule",
                                               "ops|Rule saved|chassis (10.0.0.5)|rule changed",
                                               "ops|Rule deleted|chassis (10.0.0.5)|"}));
}

TEST_F(DialogAudit, LogRowsDeletedWithCountAndRange) {
  for (int i = 0; i < 3; ++i) app->addlog("10.0.0.5", 0, 0, entBoxOff, 0);
  TFrmLog dlg(*app);
  dlg.show();
  dlg.query();
  ASSERT_EQ(dlg.model()->rowCount(), 3);
  // Selecting model rows 1 and 2 selects the log rows with Ids 2 and 3.
  dlg.view()->selectionModel()->select(dlg.model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  dlg.view()->selectionModel()->select(dlg.model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // A No answer deletes nothing, so no row is recorded.
  messages.answer = false;
  dlg.deleteSelected();
  EXPECT_TRUE(audit().empty()) << "answered No: nothing deleted, nothing recorded";
  messages.answer = true;
  dlg.deleteSelected();
  EXPECT_EQ(audit(), (std::vector<std::string>{"ops|Log rows deleted|SysLOG|2 rows, Id 2 to 3"}));
}

}  // namespace
