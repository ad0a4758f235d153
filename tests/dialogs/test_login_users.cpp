// Login, screen lock and user management against the real application object and database.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <map>

#include "DialogTestSupport.h"
#include "TFrmSysUser.h"
#include "TfrmLogin.h"
#include "TfrmNewPassword.h"
#include "TfrmSysLock.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tPassword.h"

namespace {
// Compared whole against the last recorded message box, so its text and punctuation must match the
// login dialog's message exactly.
const QString kLoginFailed = QStringLiteral("Login failed，Please Try Again。");

// One SysUser record as read back: the group column as an int and the password column as stored,
// which is a hash and not the typed text.
struct tUserRow {
  int group;
  std::string password;
};
// SysUser as stored: name -> group and password column.
std::map<std::string, tUserRow> userRows(tApp& app) {
  // Keyed by user name, so lookups by name are simple. A later row with the same name would
  // overwrite an earlier one, because the query runs in Id order.
  std::map<std::string, tUserRow> rows;
  tDbResult r = app.db().query("select * from SysUser order by Id");
  for (; !r.eof(); r.next())
    rows[r.fieldAsString("username")] = {static_cast<int>(r.fieldAsInteger("usergroup")),
                                         r.fieldAsString("password")};
  return rows;
}
}  // namespace

class LoginTest : public DialogTest {
 protected:
  // The administrator with a password other than the one a new database starts with.
  void setAdminPassword(const std::string& password) {
    const std::string hash = hashPassword(password);
    // The same hash goes to the table row and to the application's in-memory copy of user 0.
    // Updating only one would leave the two disagreeing about the administrator's password.
    app->db().execsql("update SysUser set password=?1 where username='admin'", {hash});
    app->Getuser(0)->password = hash;
  }
};

TEST_F(LoginTest, StartsWithAdminAndAnEmptyMaskedPasswordInTabOrder) {
  TfrmLogin dlg(*app);
  EXPECT_EQ(dlg.nameEdit()->text(), "admin");
  EXPECT_EQ(dlg.nameEdit()->maxLength(), 8);
  EXPECT_TRUE(dlg.passwordEdit()->text().isEmpty());
  EXPECT_EQ(dlg.passwordEdit()->maxLength(), 10);
  EXPECT_EQ(dlg.passwordEdit()->echoMode(), QLineEdit::Password);
  // The dialog size is checked exactly, so a layout change that alters the fixed size fails here.
  EXPECT_EQ(dlg.size(), QSize(616, 290));
  dlg.show();
  // Focus and key clicks reach only the active window, so the dialog is made active before Tab is
  // sent.
  QApplication::setActiveWindow(&dlg);
  dlg.nameEdit()->setFocus();
  // The tab order runs from the name box to the password box, then to the login button.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dlg.passwordEdit());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dlg.loginButton());
}

TEST_F(LoginTest, EnterWithTheRightPasswordLogsInOnce) {
  setAdminPassword("s3cret");
  TfrmLogin dlg(*app);
  dlg.show();
  QApplication::setActiveWindow(&dlg);
  int accepted = 0;
  // Counts emissions of accepted, so an Enter that accepted the dialog twice would show as 2.
  QObject::connect(&dlg, &QDialog::accepted, [&] { ++accepted; });
  dlg.passwordEdit()->setFocus();
  dlg.passwordEdit()->setText("s3cret");
  QTest::keyClick(dlg.passwordEdit(), Qt::Key_Return);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(app->userName(), "admin");
  // Group 0 is the administrator's group, as the user list shows it in row 0.
  EXPECT_EQ(app->userGroup(), 0);
  EXPECT_TRUE(messages.boxes.empty());
  // The typed password is cleared even after a successful login.
  EXPECT_TRUE(dlg.passwordEdit()->text().isEmpty());
}

// One Enter is one attempt: the failure is told once, and the typed password does not stay in the box.
TEST_F(LoginTest, EnterWithAWrongPasswordFailsOnceAndEmptiesTheBox) {
  TfrmLogin dlg(*app);
  dlg.show();
  QApplication::setActiveWindow(&dlg);
  // The same wrong attempt is made once from the password box and once from the name box. Enter in
  // either box must give exactly one failure.
  for (QLineEdit* box : {dlg.passwordEdit(), dlg.nameEdit()}) {
    messages.boxes.clear();
    dlg.passwordEdit()->setText("wrong");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    // The echo mode in the failure text tells which of the two boxes was being tested.
    ASSERT_EQ(messages.boxes.size(), 1u) << box->echoMode();
    EXPECT_EQ(messages.last(), kLoginFailed);
    EXPECT_TRUE(dlg.passwordEdit()->text().isEmpty());
    EXPECT_TRUE(dlg.isVisible());
  }
  // Login is the default button, and Cancel is neither default nor auto-default, so Enter can
  // never reach Cancel.
  EXPECT_TRUE(dlg.loginButton()->isDefault());
  EXPECT_FALSE(dlg.cancelButton()->isDefault());
  EXPECT_FALSE(dlg.cancelButton()->autoDefault());
  // Escape rejects the dialog and hides it.
  QTest::keyClick(dlg.nameEdit(), Qt::Key_Escape);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_FALSE(dlg.isVisible());
}

// The password every installation starts with is replaced before the console opens.
TEST_F(LoginTest, TheDefaultPasswordMustBeChangedBeforeTheLoginCompletes) {
  struct Attempt {
    const char* password;
    const char* confirm;
    // The text given here must appear in the refusal message.
    const char* refusal;  // nullptr: accepted
  };
  // The attempts, in order: an empty password is refused, the default password again is refused,
  // mismatched boxes are refused, and a matching new password is accepted and closes the dialog.
  const Attempt attempts[] = {{"", "", "must not be empty"},
                              {"tulpe", "tulpe", "other than the default"},
                              {"n3w", "n3x", "do not match"},
                              {"n3w", "n3w", nullptr}};
  bool sawDialog = false;
  TfrmLogin dlg(*app);
  dlg.show();
  QTimer::singleShot(0, [&] {
    auto* change = qobject_cast<TfrmNewPassword*>(QApplication::activeModalWidget());
    if (!change) return;
    sawDialog = true;
    for (const Attempt& a : attempts) {
      messages.boxes.clear();
      change->passwordEdit()->setText(a.password);
      change->confirmEdit()->setText(a.confirm);
      QTest::mouseClick(change->saveButton(), Qt::LeftButton);
      // The change dialog must stay open exactly when a refusal is expected and close on the
      // accepted pair.
      EXPECT_EQ(change->isVisible(), a.refusal != nullptr) << a.password;
      if (a.refusal) {
        EXPECT_TRUE(messages.last().contains(a.refusal)) << messages.last().toStdString();
      }
    }
    if (change->isVisible()) change->reject();
  });
  dlg.passwordEdit()->setText("tulpe");
  QTest::mouseClick(dlg.loginButton(), Qt::LeftButton);
  ASSERT_TRUE(sawDialog);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // The new password replaces the old hash, and the lock check follows it, so the default no
  // longer opens either.
  tDbResult r = app->db().query("select password from SysUser where username='admin'");
  EXPECT_TRUE(verifyPassword(r.fieldAsString("password"), "n3w"));
  EXPECT_FALSE(verifyPassword(r.fieldAsString("password"), "tulpe"));
  EXPECT_TRUE(app->checklockpassword("n3w"));
  EXPECT_FALSE(app->checklockpassword("tulpe"));
}

TEST_F(LoginTest, CancellingThePasswordChangeLeavesTheLoginOpen) {
  TfrmLogin dlg(*app);
  dlg.show();
  bool sawDialog = false;
  QTimer::singleShot(0, [&] {
    if (auto* change = qobject_cast<TfrmNewPassword*>(QApplication::activeModalWidget())) {
      sawDialog = true;
      // Escape in the change dialog cancels it. The login then stays open and unaccepted, and its
      // password box is emptied without any message box.
      QTest::keyClick(change->passwordEdit(), Qt::Key_Escape);
    }
  });
  dlg.passwordEdit()->setText("tulpe");
  QTest::mouseClick(dlg.loginButton(), Qt::LeftButton);
  ASSERT_TRUE(sawDialog);
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.passwordEdit()->text().isEmpty());
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(LoginTest, WrongPasswordOrNameInOtherCaseIsRefusedAndTheDialogStays) {
  // The cases are a password differing only in case, a name differing only in case, and an empty
  // password. Each one is refused.
  for (auto [name, password] :
       {std::pair{"admin", "tulpE"}, std::pair{"Admin", "tulpe"}, std::pair{"admin", ""}}) {
    TfrmLogin dlg(*app);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.nameEdit()->setText(name);
    dlg.passwordEdit()->setText(password);
    QTest::mouseClick(dlg.loginButton(), Qt::LeftButton);
    EXPECT_EQ(messages.last(), kLoginFailed) << name << "/" << password;
    EXPECT_TRUE(dlg.isVisible());
    // 0 is QDialog::Rejected, the result a shown dialog has before it is accepted.
    EXPECT_EQ(dlg.result(), 0);
    // After a failure, focus goes back to the name box.
    EXPECT_TRUE(dlg.nameEdit()->hasFocus());
  }
  // After all three refusals, no user is logged in.
  EXPECT_TRUE(app->userName().empty());
}

TEST_F(LoginTest, CancelRejects) {
  TfrmLogin dlg(*app);
  dlg.show();
  QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(LoginTest, LockOpensOnlyWithThePasswordTypedAtLogin) {
  // Logs in through the application, which sets the password the lock compares against.
  ASSERT_TRUE(app->checkuser("admin", "tulpe"));
  TfrmSysLock lock(*app);
  lock.show();
  EXPECT_EQ(lock.captionLabel()->text(), "   System Locked");
  // The "X", Escape and a close request leave it locked.
  QTest::mouseClick(lock.closeLabel(), Qt::LeftButton);
  QTest::keyClick(&lock, Qt::Key_Escape);
  lock.close();
  EXPECT_TRUE(lock.isVisible());
  // The wrong passwords are empty, a prefix, upper case and a trailing space. Each one counts as
  // wrong, so the match is exact and case-sensitive.
  for (const char* wrong : {"", "tulp", "TULPE", "tulpe "}) {
    lock.passwordEdit()->setText(wrong);
    QTest::mouseClick(lock.okButton(), Qt::LeftButton);
    EXPECT_EQ(messages.last(), "The password is incorrect. Please try again.") << wrong;
    EXPECT_TRUE(lock.isVisible());
  }
  lock.passwordEdit()->setText("tulpe");
  QTest::mouseClick(lock.okButton(), Qt::LeftButton);
  EXPECT_EQ(lock.result(), QDialog::Accepted);
  EXPECT_FALSE(lock.isVisible());
  // Four boxes, one for each wrong attempt. The right password shows none.
  EXPECT_EQ(messages.boxes.size(), 4u);
  EXPECT_TRUE(lock.passwordEdit()->text().isEmpty());
}

// Enter in the box is one attempt; the box is emptied after a wrong one and after unlocking.
TEST_F(LoginTest, LockTakesEnterOnceAndKeepsNoTypedPassword) {
  ASSERT_TRUE(app->checkuser("admin", "tulpe"));
  TfrmSysLock lock(*app);
  lock.show();
  QApplication::setActiveWindow(&lock);
  lock.passwordEdit()->setFocus();
  lock.passwordEdit()->setText("wrong");
  QTest::keyClick(lock.passwordEdit(), Qt::Key_Return);
  // Enter in the box is handled once: one wrong attempt gives one message box, and the box is
  // emptied.
  EXPECT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(lock.passwordEdit()->text().isEmpty());
  lock.passwordEdit()->setText("tulpe");
  QTest::keyClick(lock.passwordEdit(), Qt::Key_Return);
  EXPECT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(lock.result(), QDialog::Accepted);
  EXPECT_TRUE(lock.passwordEdit()->text().isEmpty());
}

TEST_F(LoginTest, LockKeepsTheLoginPasswordAfterItIsChangedInUserManagement) {
  ASSERT_TRUE(app->checkuser("admin", "tulpe"));
  {
    TFrmSysUser users(*app);
    users.show();
    // The user dialog opens with the administrator loaded in the editor, so this saves a new
    // password for admin.
    users.passwordEdit()->setText("newpass");
    QTest::mouseClick(users.saveButton(), Qt::LeftButton);
  }
  TfrmSysLock lock(*app);
  lock.show();
  lock.passwordEdit()->setText("newpass");
  QTest::mouseClick(lock.okButton(), Qt::LeftButton);
  // The password saved in user management does not open the lock; the one typed at login still
  // does.
  EXPECT_TRUE(lock.isVisible());
  lock.passwordEdit()->setText("tulpe");
  QTest::mouseClick(lock.okButton(), Qt::LeftButton);
  EXPECT_FALSE(lock.isVisible());
}

class UsersTest : public DialogTest {
 protected:
  void SetUp() override {
    // Each test gets a fresh user dialog, already shown.
    dlg = std::make_unique<TFrmSysUser>(*app);
    dlg->show();
  }
  // Presses Add, fills the editor and presses Save. The group is the combo index: 0 Administrator,
  // 1 Operator, 2 Monitor, as the list cells show.
  void addUser(const QString& name, int group, const QString& password) {
    QTest::mouseClick(dlg->addButton(), Qt::LeftButton);
    dlg->nameEdit()->setText(name);
    dlg->groupBox()->setCurrentIndex(group);
    dlg->passwordEdit()->setText(password);
    QTest::mouseClick(dlg->saveButton(), Qt::LeftButton);
  }
  void select(int row) {
    // Clicks the centre of the row's first cell, so the selection goes through the mouse path as a
    // user's would.
    const QRect r = dlg->list()->visualRect(dlg->list()->model()->index(row, 0));
    QTest::mouseClick(dlg->list()->viewport(), Qt::LeftButton, {}, r.center());
  }
  void save() { QTest::mouseClick(dlg->saveButton(), Qt::LeftButton); }
  // Column 0 holds the user name and column 1 the group name.
  QString cell(int row, int col) const { return dlg->list()->item(row, col)->text(); }

  std::unique_ptr<TFrmSysUser> dlg;
};

TEST_F(UsersTest, ShowsTheAccountsAndFillsTheEditorWithoutThePassword) {
  ASSERT_EQ(dlg->list()->rowCount(), 1);
  EXPECT_EQ(cell(0, 0), "admin");
  EXPECT_EQ(cell(0, 1), "Administrator");
  EXPECT_EQ(dlg->nameEdit()->text(), "admin");
  EXPECT_EQ(dlg->groupBox()->currentIndex(), 0);
  EXPECT_TRUE(dlg->passwordEdit()->text().isEmpty());
  // Exactly three groups can be chosen, and the combo cannot be edited, so no other group can be
  // typed in.
  EXPECT_EQ(dlg->groupBox()->count(), 3);
  EXPECT_FALSE(dlg->groupBox()->isEditable());
}

TEST_F(UsersTest, AddStoresAHashAndAppendsTheAccount) {
  addUser("bob", 1, "secret1");
  const auto rows = userRows(*app);
  ASSERT_EQ(rows.count("bob"), 1u);
  EXPECT_EQ(rows.at("bob").group, 1);
  // The stored password differs from the typed one but verifies against it, so a hash is stored.
  EXPECT_NE(rows.at("bob").password, "secret1");
  EXPECT_TRUE(verifyPassword(rows.at("bob").password, "secret1"));
  // A successful save ends the adding mode.
  EXPECT_FALSE(dlg->adding());
  ASSERT_EQ(dlg->list()->rowCount(), 2);
  EXPECT_EQ(cell(1, 0), "bob");
  EXPECT_EQ(cell(1, 1), "Operator");
  ASSERT_EQ(app->userCount(), 2);
  EXPECT_EQ(app->Getuser(1)->id, 1);  // max(Id) + 1 after the seeded administrator's 0
  EXPECT_TRUE(app->checkuser("bob", "secret1"));
}

// The same duplicate check must refuse a new account with a taken name and a rename onto a taken
// name.
TEST_F(UsersTest, DuplicateNamesAreRefusedOnAddAndOnRename) {
  addUser("bob", 1, "pw");
  addUser("bob", 2, "other");
  EXPECT_EQ(messages.last(), "This user name already existed!");
  // A refused add stays in adding mode. The first bob keeps group 1 and is not overwritten.
  EXPECT_TRUE(dlg->adding());
  EXPECT_EQ(userRows(*app).size(), 2u);
  EXPECT_EQ(userRows(*app).at("bob").group, 1);

  addUser("carol", 2, "pw");
  ASSERT_EQ(dlg->list()->rowCount(), 3);
  // Row 2 is carol. Renaming her to bob is refused, and both the table and the list keep carol.
  select(2);
  dlg->nameEdit()->setText("bob");
  save();
  EXPECT_EQ(messages.last(), "This user name already existed!");
  EXPECT_EQ(userRows(*app).count("carol"), 1u);
  EXPECT_EQ(cell(2, 0), "carol");
}

TEST_F(UsersTest, RenameRegroupAndRepasswordUpdateTheRowAndTheList) {
  addUser("bob", 1, "first");
  select(1);
  const std::string oldHash = userRows(*app).at("bob").password;
  // Saving an untouched account is not a duplicate of itself and changes nothing.
  save();
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(userRows(*app).at("bob").password, oldHash);

  // An empty password box keeps the stored password.
  dlg->nameEdit()->setText("robert");
  dlg->groupBox()->setCurrentIndex(2);
  save();
  auto rows = userRows(*app);
  ASSERT_EQ(rows.count("robert"), 1u);
  EXPECT_EQ(rows.count("bob"), 0u);
  EXPECT_EQ(rows.at("robert").group, 2);
  EXPECT_EQ(rows.at("robert").password, oldHash);
  EXPECT_EQ(cell(1, 0), "robert");
  // Group index 2 is shown as Monitor.
  EXPECT_EQ(cell(1, 1), "Monitor");

  dlg->passwordEdit()->setText("second");
  save();
  rows = userRows(*app);
  EXPECT_TRUE(verifyPassword(rows.at("robert").password, "second"));
  // A non-empty password box replaces the hash, and the application's login check sees the new
  // password at once.
  EXPECT_FALSE(verifyPassword(rows.at("robert").password, "first"));
  EXPECT_TRUE(app->checkuser("robert", "second"));
}

// The administrator's name is fixed and the account cannot be deleted, but its group and password
// can still change.
TEST_F(UsersTest, AdminCannotBeRenamedOrDeletedButCanBeRegroupedAndRepassworded) {
  select(0);
  dlg->nameEdit()->setText("root");
  save();
  EXPECT_EQ(messages.last(), "please don't edit \"admin\" account name.");
  EXPECT_EQ(userRows(*app).count("admin"), 1u);

  QTest::mouseClick(dlg->deleteButton(), Qt::LeftButton);
  EXPECT_EQ(messages.last(), "The administrator account cannot be deleted.");
  EXPECT_EQ(userRows(*app).count("admin"), 1u);
  EXPECT_EQ(dlg->list()->rowCount(), 1);

  // The name is put back to admin so this save is not refused as a rename.
  dlg->nameEdit()->setText("admin");
  dlg->groupBox()->setCurrentIndex(2);
  dlg->passwordEdit()->setText("changed");
  save();
  const auto rows = userRows(*app);
  EXPECT_EQ(rows.at("admin").group, 2);
  EXPECT_TRUE(verifyPassword(rows.at("admin").password, "changed"));
}

TEST_F(UsersTest, DeleteRemovesTheRowTheRecordAndTheListEntry) {
  addUser("bob", 1, "pw");
  addUser("carol", 2, "pw");
  select(1);
  QTest::mouseClick(dlg->deleteButton(), Qt::LeftButton);
  const auto rows = userRows(*app);
  EXPECT_EQ(rows.count("bob"), 0u);
  EXPECT_EQ(rows.count("carol"), 1u);
  ASSERT_EQ(dlg->list()->rowCount(), 2);
  EXPECT_EQ(cell(1, 0), "carol");
  ASSERT_EQ(app->userCount(), 2);
  // Deleting bob shifts carol into index 1 of the application's in-memory users as well as the
  // on-screen list.
  EXPECT_EQ(app->Getuser(1)->username, "carol");
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(UsersTest, NamesAndPasswordsAreCutTo50BytesAtACharacterBoundary) {
  // 49 ASCII bytes and a two-byte character: the character does not fit and is dropped whole.
  const QString name = QString(49, 'n') + QStringLiteral("é") + "tail";
  // The password is cut the same way: 49 'p' plus a two-byte character leaves 49 'p'.
  addUser(name, 1, QString(49, 'p') + QStringLiteral("é"));
  const auto rows = userRows(*app);
  const std::string stored(49, 'n');
  ASSERT_EQ(rows.count(stored), 1u);
  EXPECT_TRUE(verifyPassword(rows.at(stored).password, std::string(49, 'p')));
}

TEST_F(UsersTest, AddThenChoosingAnExistingAccountReportsTheDuplicate) {
  addUser("bob", 1, "pw");
  // Add is pressed and then an existing row is selected. Selecting loads bob into the editor but
  // keeps adding mode, so Save treats it as a new account and refuses the duplicate.
  QTest::mouseClick(dlg->addButton(), Qt::LeftButton);
  select(1);
  EXPECT_EQ(dlg->nameEdit()->text(), "bob");
  save();
  EXPECT_EQ(messages.last(), "This user name already existed!");
  EXPECT_EQ(userRows(*app).size(), 2u);
}

TEST_F(UsersTest, SaveWithAnEmptyNameDoesNothing) {
  // With an empty name, Save stores nothing and the dialog stays in adding mode.
  QTest::mouseClick(dlg->addButton(), Qt::LeftButton);
  dlg->passwordEdit()->setText("pw");
  save();
  EXPECT_EQ(userRows(*app).size(), 1u);
  EXPECT_TRUE(dlg->adding());
}

// Accounts stored before the dialog opens: an odd group, and more rows than the list shows.
class StoredUsersTest : public ::testing::Test {};

TEST_F(StoredUsersTest, ForeignGroupListsAsItsNumberAndTheListStopsAt1001Rows) {
  QTemporaryDir dir;
  setPasswordCostForTesting(true);
  const std::string hash = hashPassword("pw");
  {
    tApp seed(dir.path().toStdString());
    seed.db().execsql("insert into SysUser(Id,usergroup,username,password) values (1,7,'odd',?1)", {hash});
    // Ids 2 to 1004 add 1003 rows. With the administrator and 'odd' that makes 1005 stored rows,
    // but the list shows only kMaxRows. Row 0 is admin, row 1 is odd, and row i (for i of 2 or
    // more) is u{i}, so row 1000 is u1000.
    for (int i = 2; i <= 1004; ++i)
      seed.db().execsql("insert into SysUser(Id,usergroup,username,password) values (?1,1,?2,?3)",
                        {int64_t{i}, "u" + std::to_string(i), hash});
  }
  tApp app(dir.path().toStdString());
  TFrmSysUser dlg(app);
  dlg.show();
  EXPECT_EQ(dlg.list()->rowCount(), TFrmSysUser::kMaxRows);
  EXPECT_EQ(dlg.list()->item(1, 0)->text(), "odd");
  // Group 7 has no entry in the group combo, so the list shows the number itself.
  EXPECT_EQ(dlg.list()->item(1, 1)->text(), "7");
  EXPECT_EQ(dlg.list()->item(1000, 0)->text(), "u1000");

  // Saving the odd account with only a new password keeps its group.
  tMessageRecorder messages;
  dlg.list()->selectRow(1);
  QTest::mouseClick(dlg.list()->viewport(), Qt::LeftButton, {},
                    dlg.list()->visualRect(dlg.list()->model()->index(1, 0)).center());
  // Index -1 means no combo entry is selected. Saving then keeps the stored group 7 instead of
  // taking one from the combo.
  EXPECT_EQ(dlg.groupBox()->currentIndex(), -1);
  dlg.passwordEdit()->setText("pw2");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  tDbResult r = app.db().query("select usergroup, password from SysUser where Id=1");
  EXPECT_EQ(r.fieldAsInteger("usergroup"), 7);
  EXPECT_TRUE(verifyPassword(r.fieldAsString("password"), "pw2"));
}

TEST_F(UsersTest, ADatabaseErrorIsShownAndTheActionAbandoned) {
  // With the table gone, the add fails. The error names the table, and neither the in-memory users
  // nor the list gain a row.
  app->db().execsql("drop table SysUser");
  addUser("bob", 1, "pw");
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.last().contains("SysUser")) << messages.last().toStdString();
  EXPECT_EQ(app->userCount(), 1);
  EXPECT_EQ(dlg->list()->rowCount(), 1);
}

TEST_F(UsersTest, AddWithAnEmptyPasswordIsRefusedAndStoresNothing) {
  addUser("bob", 1, "");
  // A new account needs a password. The refusal keeps adding mode, so filling the password and
  // saving again succeeds.
  EXPECT_EQ(messages.last(), "Please enter a password for the new account.");
  EXPECT_EQ(userRows(*app).size(), 1u);
  EXPECT_EQ(app->userCount(), 1);
  EXPECT_EQ(dlg->list()->rowCount(), 1);
  EXPECT_TRUE(dlg->adding());
  dlg->passwordEdit()->setText("pw");
  save();
  EXPECT_EQ(userRows(*app).size(), 2u);
}

// Enter in the editor row saves; it never starts an Add.
TEST_F(UsersTest, EnterInTheEditorSavesAndDoesNotPressAdd) {
  QApplication::setActiveWindow(dlg.get());
  EXPECT_TRUE(dlg->saveButton()->isDefault());
  // Add and Delete are neither default nor auto-default, so Enter can only press Save.
  for (QPushButton* b : {dlg->addButton(), dlg->deleteButton()}) {
    EXPECT_FALSE(b->isDefault());
    EXPECT_FALSE(b->autoDefault());
  }
  dlg->passwordEdit()->setFocus();
  dlg->passwordEdit()->setText("changed");
  QTest::keyClick(dlg->passwordEdit(), Qt::Key_Return);
  EXPECT_FALSE(dlg->adding());
  EXPECT_EQ(dlg->nameEdit()->text(), "admin");
  // Enter saved the new password for the administrator without leaving the editor or closing the
  // dialog.
  EXPECT_TRUE(verifyPassword(userRows(*app)["admin"].password, "changed"));
  EXPECT_TRUE(dlg->isVisible());
}
