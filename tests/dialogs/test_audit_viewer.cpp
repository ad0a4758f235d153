// The audit viewer, its CSV export and the acknowledgement comment box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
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
  AuditViewer() {
    db =
        std::make_unique<tClientDb>(dir.filePath("SysDb.dat").toStdString(), [] { return std::string("h"); });
    trail = std::make_unique<tAuditTrail>(*db, [this] { return now; });
    at({2026, 3, 4, 23, 0, 0}, "op", "Login", "op", "");
    at({2026, 3, 5, 8, 0, 0}, "admin", "Acknowledge", "Rack 1 (10.0.0.1)",
       "comment: truck on site; POW 5 no signal");
    at({2026, 3, 5, 9, 0, 0}, "op", "Silence", "Alarm sound", "15 minutes, until 2026-03-05 09:15:00");
    at({2026, 3, 6, 0, 0, 0}, "admin", "Logout", "admin", "");
  }
  void at(tDateTime t, const char* user, const char* action, const char* object, const char* details) {
    now = t;
    trail->write(user, action, object, details);
  }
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
  ASSERT_EQ(dlg.userBox()->count(), 3);
  EXPECT_EQ(dlg.userBox()->itemText(1), "admin");
  EXPECT_EQ(dlg.userBox()->itemText(2), "op");
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 5));
  dlg.queryButton()->click();
  EXPECT_EQ(column(dlg, tAuditModel::ColAction), (std::vector<QString>{"Acknowledge", "Silence"}));
  EXPECT_EQ(dlg.model()->cellText(0, tAuditModel::ColTime), "2026-03-05 08:00:00");
  dlg.userBox()->setCurrentIndex(2);
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  dlg.startDate()->setDate(QDate(2026, 3, 4));
  dlg.queryButton()->click();
  EXPECT_EQ(column(dlg, tAuditModel::ColAction), (std::vector<QString>{"Login", "Silence"}));
}

TEST_F(AuditViewer, ExportsTheRowsShownAsTheLogViewerDoes) {
  TFrmAudit dlg(*trail);
  dlg.startDate()->setDate(QDate(2026, 3, 5));
  dlg.endDate()->setDate(QDate(2026, 3, 6));
  dlg.userBox()->setCurrentIndex(1);
  dlg.query();
  const QString path = dir.filePath("audit.csv");
  ASSERT_TRUE(dlg.exportCsv(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray expected =
      "\xEF\xBB\xBF"
      "Time,User,Action,Object,Details\r\n"
      "2026-03-05 08:00:00,admin,Acknowledge,Rack 1 (10.0.0.1),comment: truck on site; POW 5 no signal\r\n"
      "2026-03-06 00:00:00,admin,Logout,admin,\r\n";
  EXPECT_EQ(f.readAll(), expected);
  EXPECT_FALSE(dlg.exportCsv(dir.filePath("missing/dir/out.csv")));
}

// One table for every CSV writer: the audit and log viewers' exports and the trend export all quote
// through the same function (the log viewer's name for it included).
TEST(CsvFile, QuotesOnlyWhatNeedsItAndDisarmsFormulas) {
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
    EXPECT_EQ(TFrmLog::csvField(in), out) << in.toStdString();
  }
}

TEST(AckComment, TrimmedCommentAndLimit) {
  TfrmAckComment dlg(QStringLiteral("3 alarms"));
  QTest::keyClicks(dlg.commentEdit(), "  truck on site ");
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
  EXPECT_FALSE(dlg.holdFor().has_value());
  EXPECT_EQ(QApplication::focusWidget(), dlg.commentEdit());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dlg.holdBox());
  dlg.holdBox()->setCurrentIndex(dlg.holdBox()->findText(QStringLiteral("8 hours")));
  ASSERT_TRUE(dlg.holdFor().has_value());
  EXPECT_EQ(*dlg.holdFor(), std::chrono::hours(8));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  TfrmAckComment dropped(QStringLiteral("1 alarm"));
  dropped.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dropped));
  QTest::keyClick(dropped.commentEdit(), Qt::Key_Escape);
  EXPECT_EQ(dropped.result(), QDialog::Rejected);
}

}  // namespace
