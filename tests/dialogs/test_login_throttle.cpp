// The login dialog and the screen lock after repeated failures: refused attempts with a countdown,
// one count for both that a restart keeps, failures audited by name.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DialogTestSupport.h"
#include "TfrmLogin.h"
#include "TfrmSysLock.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tLoginThrottle.h"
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

  tLoginThrottle::time_point now{std::chrono::seconds(1'800'000'000)};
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

// A known name is recorded as typed; any other text in the name box may be a password typed into the
// wrong box, and is recorded as an unknown user.
TEST_F(LoginThrottleDialog, FailuresAreAuditedByKnownNameOrAsAnUnknownUser) {
  attempt("s3cret", "admin");  // the password in the name box
  attempt("mallory", "x");
  attempt("Admin", "s3cret");  // names match exactly: not the admin account
  for (int i = 0; i < 2; ++i) attempt("admin", "hunter2");
  const auto rows = auditRows();
  ASSERT_EQ(rows.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i], "(unknown user)|Login failed|(unknown user)|") << i;
  EXPECT_EQ(rows[3], "admin|Login failed|admin|");
  EXPECT_EQ(rows[4], "admin|Login failed|admin|5 failures in a row: attempts refused for 30 s");
  tDbResult all = app->db().query(
      "select * from SysAudit where fdetails||fobject||fuser like '%s3cret%' or "
      "fdetails||fobject||fuser like '%hunter2%' or fdetails||fobject||fuser like '%mallory%'");
  EXPECT_EQ(all.count(), 0u);
}

// One count for the login and the screen lock: failures at either add up, a lockout refuses both,
// and a new run of the program goes on with the count and the lockout.
TEST_F(LoginThrottleDialog, TheScreenLockSharesTheCountWhichOutlivesTheProgram) {
  attempt("admin", "s3cret");
  ASSERT_EQ(dlg->result(), QDialog::Accepted);
  TfrmSysLock lock(*app);
  lock.show();
  for (int i = 0; i < 3; ++i) {
    lock.passwordEdit()->setText("wrong");
    QTest::mouseClick(lock.okButton(), Qt::LeftButton);
  }
  EXPECT_EQ(messages.last(), "The password is incorrect. Please try again.");
  auto again = std::make_unique<TfrmLogin>(*app);
  dlg.swap(again);
  dlg->show();
  attempt("admin", "wrong");
  attempt("admin", "wrong");  // the fifth in a row
  EXPECT_FALSE(dlg->loginButton()->isEnabled());

  // The right password at the lock is refused while the lockout lasts.
  lock.passwordEdit()->setText("s3cret");
  QTest::mouseClick(lock.okButton(), Qt::LeftButton);
  EXPECT_TRUE(lock.isVisible());
  EXPECT_EQ(messages.last(), "Too many incorrect passwords: try again in 30 s");

  // A restart: the new run's login dialog opens refusing, with the time that is left.
  now += 10s;
  dlg.reset();
  again.reset();
  lock.hide();
  const QString dir = fdir.path();
  std::unique_ptr<tApp> restarted = std::make_unique<tApp>(dir.toStdString());
  restarted->throttle().setClock([this] { return now; });
  TfrmLogin fresh(*restarted);
  EXPECT_FALSE(fresh.loginButton()->isEnabled());
  EXPECT_EQ(fresh.waitLabel()->text(), "Too many failed logins: try again in 20 s");
  now += 20s;
  fresh.updateCountdown();
  EXPECT_TRUE(fresh.loginButton()->isEnabled());
}

}  // namespace
