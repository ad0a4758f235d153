// The login dialog after repeated failures: refused attempts with a countdown, failures audited by name.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DialogTestSupport.h"
#include "TfrmLogin.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tPassword.h"

namespace {

using namespace std::chrono_literals;

class LoginThrottleDialog : public DialogTest {
 protected:
  LoginThrottleDialog() {
    // Not the password a new database starts with, which would ask for a new one first.
    const std::string hash = hashPassword("s3cret");
    app->db().execsql("update SysUser set password=?1 where username='admin'", {hash});
    app->Getuser(0)->password = hash;
    dlg = std::make_unique<TfrmLogin>(*app);
    dlg->setThrottleClock([this] { return now; });
    dlg->show();
  }
  void attempt(const char* name, const char* password) {
    dlg->nameEdit()->setText(name);
    dlg->passwordEdit()->setText(password);
    dlg->loginButton()->click();
  }
  std::vector<std::string> auditRows() {
    std::vector<std::string> out;
    tDbResult r = app->db().query("select * from SysAudit order by Id");
    for (; !r.eof(); r.next())
      out.push_back(r.fieldAsString("fuser") + "|" + r.fieldAsString("faction") + "|" +
                    r.fieldAsString("fobject") + "|" + r.fieldAsString("fdetails"));
    return out;
  }

  std::chrono::steady_clock::time_point now{100h};
  std::unique_ptr<TfrmLogin> dlg;
};

TEST_F(LoginThrottleDialog, FiveFailuresRefuseForThirtySecondsWithACountdown) {
  for (int i = 0; i < 5; ++i) attempt("admin", "wrong");
  EXPECT_EQ(messages.boxes.size(), 5u);
  EXPECT_FALSE(dlg->loginButton()->isEnabled());
  EXPECT_FALSE(dlg->waitLabel()->isHidden());
  EXPECT_EQ(dlg->waitLabel()->text(), "Too many failed logins: try again in 30 s");

  // Even the right password is refused until the time is up, without a check or a message.
  now += 12s;
  dlg->passwordEdit()->setText("s3cret");
  QTest::keyClick(dlg->passwordEdit(), Qt::Key_Return);
  dlg->loginButton()->click();  // disabled: no click gets through
  EXPECT_NE(dlg->result(), QDialog::Accepted);
  EXPECT_EQ(messages.boxes.size(), 5u);
  dlg->updateCountdown();  // what its timer does
  EXPECT_EQ(dlg->waitLabel()->text(), "Too many failed logins: try again in 18 s");

  now += 18s;
  dlg->updateCountdown();
  EXPECT_TRUE(dlg->loginButton()->isEnabled());
  EXPECT_TRUE(dlg->waitLabel()->isHidden());
  attempt("admin", "s3cret");
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(LoginThrottleDialog, FailuresAreAuditedByNameOnly) {
  attempt("mallory", "s3cret-pw");
  for (int i = 0; i < 4; ++i) attempt("admin", "hunter2");
  const auto rows = auditRows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "mallory|Login failed|mallory|");
  EXPECT_EQ(rows[4], "admin|Login failed|admin|5 failures in a row: attempts refused for 30 s");
  tDbResult all = app->db().query(
      "select * from SysAudit where fdetails like '%s3cret%' or fdetails like "
      "'%hunter2%' or fobject like '%hunter2%' or fuser like '%s3cret%'");
  EXPECT_EQ(all.count(), 0u);
}

}  // namespace
