/*
 * Tests the history chart from its parts up: cutting samples into line pieces at missing minutes,
 * unit conversion, hover and CSV text, and the plot's lines, band and marks. The TrendChartApp
 * fixture builds an application in a temporary directory with a monitor on it, and history()
 * stores minutes through the application's recorder but keeps the last one held unwritten, so a
 * chart must join stored and live minutes. Further tests cover the rule preview dialog, the local
 * settings dialog and sys.ini, where the chart sits on the port page at several window sizes, and
 * the signal a grid row sends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <filesystem>

#include "EventKinds.h"
#include "TfrmSysSet.h"
#include "TfrmTrendPreview.h"
#include "TrendSeries.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"
#include "tMonitor.h"
#include "tPocPage.h"
#include "tTrendChart.h"
#include "tTrendDb.h"
#include "tTrendPlot.h"
#include "tTrendRecorder.h"
#include "tTrendSettings.h"

namespace {

// Every sample gets the same values 1, 2 and 3, so only its time (minute times 60000 ms) tells
// samples apart.
std::vector<tTrendSample> at(std::initializer_list<qint64> minutes) {
  std::vector<tTrendSample> s;
  for (qint64 m : minutes) s.push_back({m * 60000, 1, 2, 3});
  return s;
}

// Each case gives the half-open index ranges of runs whose samples lie exactly one step apart;
// minutes 0, 1, 3, 4 split after index 2 because 1 to 3 is two steps, and a lone sample still
// makes a run of one.
TEST(TrendSegments, ALineIsCutWhereNoReadingArrived) {
  struct tCase {
    const char* name;
    std::vector<tTrendSample> samples;
    qint64 stepMs;
    std::vector<std::pair<size_t, size_t>> runs;
  };
  const std::vector<tCase> cases = {
      {"none", {}, 60000, {}},
      {"one sample", at({5}), 60000, {{0, 1}}},
      {"consecutive minutes", at({0, 1, 2}), 60000, {{0, 3}}},
      {"one missing minute", at({0, 1, 3, 4}), 60000, {{0, 2}, {2, 4}}},
      {"a lone sample between gaps", at({0, 2, 4, 5}), 60000, {{0, 1}, {1, 2}, {2, 4}}},
      {"hour buckets", at({0, 60, 120, 240}), 3600000, {{0, 3}, {3, 4}}},
  };
  // The case name is streamed so a failure says which case broke.
  for (const tCase& c : cases) EXPECT_EQ(trendSegments(c.samples, c.stepMs), c.runs) << c.name;
}

TEST(TrendSeriesText, UnitsBandHoverAndCsv) {
  tTrendPoint p{29000000, {}};
  // The point's time is a minute number; its bucket holds counts, and the expected values apply
  // the same conversion, so 1000 current counts read as 122.07 mA.
  p.b = {1, 3, 1000, 1200, 9000, 9100, 9000000, 10920000, 1100, 9050, 9955000};
  const tTrendSample c = sampleOf(p, tTrendQuantity::Current);
  EXPECT_DOUBLE_EQ(c.min, 1000 * 122.07 / 1000);
  EXPECT_DOUBLE_EQ(c.max, 1200 * 122.07 / 1000);
  const tTrendSample w = sampleOf(p, tTrendQuantity::Power);
  EXPECT_DOUBLE_EQ(w.max, 10920000 * 122.07 / 1000 * 5.835 / 1000 / 1000);
  // A sample's time is in milliseconds: the minute number times 60000.
  EXPECT_EQ(c.ms, qint64{29000000} * 60000);

  tpowalarm rule{};
  rule.alarm_power_Current_v = 100;
  rule.alarm_power_Current = 20;
  // The band is the set value plus and minus the tolerance in percent: 100 with 20 gives 80 to
  // 120.
  ASSERT_TRUE(bandOf(rule, tTrendQuantity::Current));
  EXPECT_DOUBLE_EQ(bandOf(rule, tTrendQuantity::Current)->first, 80);
  EXPECT_DOUBLE_EQ(bandOf(rule, tTrendQuantity::Current)->second, 120);
  EXPECT_FALSE(bandOf(rule, tTrendQuantity::Voltage));  // tolerance 0: no check, no band

  // The hover ends with two spaces and the value to three decimals; its first 16 characters are
  // the local date and time to the minute.
  const QString hover = hoverText(c.ms, 122.07, tTrendQuantity::Current);
  EXPECT_TRUE(hover.endsWith(QStringLiteral("  122.070 mA"))) << hover.toStdString();
  EXPECT_EQ(hover.left(16), QDateTime::fromMSecsSinceEpoch(c.ms).toString("yyyy-MM-dd hh:mm"));

  tTrendPlotData d;
  d.quantity = tTrendQuantity::Voltage;
  d.samples = {{0, 1, 2.5, 3}, {60000, 4, 5, 6}};
  // The export starts with the UTF-8 byte order mark, names the quantity's unit in the header and
  // ends every line with CRLF, so a header and two samples give three line ends.
  const QByteArray csv = trendCsv(d);
  EXPECT_TRUE(
      csv.startsWith("\xEF\xBB\xBF"
                     "Time,Minimum(V),Mean(V),Maximum(V)\r\n"));
  EXPECT_EQ(csv.count("\r\n"), 3);
  EXPECT_TRUE(csv.contains(",1.000,2.500,3.000\r\n"));
}

TEST(TrendPlot, DrawsPiecesBandAndMarks) {
  tTrendPlot plot;
  tTrendPlotData d;
  d.fromMs = 0;
  d.toMs = 10 * 60000;
  // Minutes 0, 1, 2, then 5, 6, then 8 form three pieces; the gaps at 3 to 4 and 7 cut the line.
  d.samples = at({0, 1, 2, 5, 6, 8});
  d.band = std::pair{1.5, 2.5};
  d.marks = {{60000, true, "up"}, {6 * 60000, false, "down"}};
  plot.setData(d);
  EXPECT_EQ(plot.lineCount(), 3);
  EXPECT_TRUE(plot.hasBand());
  EXPECT_EQ(plot.markCount(), 2);
  // Hovering at the first mark's time brings that mark's text into the hover.
  plot.hoverAt(60000, 2);
  EXPECT_TRUE(plot.lastHover().contains("up"));
  d.band.reset();
  d.marks.clear();
  d.samples.clear();
  plot.setData(d);
  EXPECT_EQ(plot.lineCount(), 0);
  EXPECT_FALSE(plot.hasBand());
}

// Only port 1 reads; every other port's current and voltage stay zero.
MSG_EOC_CURRENT_VOLTAGE_t port1(uint16_t c) {
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  r.Port_Current[0] = c;
  r.Port_Voltage[0] = 9000;
  return r;
}

class TrendChartApp : public ::testing::Test {
 protected:
  tTempDir dir;
  tApp app{dir.path()};
  tMonitor monitor{app};
  // The minute comes from the real clock, so these tests place their readings relative to the time
  // they run.
  int64_t now = tTrendRecorder::minuteOf(tTrendRecorder::nowSeconds());
  // Device 5 and this address match what history() folds and the SysLOG row inserted below.
  tTrendPort port{5, "10.0.0.5", "EOC16-05", 1, 1, {}};

  // Stored minutes now-30..now-21 and now-10..now-2 (a gap between), minute now-1 held.
  void history() {
    // Minutes now-30 to now-21 and now-10 to now-2 are folded, 10 and 9 minutes, each one second
    // into its minute, with currents that vary by m % 7.
    for (int64_t m = now - 30; m < now - 1; ++m)
      if (m < now - 20 || m >= now - 10) app.trend().fold(5, 16, port1(uint16_t(800 + (m % 7))), m * 60 + 1);
    // Flushing up to now-1 stores those minutes, so the fold after it stays held only in the
    // recorder.
    ASSERT_TRUE(app.trend().flush(now - 1));
    app.trend().fold(5, 16, port1(820), (now - 1) * 60 + 1);
  }
};

TEST_F(TrendChartApp, StoredAndLiveMinutesWithTheGapKept) {
  history();
  const std::string when =
      QDateTime::fromSecsSinceEpoch((now - 5) * 60).toString("yyyy-MM-dd hh:mm:ss").toStdString();
  // A power event logged for this address and port at now-5 is what becomes the chart's one mark.
  app.db().execsql(
      "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values (1,'10.0.0.5',0,1,?1,0,?2)",
      {int64_t{entpow_c}, when});
  tTrendChart chart(monitor);
  port.rule = tpowalarm{};
  port.rule->alarm_power_Current_v = 100;
  port.rule->alarm_power_Current = 10;
  chart.setRange(tTrendChart::Hour);
  chart.setPort(port);
  const tTrendPlotData& d = chart.plot()->data();
  // 10 stored minutes before the gap, 9 after it, and the held minute now-1.
  EXPECT_EQ(d.samples.size(), 10u + 9u + 1u);
  EXPECT_EQ(chart.plot()->lineCount(), 2);  // before the gap; after it, up to the live minute
  EXPECT_TRUE(chart.plot()->hasBand());
  EXPECT_EQ(chart.plot()->markCount(), 1);
  EXPECT_EQ(d.samples.back().ms, (now - 1) * 60000);
  EXPECT_TRUE(chart.status()->text().isEmpty());

  // New readings show without reopening the chart.
  app.trend().fold(5, 16, port1(900), (now - 1) * 60 + 2);
  chart.refresh();
  EXPECT_DOUBLE_EQ(chart.plot()->data().samples.back().max, 900 * 122.07 / 1000);

  const QString csv = QString::fromStdString((dir / "t.csv").string());
  ASSERT_TRUE(chart.exportCsv(csv));
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A header line and one line for each of the 20 samples.
  EXPECT_EQ(f.readAll().count("\r\n"), 1 + 20);
  const QString png = QString::fromStdString((dir / "t.png").string());
  chart.resize(700, 300);
  ASSERT_TRUE(chart.exportPng(png));
  EXPECT_FALSE(QImage(png).isNull());
}

TEST_F(TrendChartApp, ThirtyDaysUseHourBuckets) {
  history();
  tTrendChart chart(monitor);
  chart.setRange(tTrendChart::Month);
  chart.setPort(port);
  const tTrendPlotData& d = chart.plot()->data();
  EXPECT_EQ(d.stepMs, 3600000);
  ASSERT_FALSE(d.samples.empty());
  // A thirty-day range reads hour rows, so the stored and held minutes of the last hour or two
  // come back as at most two hour samples.
  EXPECT_LE(d.samples.size(), 2u);  // the last hour or two, rolled up from their minutes
  EXPECT_EQ(d.samples.back().max, 820 * 122.07 / 1000);
}

TEST_F(TrendChartApp, AnUnusableHistoryFileIsSaidAndTheLiveMinuteStillShown) {
  // 4096 bytes of text are not a database the history can open; the chart reports this in its
  // status and still plots the one held minute.
  writeFileText(dir / "Trend.dat", std::string(4096, 'x'));
  app.trend().fold(5, 16, port1(820), now * 60 + 1);
  tTrendChart chart(monitor);
  chart.setPort(port);
  EXPECT_TRUE(chart.status()->text().startsWith("History unavailable"))
      << chart.status()->text().toStdString();
  EXPECT_EQ(chart.plot()->data().samples.size(), 1u);
}

TEST_F(TrendChartApp, PreviewCountsWhatTheBandWouldHaveRaised) {
  // Port 2 steps out of its band for minutes now-20..now-16 and back; port 1 stays in.
  for (int64_t m = now - 30; m < now - 1; ++m) {
    MSG_EOC_CURRENT_VOLTAGE_t r{};
    r.Port_Current[0] = 819;
    // With a band of 100 mA plus or minus 10 %, 819 counts (about 100 mA) is inside and 1000
    // counts (about 122 mA) outside, so port 2 is raised at now-20 and cleared at now-15: two
    // rows.
    r.Port_Current[1] = (m >= now - 20 && m < now - 15) ? 1000 : 819;
    r.Port_Voltage[0] = r.Port_Voltage[1] = 9000;
    app.trend().fold(5, 16, r, m * 60 + 1);
  }
  ASSERT_TRUE(app.trend().flush(now - 1));
  std::array<tpowalarm, 16> s{};
  // The other ports keep tolerance 0, which means no check, so their rows show 0.
  for (size_t i : {0, 1}) s[i].alarm_power_Current_v = 100, s[i].alarm_power_Current = 10;  // others read 0
  TfrmTrendPreview dialog(app, port, s);
  EXPECT_EQ(dialog.result().total(), 2);
  EXPECT_EQ(dialog.result().busiestPort(), 2);
  EXPECT_EQ(dialog.table()->rowCount(), 16);
  // Table row 1 is port 2; its text gives the total, then the raised and cleared counts.
  EXPECT_TRUE(dialog.table()->item(1, 1)->text().startsWith("2  (1 abnormal, 1 back)"));
  EXPECT_EQ(dialog.table()->item(0, 1)->text(), "0");
  EXPECT_TRUE(dialog.summary()->text().contains("would have written 2 alarm rows"));
  EXPECT_EQ(dialog.plot()->markCount(), 2);
  EXPECT_EQ(dialog.plot()->data().marks.front().ms, (now - 20) * 60000);
}

TEST_F(TrendChartApp, LocalParametersKeepTheHistorySettingsInSysIni) {
  {
    TfrmSysSet dialog(app);
    // A fresh application shows the defaults: 30 days kept, a sample setting of 0 and a 2048 MiB
    // size limit.
    EXPECT_EQ(dialog.retentionBox()->value(), 30);
    EXPECT_EQ(dialog.sampleBox()->value(), 0);
    EXPECT_EQ(dialog.sizeBox()->value(), 2048);
    dialog.saveButton()->click();  // nothing changed: sys.ini gets no trend section
    EXPECT_FALSE(std::filesystem::exists(dir / "sys.ini") &&
                 readFileText(dir / "sys.ini").find("[trend]") != std::string::npos);
  }
  TfrmSysSet dialog(app);
  dialog.retentionBox()->setValue(7);
  dialog.sampleBox()->setValue(15);
  dialog.sizeBox()->setValue(4096);
  dialog.saveButton()->click();
  EXPECT_EQ(tTrendSettings::read(dir / "sys.ini"), (tTrendSettings{7, 15, 4096}));
  // Saving changes the settings file and the running recorder's settings both.
  EXPECT_EQ(app.trend().settings(), (tTrendSettings{7, 15, 4096}));
}

// The page is 390 pixels tall in the console; its width follows the window. Wherever the chart
// goes, all of it (its export buttons included) must lie on the page and be big enough to read.
TEST_F(TrendChartApp, TheChartStaysOnThePageAtEveryWindowWidth) {
  struct tCase {
    QSize page;
    bool besideGrid;
  };
  // Each case is a page size and whether the chart should sit right of the grid rather than under
  // it.
  const std::vector<tCase> cases = {
      {{1700, 390}, true},   // wide window: full chart right of the grid
      {{1171, 390}, true},   // 1366-pixel window: too low for below, narrower chart beside
      {{1000, 800}, false},  // narrow but tall: under the grid
      {{825, 390}, false},   // 1024-pixel window: under the grid, which gives up rows for it
  };
  for (const tCase& c : cases) {
    tPocPage page(nullptr);
    tTrendChart* chart = attachTrendChart(monitor, page);
    page.resize(c.page);
    page.show();
    QApplication::processEvents();
    const QRect g = page.grid()->geometry();
    const QRect r = chart->geometry();
    const std::string name = std::to_string(c.page.width()) + "x" + std::to_string(c.page.height());
    EXPECT_TRUE(page.rect().contains(r)) << name;
    EXPECT_FALSE(r.intersects(g)) << name;
    EXPECT_EQ(r.left() > g.right(), c.besideGrid) << name;
    EXPECT_GE(r.width(), 280) << name;
    EXPECT_GE(r.height(), 240) << name;
    // The readings' age sits over the grid, on the page, clear of the chart.
    const QRect a = page.ageLabel()->geometry();
    EXPECT_TRUE(page.rect().contains(a)) << name;
    EXPECT_LE(a.bottom(), g.top()) << name;
    EXPECT_FALSE(a.intersects(r)) << name;
    EXPECT_GT(g.height(), a.height()) << name;
    for (QPushButton* b : chart->findChildren<QPushButton*>()) {
      // A button's rectangle is mapped into page coordinates so it can be compared with the
      // chart's geometry.
      const QRect onPage(b->mapTo(&page, QPoint(0, 0)), b->size());
      EXPECT_TRUE(r.contains(onPage)) << name << " " << b->text().toStdString();
      EXPECT_GE(b->width(), b->minimumSizeHint().width()) << name << " " << b->text().toStdString();
    }
  }
}

TEST(TrendPocPage, SelectingAPortRowAnnouncesThePort) {
  tPocPage page(nullptr);
  page.sizepocgrid(1);
  QSignalSpy spy(&page, &tPocPage::portSelected);
  // Choosing row index 2 announces port 3: the port is the row index plus one.
  page.grid()->setCurrentCell(2, 1);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
}

}  // namespace

int main(int argc, char** argv) {
  // Without a platform chosen, Qt is told to draw offscreen so the widgets can be built without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
