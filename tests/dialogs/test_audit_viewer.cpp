// The audit viewer, its CSV export and the acknowledgement comment box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "CsvFile.h"
#include "TFrmAudit.h"
#include "TFrmLog.h"
#include "TfrmAckComment.h"
#include "tAuditModel.h"
#include "tAuditTrail.h"
#include "tClientDb.h"

namespace {

class AuditViewer : public ::testing::Test {
 protected:
  // Each test gets its own database file in the temporary directory. The trail's clock reads the
  // fixture's now, so every entry carries the time that at() set.
  AuditViewer() {
    db =
        std::make_unique<tClientDb>(dir.filePath("SysDb.dat").toStdString(), [] { return std::string("h"); });
    trail = std::make_unique<tAuditTrail>(*db, [this] { return now; });
    // Entries fall at 23:00 on the 4th, at 08:00 and 09:00 on the 5th, and at midnight of the 6th,
    // which tests whether the day edges are included.
    at({2026, 3, 4, 23, 0, 0}, "op", "Login", "op", "");
    at({2026, 3, 5, 8, 0, 0}, "admin", "Acknowledge", "Rack 1 (10.0.0.1)",
       "comment: truck on site; POW 5 no signal");
    at({2026, 3, 5, 9, 0, 0}, "op", "Silence", "Alarm sound", "15 minutes, until 2026-03-05 09:15:00");
    at({2026, 3, 6, 0, 0, 0}, "admin", "Logout", "admin", "");
  }
  // Sets the clock first and writes second, so each entry takes the time given with it.
  void at(tDateTime t, const char* user, const char* action, const char* object, const char* details) {
    now = t;
    trail->write(user, action, object, details);
  }
  // Reads one column as the model shows it, top to bottom, for all rows.
  std::vector<QString> column(const TFrmAudit& dlg, int c) {
    std::vector<QString> out;
    for (int r = 0; r < dlg.model()->rowCount(); ++r) out.push_back(dlg.model()->cellText(r, c));
    return out;
  }

  QTemporaryDir dir;
  std::unique_ptr<tClientDb> db;
  std::unique_ptr<tAuditTrail> trail;
  tDateTime now;
};

TEST_F(AuditViewer, DayRangeAndUserFilter) {
  TFrmAudit dlg(*trail);
  // Item 0 is the entry for all users, and the trail's users follow it, admin before op.
  ASSERT_EQ(dlg.userBox()->count(), 3);
  EXPECT_EQ(dlg.userBox()->itemText(1), "admin");
  EXPECT_EQ(dlg.userBox()->itemText(2), "op");
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 5));
  dlg.queryButton()->click();
  // One-day ranges include the end date, so both entries of the 5th are listed, in time order.
  EXPECT_EQ(column(dlg, tAuditModel::ColAction), (std::vector<QString>{"Acknowledge", "Silence"}));
  EXPECT_EQ(dlg.model()->cellText(0, tAuditModel::ColTime), "2026-03-05 08:00:00");
  dlg.userBox()->setCurrentIndex(2);
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  dlg.startDate()->setDate(QDate(2026, 3, 4));
  dlg.queryButton()->click();
  // Only op's rows remain across the 4th to the 6th, and the midnight Logout is admin's.
  EXPECT_EQ(column(dlg, tAuditModel::ColAction), (std::vector<QString>{"Login", "Silence"}));
}

TEST_F(AuditViewer, ExportsTheRowsShownAsTheLogViewerDoes) {
  TFrmAudit dlg(*trail);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  // Index 1 is admin. The range through the 6th takes in the Logout at 00:00 that day.
  dlg.userBox()->setCurrentIndex(1);
  dlg.query();
  const QString path = dir.filePath("audit.csv");
  ASSERT_TRUE(dlg.exportCsv(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file opens with a UTF-8 BOM and ends each line with CRLF. An empty detail stays an empty
  // field, and rows written without a site are named "main".
  const QByteArray expected =
      "\xEF\xBB\xBF"
      "Time,User,Action,Object,Details,Site\r\n"
      "2026-03-05 08:00:00,admin,Acknowledge,Rack 1 (10.0.0.1),comment: truck on site; POW 5 no "
      "signal,main\r\n"
      "2026-03-06 00:00:00,admin,Logout,admin,,main\r\n";
  EXPECT_EQ(f.readAll(), expected);
  // Writing into a directory that does not exist reports failure instead of creating it.
  EXPECT_FALSE(dlg.exportCsv(dir.filePath("missing/dir/out.csv")));
}

// Only the first site: no site column or filter, as before; the export names the site all the same.
TEST_F(AuditViewer, OneSiteShowsNoSiteColumn) {
  TFrmAudit dlg(*trail);
  dlg.show();
  EXPECT_FALSE(dlg.showsSites());
  EXPECT_FALSE(dlg.siteBox()->isVisible());
  EXPECT_TRUE(dlg.view()->isColumnHidden(tAuditModel::ColSite));
  dlg.startDate()->setDate(QDate(2026, 3, 4));
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  dlg.query();
  // All four rows still carry "main" in the model even though the column is hidden.
  EXPECT_EQ(column(dlg, tAuditModel::ColSite), (std::vector<QString>(4, "main")));
}

// Rows of the first site and of two further ones: "north" written by the service, "east" only in
// sys.ini so far. The filter narrows in the trail's query, alone and with the user.
class AuditSites : public AuditViewer {
 protected:
  AuditSites() {
    now = {2026, 3, 5, 10, 0, 0};
    // The site-taking write gives "north" rows at 10:00 and 11:00 on the 5th, after the two main
    // rows of that day.
    trail->write("north", "admin", "PoC port", "Rack 9 (10.0.0.9)", "port 3 off");
    now = {2026, 3, 5, 11, 0, 0};
    trail->write("north", "op", "Acknowledge", "Rack 9 (10.0.0.9)", "");
  }
  const std::vector<tSiteEntry> configured{{"east", "East hall", "10.20.0.2", 8088}};
};

TEST_F(AuditSites, SitesOfferedFromSysIniAndTheTrail) {
  TFrmAudit dlg(*trail, configured);
  dlg.show();
  EXPECT_TRUE(dlg.showsSites());
  EXPECT_TRUE(dlg.siteBox()->isVisible());
  std::vector<QString> entries;
  for (int i = 0; i < dlg.siteBox()->count(); ++i) entries.push_back(dlg.siteBox()->itemText(i));
  // After "All sites" and "main" come the sites from sys.ini, then any site found only in the
  // trail. The site column is moved to be the second column shown.
  EXPECT_EQ(entries, (std::vector<QString>{"All sites", "main", "east", "north"}));
  EXPECT_EQ(dlg.view()->horizontalHeader()->visualIndex(tAuditModel::ColSite), 1);
  // Without sys.ini's sites the trail's own still bring the column in.
  TFrmAudit unwired(*trail);
  EXPECT_TRUE(unwired.showsSites());
  // The three entries are "All sites", "main" and "north".
  EXPECT_EQ(unwired.siteBox()->count(), 3);
}

TEST_F(AuditSites, TheFilterNarrows) {
  TFrmAudit dlg(*trail, configured);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 5));
  const struct {
    const char* site;
    const char* user;  // nullptr: all users
    std::vector<QString> actions;
  } cases[] = {
      {"All sites", nullptr, {"Acknowledge", "Silence", "PoC port", "Acknowledge"}},
      {"main", nullptr, {"Acknowledge", "Silence"}},
      {"north", nullptr, {"PoC port", "Acknowledge"}},
      {"east", nullptr, {}},
      {"north", "op", {"Acknowledge"}},
      {"main", "op", {"Silence"}},
  };
  for (const auto& c : cases) {
    dlg.siteBox()->setCurrentIndex(dlg.siteBox()->findText(c.site));
    // Index 0 of the user box stands for all users.
    dlg.userBox()->setCurrentIndex(c.user ? dlg.userBox()->findText(c.user) : 0);
    dlg.queryButton()->click();
    // The streamed site and user name the failing case in the test output.
    EXPECT_EQ(column(dlg, tAuditModel::ColAction), c.actions) << c.site << " / " << (c.user ? c.user : "-");
  }
}

TEST_F(AuditSites, ExportHasEachRowsSite) {
  TFrmAudit dlg(*trail, configured);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 5));
  dlg.userBox()->setCurrentIndex(dlg.userBox()->findText("op"));
  dlg.query();
  const QString path = dir.filePath("sites.csv");
  ASSERT_TRUE(dlg.exportCsv(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(),
            "\xEF\xBB\xBF"
            "Time,User,Action,Object,Details,Site\r\n"
            "2026-03-05 09:00:00,op,Silence,Alarm sound,\"15 minutes, until 2026-03-05 09:15:00\",main\r\n"
            "2026-03-05 11:00:00,op,Acknowledge,Rack 9 (10.0.0.9),,north\r\n");
}

// Tab goes from the user box to the site filter; Enter there lists once and leaves the dialog open;
// Escape closes it once.
TEST_F(AuditSites, TabEnterAndEscapeDoOneThingEach) {
  TFrmAudit dlg(*trail, configured);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 5));
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  dlg.userBox()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), dlg.siteBox());
  dlg.siteBox()->setCurrentIndex(dlg.siteBox()->findText("north"));
  // Counting clicked signals shows whether Return triggered the button once, and only once.
  QSignalSpy queries(dlg.queryButton(), &QPushButton::clicked);
  QSignalSpy finished(&dlg, &QDialog::finished);
  QTest::keyClick(dlg.siteBox(), Qt::Key_Return);
  EXPECT_EQ(queries.count(), 1);
  EXPECT_EQ(column(dlg, tAuditModel::ColAction), (std::vector<QString>{"PoC port", "Acknowledge"}));
  EXPECT_EQ(finished.count(), 0);
  QTest::keyClick(dlg.siteBox(), Qt::Key_Escape);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // Escape closes the dialog without running another query.
  EXPECT_EQ(queries.count(), 1);
}

// One table for every CSV writer: the audit and log viewers' exports and the trend export all quote
// through the same function (the log viewer's name for it included).
TEST(CsvFile, QuotesOnlyWhatNeedsItAndDisarmsFormulas) {
  // A field is quoted only for a comma, a double quote, CR or LF, and inner quotes are doubled. A
  // leading =, +, -, @, tab or CR gets an apostrophe, placed inside the quotes when both apply. An
  // = or apostrophe that is not first leaves the field as it is.
  const std::pair<QString, QString> cases[] = {
      {"plain", "plain"},
      {"10.0.0.5", "10.0.0.5"},
      {"The  Voltage of POC-1 is 52.5V", "The  Voltage of POC-1 is 52.5V"},
      {"2026-03-05 10:00:00", "2026-03-05 10:00:00"},
      {"", ""},
      {"a=b", "a=b"},
      {"'x", "'x"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"=1+2", "'=1+2"},
      {"+31 20", "'+31 20"},
      {"-3", "'-3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"@cmd, x", "\"'@cmd, x\""},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(csvField(in), out) << in.toStdString();
    // The log viewer's csvField must give the same output for every case.
    EXPECT_EQ(TFrmLog::csvField(in), out) << in.toStdString();
  }
}

TEST(AckComment, TrimmedCommentAndLimit) {
  TfrmAckComment dlg(QStringLiteral("3 alarms"));
  QTest::keyClicks(dlg.commentEdit(), "  truck on site ");
  // Spaces are trimmed from both ends of the typed text.
  EXPECT_EQ(dlg.comment(), "truck on site");
  EXPECT_EQ(dlg.commentEdit()->maxLength(), TfrmAckComment::kMaxComment);
  dlg.acknowledgeButton()->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Until it clears unless chosen otherwise; Tab reaches the choice, Enter acknowledges, Escape does not.
TEST(AckComment, HoldsUntilClearedOrForTheChosenTime) {
  TfrmAckComment dlg(QStringLiteral("1 alarm"));
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  // No hold time is chosen at first, and the focus starts in the comment.
  EXPECT_FALSE(dlg.holdFor().has_value());
  EXPECT_EQ(QApplication::focusWidget(), dlg.commentEdit());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dlg.holdBox());
  dlg.holdBox()->setCurrentIndex(dlg.holdBox()->findText(QStringLiteral("8 hours")));
  ASSERT_TRUE(dlg.holdFor().has_value());
  // The "8 hours" entry maps to exactly 8 hours.
  EXPECT_EQ(*dlg.holdFor(), std::chrono::hours(8));
  // Return from the hold box acknowledges the dialog; it does not change the choice.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  // A second dialog is used, so the first one's Accepted result cannot hide what Escape does here.
  TfrmAckComment dropped(QStringLiteral("1 alarm"));
  dropped.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dropped));
  QTest::keyClick(dropped.commentEdit(), Qt::Key_Escape);
  EXPECT_EQ(dropped.result(), QDialog::Rejected);
}

}  // namespace
