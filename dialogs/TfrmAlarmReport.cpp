/*
 * Shows and exports the alarm report for a day, a week or a month ending on a chosen date. The
 * constructor lays out the period row, a grid of six named figure labels, the chart and three
 * tables, then computes once so the dialog opens on the week ending today. compute turns the combo
 * and the date into a day range, stores tAlarmReport::compute's result in fresult and calls
 * showResult. showResult sets the figures, then redraws the chart and refills the tables from that
 * one result. Export CSV writes fresult through csvRows, so it holds the last computed report, not
 * the period now selected.
 */
#include "TfrmAlarmReport.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <map>

#include "CsvFile.h"
#include "ViewerParts.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tChatterSettings.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

const QColor kRate(31, 96, 180);
const QColor kFlood(220, 40, 30);

// No time zone is given, so the QDateTime is in local time; the chart and the period text both
// rely on this.
QDateTime qtTime(const tDateTime& t) {
  return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

QString timeText(const tDateTime& t) {
  return QString::fromStdString(t.displayText());
}

// "42 s", "3:43", "26:22:10" or "5 d 13:45:53": an acknowledgement takes seconds to minutes, a
// stale alarm days.
QString durationText(double seconds) {
  // Rounds to whole seconds first. Days split off only from 48 h, so 90000 s reads 25:00:00 while
  // 200000 s reads 2 d 7:33:20, with the hours unpadded.
  const auto s = static_cast<int64_t>(seconds + 0.5);
  const auto two = [](int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QChar('0')); };
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(two(s % 60));
  const int64_t days = s < 48 * 3600 ? 0 : s / 86400;
  const QString hms = QStringLiteral("%1:%2:%3").arg(s / 3600 - days * 24).arg(two(s / 60 % 60), two(s % 60));
  return days == 0 ? hms : QStringLiteral("%1 d ").arg(days) + hms;
}

QString number(double v, int decimals) {
  return QString::number(v, 'f', decimals);
}

QString src(const std::string& s) {
  return QString::fromStdString(s);
}

// Each list table gets the shared record-table setup, and its last column stretches to the table's
// width.
QTableWidget* listTable(const QStringList& headers, QWidget* parent) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  t->setHorizontalHeaderLabels(headers);
  setupRecordTable(t);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

// The row must already exist through setRowCount, and the table takes ownership of each new item.
void setRow(QTableWidget* t, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

}  // namespace

TfrmAlarmReport::TfrmAlarmReport(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Alarm Report"), QSize(1000, 700)),
      fapp(app),
      fsettings(settingsOf(app)) {
  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(4, 6, 4, 4);
  addHeading(layout, "Report Period");
  layout->addLayout(makeConditionRow());
  layout->addLayout(makeFigureGrid());
  makeChartAndLists();
  // The stretch factors 3 and 2 give the chart three fifths of any spare height and the tabs two
  // fifths.
  layout->addWidget(fchart, 3);
  layout->addWidget(ftabs, 2);

  connect(fshow, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { compute(); }); });
  connect(fexport, &QPushButton::clicked, this, &TfrmAlarmReport::exportClicked);
  // Computed once at construction through the same guardedAction as the Show button, so the first
  // view needs no click.
  guardedAction(this, [this] { compute(); });
}

QHBoxLayout* TfrmAlarmReport::makeConditionRow() {
  fperiod = new QComboBox(body());
  fperiod->addItems({"Day", "Week", "Month"});
  // The index is later cast straight to Period, so the item order must stay Day, Week, Month to
  // match the enum values 0, 1, 2.
  fperiod->setCurrentIndex(Week);
  fend = datePicker(QDate::currentDate(), body());
  fshow = new QPushButton("Show", body());
  // Enter anywhere in the dialog shows the report of the period chosen.
  fshow->setDefault(true);
  fexport = new QPushButton("Export CSV", body());
  // Not an auto-default button, so it does not take the Enter key from Show when it gets focus.
  fexport->setAutoDefault(false);
  fperiodText = new QLabel(body());

  auto* conditions = new QHBoxLayout;
  conditions->addWidget(new QLabel("Period", body()));
  conditions->addWidget(fperiod);
  conditions->addWidget(new QLabel("ending", body()));
  conditions->addWidget(fend);
  conditions->addSpacing(16);
  conditions->addWidget(fshow);
  conditions->addSpacing(16);
  conditions->addWidget(fperiodText, 1);
  conditions->addWidget(fexport);
  return conditions;
}

QGridLayout* TfrmAlarmReport::makeFigureGrid() {
  auto* figures = new QGridLayout;
  const std::pair<const char*, QString> names[] = {
      {"alarms", "Alarms"},
      {"rate", "Alarms per 10 minutes"},
      {"flood", QStringLiteral("10-minute periods in flood (more than %1)").arg(fsettings.floodAlarms)},
      {"chattering", fsettings.chatterActivations <= 0
                         ? QStringLiteral("Chattering conditions (not looked for)")
                         : QStringLiteral("Chattering conditions (%1 or more within %2 s)")
                               .arg(fsettings.chatterActivations)
                               .arg(fsettings.chatterSeconds)},
      {"stale", QStringLiteral("Stale alarms (active longer than %1 h)").arg(fsettings.staleHours)},
      {"ack", "Time to acknowledge"},
  };
  // Entry k goes to grid row k/2, with its caption in column (k%2)*2 and its value beside it. For
  // example, "flood" (k = 2) lands in row 1, columns 0 and 1. The captions are fixed here from
  // fsettings, which is read once per dialog.
  int row = 0;
  for (const auto& [name, caption] : names) {
    auto* value = new QLabel(body());
    value->setObjectName(QString::fromLatin1(name));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    figures->addWidget(new QLabel(caption + ":", body()), row / 2, (row % 2) * 2);
    figures->addWidget(value, row / 2, (row % 2) * 2 + 1);
    // The name is kept beside the label so figure() can look it up. showResult calls setText on
    // figure()'s result directly, so the names it uses must match these six.
    ffigures.emplace_back(QString::fromLatin1(name), value);
    ++row;
  }
  // Columns 1 and 3 hold the values, so they take the spare width and the captions stay narrow.
  figures->setColumnStretch(1, 1);
  figures->setColumnStretch(3, 1);
  return figures;
}

void TfrmAlarmReport::makeChartAndLists() {
  fchart = new QChartView(new QChart, body());
  fchart->setRenderHint(QPainter::Antialiasing);
  fchart->chart()->setMargins(QMargins(4, 4, 4, 4));
  fchart->chart()->setBackgroundRoundness(0);
  fchart->setMinimumHeight(230);

  ftop = listTable({"Rank", "Chassis", "Condition", "Alarms"}, body());
  fchatter = listTable({"Chassis", "Condition", "Alarms", "Most within window", "First chattered"}, body());
  fstale = listTable({"Chassis", "Condition", "Active since", "Cleared", "Active for"}, body());
  ftabs = new QTabWidget(body());
  ftabs->addTab(ftop, "Most frequent sources");
  ftabs->addTab(fchatter, "Chattering");
  ftabs->addTab(fstale, "Stale");
}

// A linear search over the six entries; any other name gives null.
QLabel* TfrmAlarmReport::figure(const QString& name) const {
  for (const auto& [n, label] : ffigures)
    if (n == name) return label;
  return nullptr;
}

// The range is half open, [first, end), where end is the day after last. Day gives one day. Week
// gives seven days ending on last. Every other value means Month, which starts one calendar month
// before end, so a month ending on the 14th starts on the 15th of the month before.
std::pair<QDate, QDate> TfrmAlarmReport::periodOf(Period period, const QDate& last) {
  const QDate end = last.addDays(1);
  switch (period) {
    case Day:
      return {last, end};
    case Week:
      return {end.addDays(-7), end};
    default:
      return {end.addMonths(-1), end};
  }
}

tAlarmReportSettings TfrmAlarmReport::settingsOf(const tApp& app) {
  // The limits the active alarms chatter by, so both name the same conditions.
  const tChatterSettings chatter = tChatterSettings::read(app.workdir() / "sys.ini");
  // Only the two chatter fields come from the file; every other field keeps the value
  // tAlarmReportSettings starts with.
  tAlarmReportSettings s;
  s.chatterActivations = chatter.activations;
  s.chatterSeconds = chatter.seconds;
  return s;
}

void TfrmAlarmReport::compute() {
  // A month of a full log takes about a second: say so while it is read.
  struct tWaitCursor {
    // The destructor restores the cursor whether compute returns or throws, so a failed query does
    // not leave the wait cursor showing.
    tWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~tWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  } waiting;
  // The end date is the last day included; periodOf moves it one day on to make the exclusive end.
  const auto [first, end] = periodOf(static_cast<Period>(fperiod->currentIndex()), fend->date());
  // If the computation throws, fresult and everything on screen keep the previous report.
  fresult = tAlarmReport::compute(fapp.db(), midnightOf(first), midnightOf(end), fsettings);
  showResult();
}

QString TfrmAlarmReport::nameOf(const std::string& address) const {
  // The log keeps addresses only; the names are those the server gives the chassis now.
  tobjBoxMen* registry = fapp.registry();
  if (registry == nullptr) return {};
  // The lock is held for the whole walk, so the list cannot change between count() and the
  // lookups. The first box whose address matches gives the name. This runs once per table row and
  // once per CSV chassis cell.
  auto hold = registry->lock();
  for (int i = 0; i < registry->count(); ++i) {
    const tobjBox* box = registry->getobjboxbyid(i);
    if (box != nullptr && box->boxRD().ip == address) return src(box->boxRD().fname);
  }
  return {};
}

// Gives "name (address)" when a box has that address, and the bare address otherwise.
QString TfrmAlarmReport::chassisText(const std::string& address) const {
  const QString name = nameOf(address);
  return name.isEmpty() ? src(address) : name + " (" + src(address) + ")";
}

void TfrmAlarmReport::showResult() {
  const tAlarmReportResult& r = fresult;
  // r.to is the exclusive end, so the last day shown is the day before it. The day count includes
  // both ends: a from on the 1st and a to on the 8th give last = 7th and 7 days.
  const QDate last = qtTime(r.to).date().addDays(-1);
  const qint64 days = qtTime(r.from).date().daysTo(last) + 1;
  fperiodText->setText(QStringLiteral("%1 to %2 (%3 %4)")
                           .arg(qtTime(r.from).date().toString(Qt::ISODate), last.toString(Qt::ISODate))
                           .arg(days)
                           .arg(days == 1 ? "day" : "days"));
  figure("alarms")->setText(QStringLiteral("%1 (%2 cleared within the period)").arg(r.alarms).arg(r.cleared));
  QString rate =
      QStringLiteral("average %1, peak %2").arg(number(r.averagePerPeriod, 2)).arg(r.peakPerPeriod);
  if (r.peakAt) rate += " at " + timeText(*r.peakAt).left(16);
  figure("rate")->setText(rate);
  // The share is printed as a percentage with one decimal. Its denominator is the number of
  // periods in perPeriod.
  figure("flood")->setText(QStringLiteral("%1 of %2 (%3 %)")
                               .arg(r.floodPeriods)
                               .arg(r.perPeriod.size())
                               .arg(number(r.floodShare * 100.0, 1)));
  figure("chattering")->setText(QString::number(r.chattering.size()));
  figure("stale")->setText(QString::number(r.stale.size()));
  QString ack = QStringLiteral("%1 of %2 acknowledged").arg(r.acknowledged).arg(r.activations);
  // Only the median is tested, and the p90 is read under the same test, so the report must set
  // both or neither.
  if (r.ackMedianSeconds)
    ack += QStringLiteral("; median %1, p90 %2")
               .arg(durationText(*r.ackMedianSeconds), durationText(*r.ackP90Seconds));
  figure("ack")->setText(ack);
  showChart();
  fillTables();
}

void TfrmAlarmReport::showChart() {
  const tAlarmReportResult& r = fresult;
  QChart* c = fchart->chart();
  // Each compute replaces the chart's content. The old series are removed and the old axes removed
  // and deleted, so axes do not pile up over repeated Shows.
  c->removeAllSeries();
  for (QAbstractAxis* a : c->axes()) {
    c->removeAxis(a);
    delete a;
  }
  const qint64 from = qtTime(r.from).toMSecsSinceEpoch();
  const qint64 to = qtTime(r.to).toMSecsSinceEpoch();
  // The period length in milliseconds, to match the epoch times of from and to.
  constexpr qint64 kStep = tAlarmReportSettings::kPeriodSeconds * 1000LL;
  // Steps: each 10-minute period's count held flat across it, so a peak reads as a plateau.
  auto* rate = new QLineSeries;
  rate->setName("Alarms per 10 minutes");
  rate->setPen(QPen(kRate, 1.5));
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(r.perPeriod.size() * 2));
  // Each period i gives two points at the same height, at its start and at its end. Consecutive
  // periods share an x, so a change of count draws as a vertical step. The last end is clipped to
  // `to` when the final period runs past the report's end.
  for (size_t i = 0; i < r.perPeriod.size(); ++i) {
    const auto n = static_cast<double>(r.perPeriod[i]);
    points.append({static_cast<double>(from + static_cast<qint64>(i) * kStep), n});
    points.append({static_cast<double>(std::min(to, from + static_cast<qint64>(i + 1) * kStep)), n});
  }
  rate->replace(points);
  auto* flood = new QLineSeries;
  flood->setName(QStringLiteral("Flood (more than %1)").arg(fsettings.floodAlarms));
  QPen dashed(kFlood, 1.2);
  dashed.setStyle(Qt::DashLine);
  flood->setPen(dashed);
  // The flood limit is drawn as a flat dashed line across the whole period.
  flood->append(static_cast<double>(from), fsettings.floodAlarms);
  flood->append(static_cast<double>(to), fsettings.floodAlarms);

  auto* x = new QDateTimeAxis;
  // Up to 26 hours shows clock times, which covers a Day report even across a daylight-saving
  // change (23 or 25 h). Week and Month reports show month-day.
  x->setFormat(to - from <= 26LL * 3600 * 1000 ? "hh:mm" : "MM-dd");
  x->setRange(qtTime(r.from), qtTime(r.to));
  x->setTickCount(8);
  auto* y = new QValueAxis;
  // Leaves headroom above both the peak and the flood line. A peak of 40 with a flood limit of 10
  // gives 40 * 1.15 + 1 = 47 before applyNiceNumbers rounds the range. The +1 keeps the range
  // non-empty when both values are zero.
  y->setRange(0, std::max<double>(static_cast<double>(r.peakPerPeriod), fsettings.floodAlarms) * 1.15 + 1);
  y->setLabelFormat("%d");
  y->applyNiceNumbers();
  y->setTitleText("alarms / 10 min");
  c->addAxis(x, Qt::AlignBottom);
  c->addAxis(y, Qt::AlignLeft);
  // Both axes are added to the chart before the series attach to them, which attachAxis needs.
  for (QLineSeries* s : {rate, flood}) {
    c->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
  }
  c->legend()->setAlignment(Qt::AlignTop);
}

void TfrmAlarmReport::fillTables() {
  const tAlarmReportResult& r = fresult;
  // Each table is sized to its list first, then filled row by row in the result's order. The rank
  // is simply the position plus one.
  ftop->setRowCount(static_cast<int>(r.topSources.size()));
  for (int i = 0; i < ftop->rowCount(); ++i) {
    const tAlarmSourceCount& s = r.topSources[static_cast<size_t>(i)];
    setRow(ftop, i,
           {QString::number(i + 1), chassisText(s.source.address), src(s.source.condition),
            QString::number(s.alarms)});
  }
  fchatter->setRowCount(static_cast<int>(r.chattering.size()));
  for (int i = 0; i < fchatter->rowCount(); ++i) {
    const tChatteringSource& s = r.chattering[static_cast<size_t>(i)];
    setRow(fchatter, i,
           {chassisText(s.source.address), src(s.source.condition), QString::number(s.alarms),
            QString::number(s.mostInWindow), timeText(s.first)});
  }
  fstale->setRowCount(static_cast<int>(r.stale.size()));
  for (int i = 0; i < fstale->rowCount(); ++i) {
    // A stale alarm with no cleared time is shown as "still active". The time active goes through
    // durationText here, but it stays plain seconds in the CSV.
    const tStaleAlarm& s = r.stale[static_cast<size_t>(i)];
    setRow(fstale, i,
           {chassisText(s.source.address), src(s.source.condition), timeText(s.since),
            s.cleared ? timeText(*s.cleared) : QStringLiteral("still active"),
            durationText(static_cast<double>(s.activeSeconds))});
  }
  // Column widths are fitted after all the rows are in, so they cover the widest cell.
  for (QTableWidget* t : {ftop, fchatter, fstale}) t->resizeColumnsToContents();
}

QStringList TfrmAlarmReport::csvHeader() {
  return {"Section", "Chassis", "Condition", "Time", "Value"};
}

// Static and given nameOf as a callback, so it works from any result without a dialog; an empty
// nameOf gives bare addresses. Each row has the five columns of csvHeader. Figure rows carry the
// figure's name in Condition, any time in Time and the number in Value.
std::vector<QStringList> TfrmAlarmReport::csvRows(const tAlarmReportResult& r, const tAlarmReportSettings& s,
                                                  const NameOf& nameOf) {
  std::vector<QStringList> rows;
  const auto chassis = [&](const std::string& address) {
    const QString name = nameOf ? nameOf(address) : QString();
    return name.isEmpty() ? src(address) : name + " (" + src(address) + ")";
  };
  const auto figure = [&](const QString& name, const QString& value, const QString& time = {}) {
    rows.push_back({"Figure", {}, name, time, value});
  };
  // The Period figure puts its text in the Time column and leaves Value empty.
  figure("Period", {}, timeText(r.from) + " to " + timeText(r.to));
  figure("Alarms", QString::number(r.alarms));
  figure("Cleared within the period", QString::number(r.cleared));
  figure("Average alarms per 10 minutes", number(r.averagePerPeriod, 3));
  figure("Peak alarms per 10 minutes", QString::number(r.peakPerPeriod),
         r.peakAt ? timeText(*r.peakAt) : QString());
  figure(QStringLiteral("10-minute periods in flood (more than %1)").arg(s.floodAlarms),
         QString::number(r.floodPeriods));
  figure("Share of 10-minute periods in flood (%)", number(r.floodShare * 100.0, 2));
  figure(QStringLiteral("Chattering conditions (%1 or more within %2 s)")
             .arg(s.chatterActivations)
             .arg(s.chatterSeconds),
         QString::number(r.chattering.size()));
  figure(QStringLiteral("Stale alarms (active longer than %1 h)").arg(s.staleHours),
         QString::number(r.stale.size()));
  figure("Activations", QString::number(r.activations));
  figure("Acknowledged", QString::number(r.acknowledged));
  // A report without acknowledgement times gives empty Value cells rather than a zero.
  figure("Time to acknowledge, median (s)", r.ackMedianSeconds ? number(*r.ackMedianSeconds, 1) : QString());
  figure("Time to acknowledge, p90 (s)", r.ackP90Seconds ? number(*r.ackP90Seconds, 1) : QString());
  for (const tAlarmSourceCount& c : r.topSources)
    rows.push_back(
        {"Most frequent", chassis(c.source.address), src(c.source.condition), {}, QString::number(c.alarms)});
  for (const tChatteringSource& c : r.chattering)
    rows.push_back({"Chattering", chassis(c.source.address), src(c.source.condition), timeText(c.first),
                    QString::number(c.alarms)});
  // Stale rows give the time active as a plain number of seconds, not as the h:mm:ss text shown in
  // the table.
  for (const tStaleAlarm& a : r.stale)
    rows.push_back({"Stale", chassis(a.source.address), src(a.source.condition), timeText(a.since),
                    QString::number(a.activeSeconds)});
  // One row per period, stamped with its start time, r.from plus i periods, so i = 3 is three
  // periods after r.from.
  for (size_t i = 0; i < r.perPeriod.size(); ++i) {
    const qint64 at = static_cast<qint64>(i) * tAlarmReportSettings::kPeriodSeconds;
    rows.push_back({"Alarms per 10 minutes",
                    {},
                    {},
                    qtTime(r.from).addSecs(at).toString("yyyy-MM-dd hh:mm:ss"),
                    QString::number(r.perPeriod[i])});
  }
  return rows;
}

// Returns writeCsvFile's result. The rows are built in full first, and cells are read from them by
// row and column.
bool TfrmAlarmReport::exportCsv(const QString& path) const {
  const std::vector<QStringList> rows =
      csvRows(fresult, fsettings, [this](const std::string& address) { return nameOf(address); });
  return writeCsvFile(path, csvHeader(), static_cast<int>(rows.size()),
                      [&rows](int row, int col) { return rows[static_cast<size_t>(row)][col]; });
}

void TfrmAlarmReport::exportClicked() {
  exportCsvAsked(this, "Export Alarm Report", "alarm-report.csv",
                 [this](const QString& path) { return exportCsv(path); });
}
