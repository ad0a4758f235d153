// The alarm report dialog: periods, the figures shown, the chart, the tables, the keys and the CSV export.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "DialogTestSupport.h"
#include "EventKinds.h"
#include "TfrmAlarmReport.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tClientDb.h"

namespace {

// Every time in this file falls in March 2026, so a test only chooses the day and the clock time.
tDateTime at(int day, int h, int m, int s = 0) {
  return {2026, 3, day, h, m, s};
}

class AlarmReportDialog : public DialogTest {
 protected:
  AlarmReportDialog() {
    // A chassis the server names "=Rack 1" (a name a spreadsheet would take as a formula).
    tTestDevice d;
    d.name = "=Rack 1";
    d.ip = {10, 0, 0, 5};
    connectDevices({d});
    std::vector<tLogRow> rows;
    // 10.0.0.5: C-LINK 1~4 lost three times within a minute, and its PoC 2 current once.
    for (int s : {0, 20, 40}) {
      // Each loss is followed 5 seconds later by a row of level 1. Three such pairs at 08:00:00,
      // :20 and :40 are what the report counts as 3 cleared and flags as chattering.
      rows.push_back({"10.0.0.5", 1, 1, entEoc, 0, at(5, 8, 0, s)});
      rows.push_back({"10.0.0.5", 1, 1, entEoc, 1, at(5, 8, 0, s + 5)});
    }
    // The faddr 812000000 is the reading that the acknowledgement below spells as 812.0mA.
    rows.push_back({"10.0.0.5", 812000000, 2, entpow_c, 0, at(5, 9, 0)});
    // 10.0.0.7 lost since the 2nd, still lost at the end of the week.
    rows.push_back({"10.0.0.7", 0, 0, entBoxOff, 0, at(2, 6, 0)});
    app->db().log().addRows(rows);
    // The trail's clock is fixed at 09:01:30 on the 5th, 90 s after the PoC alarm at 09:00. That
    // gap gives the 1:30 median shown and the 90.0 s value exported.
    tAuditTrail trail(app->db(), [] { return at(5, 9, 1, 30); });
    trail.write("op", "Acknowledge", "=Rack 1 (10.0.0.5)",
                "=Rack 1 (10.0.0.5): The Current of POC-2 is 812.0mA and Abnormal. ");
  }
};

// The end is always the day after the chosen day, and the start counts back from that end: 1 day,
// 7 days (Mar 6 minus 7 is Feb 27) or one month. For the 31st, April 1 minus one month gives March
// 1.
TEST(AlarmReportPeriod, DayWeekAndMonthEndWithTheChosenDay) {
  using P = TfrmAlarmReport;
  const QDate d(2026, 3, 5);
  EXPECT_EQ(P::periodOf(P::Day, d), std::make_pair(QDate(2026, 3, 5), QDate(2026, 3, 6)));
  EXPECT_EQ(P::periodOf(P::Week, d), std::make_pair(QDate(2026, 2, 27), QDate(2026, 3, 6)));
  EXPECT_EQ(P::periodOf(P::Month, d), std::make_pair(QDate(2026, 2, 6), QDate(2026, 3, 6)));
  EXPECT_EQ(P::periodOf(P::Month, QDate(2026, 3, 31)), std::make_pair(QDate(2026, 3, 1), QDate(2026, 4, 1)));
}

TEST_F(AlarmReportDialog, EnterShowsTheWeeksFiguresChartAndTables) {
  TfrmAlarmReport dlg(*app);
  dlg.show();
  dlg.periodBox()->setCurrentIndex(TfrmAlarmReport::Week);
  dlg.endDate()->setDate(QDate(2026, 3, 5));
  // Return in the date field runs the report without any button being pressed.
  QTest::keyClick(dlg.endDate(), Qt::Key_Return);

  // Five alarms: three C-LINK losses and one PoC current on the 5th, plus the chassis lost on the
  // 2nd.
  EXPECT_EQ(dlg.figure("alarms")->text(), "5 (3 cleared within the period)");
  // Five alarms spread over 1008 periods average about 0.005, which shows as 0.00. The peak is the
  // three C-LINK losses that share the 08:00 period.
  EXPECT_EQ(dlg.figure("rate")->text(), "average 0.00, peak 3 at 2026-03-05 08:00");
  // 1008 is 7 days × 144 ten-minute periods, and no period reaches the flood line of 10.
  EXPECT_EQ(dlg.figure("flood")->text(), "0 of 1008 (0.0 %)");
  EXPECT_EQ(dlg.figure("chattering")->text(), "1");
  EXPECT_EQ(dlg.figure("stale")->text(), "1");
  // The single audit entry is the only acknowledgement, so its 90 s is both the median and the
  // p90.
  EXPECT_EQ(dlg.figure("ack")->text(), "1 of 5 acknowledged; median 1:30, p90 1:30");

  ASSERT_EQ(dlg.topTable()->rowCount(), 3);
  EXPECT_EQ(dlg.topTable()->item(0, 1)->text(), "=Rack 1 (10.0.0.5)");
  EXPECT_EQ(dlg.topTable()->item(0, 2)->text(), "C-LINK 1~4 no signal");
  EXPECT_EQ(dlg.topTable()->item(0, 3)->text(), "3");
  ASSERT_EQ(dlg.staleTable()->rowCount(), 1);
  EXPECT_EQ(dlg.staleTable()->item(0, 0)->text(), "10.0.0.7");
  EXPECT_EQ(dlg.staleTable()->item(0, 3)->text(), "still active");
  // From Mar 2 06:00 to the period's end at Mar 6 00:00 is 3 days and 18 hours.
  EXPECT_EQ(dlg.staleTable()->item(0, 4)->text(), "3 d 18:00:00");
  ASSERT_EQ(dlg.chatterTable()->rowCount(), 1);
  EXPECT_EQ(dlg.chatterTable()->item(0, 3)->text(), "3");

  // The rate as steps over the week's 1,008 periods, and the flood line.
  const QList<QAbstractSeries*> series = dlg.chartView()->chart()->series();
  ASSERT_EQ(series.size(), 2);
  const auto* rate = qobject_cast<QLineSeries*>(series[0]);
  ASSERT_NE(rate, nullptr);
  // Each period adds two points, one at its start and one at its end, which draws the rate as
  // steps.
  EXPECT_EQ(rate->count(), 2 * 1008);
  double top = 0;
  for (const QPointF& p : rate->points()) top = std::max(top, p.y());
  EXPECT_EQ(top, 3.0);
  EXPECT_EQ(qobject_cast<QLineSeries*>(series[1])->at(0).y(), 10.0);

  // A day without alarms empties everything again.
  dlg.periodBox()->setCurrentIndex(TfrmAlarmReport::Day);
  // March 1 has no rows, since the box-off row is on the 2nd. One day is 144 periods, giving 288
  // points.
  dlg.endDate()->setDate(QDate(2026, 3, 1));
  dlg.showButton()->click();
  EXPECT_EQ(dlg.figure("alarms")->text(), "0 (0 cleared within the period)");
  EXPECT_EQ(dlg.topTable()->rowCount(), 0);
  EXPECT_EQ(qobject_cast<QLineSeries*>(dlg.chartView()->chart()->series()[0])->count(), 2 * 144);
}

TEST_F(AlarmReportDialog, CsvExportReadsBackWithEveryFigure) {
  TfrmAlarmReport dlg(*app);
  dlg.periodBox()->setCurrentIndex(TfrmAlarmReport::Day);
  dlg.endDate()->setDate(QDate(2026, 3, 5));
  dlg.showButton()->click();
  const QString path = fdir.filePath("report.csv");
  ASSERT_TRUE(dlg.exportCsv(path));

  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines[0], "Section,Chassis,Condition,Time,Value");
  // The Day period covers only the 5th, so the box-off from the 2nd drops out and 4 alarms remain.
  EXPECT_TRUE(lines.contains("Figure,,Alarms,,4"));
  EXPECT_TRUE(lines.contains("Figure,,Peak alarms per 10 minutes,2026-03-05 08:00:00,3"));
  // The name holds a comma and is quoted for that reason, and 90.0 is the 1:30 in seconds.
  EXPECT_TRUE(lines.contains("Figure,,\"Time to acknowledge, median (s)\",,90.0"));
  // The chassis's name reaches the file as text, never as a formula.
  EXPECT_TRUE(lines.contains("Most frequent,'=Rack 1 (10.0.0.5),C-LINK 1~4 no signal,,3"));
  // A chassis name starting with "=" is prefixed with an apostrophe in every section it appears
  // in, this one included.
  EXPECT_TRUE(lines.contains("Chattering,'=Rack 1 (10.0.0.5),C-LINK 1~4 no signal,2026-03-05 08:00:00,3"));
  // One row for each 10-minute period of the day, in order.
  QStringList rate;
  for (const QString& l : lines)
    if (l.startsWith("Alarms per 10 minutes,")) rate << l;
  ASSERT_EQ(rate.size(), 144);
  EXPECT_EQ(rate[0], "Alarms per 10 minutes,,,2026-03-05 00:00:00,0");
  // Row 48 starts at 48 × 10 min = 08:00, where the three losses fall, and row 54 at 09:00 holds
  // the PoC alarm.
  EXPECT_EQ(rate[48], "Alarms per 10 minutes,,,2026-03-05 08:00:00,3");
  EXPECT_EQ(rate[54], "Alarms per 10 minutes,,,2026-03-05 09:00:00,1");
}

TEST_F(AlarmReportDialog, TabMovesOnAndEscapeCloses) {
  TfrmAlarmReport dlg(*app);
  dlg.show();
  dlg.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  // Enter anywhere runs the report, and Export never turns into the default button when it gets
  // focus.
  EXPECT_TRUE(dlg.showButton()->isDefault());
  EXPECT_FALSE(dlg.exportButton()->autoDefault());
  dlg.periodBox()->setFocus();
  const auto inDate = [&] {
    QWidget* w = QApplication::focusWidget();
    return w == dlg.endDate() || dlg.endDate()->isAncestorOf(w);
  };
  QTest::keyClick(dlg.periodBox(), Qt::Key_Tab);
  EXPECT_TRUE(inDate());
  // The date's own sections (year, month, day) take Tab first, then the focus moves on.
  for (int i = 0; i < 4 && inDate(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dlg.showButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

}  // namespace
