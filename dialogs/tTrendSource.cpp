/*
 * Gathers one port's trend for the plot. db opens the trend database lazily; plot loads the series
 * and adds the rule's band, the alarm marks and a title; alarmMarks turns the port's power-event
 * rows from the client database into dated mark texts. A database error while loading drops the
 * connection, so the next db call opens it afresh.
 */
#include "tTrendSource.h"

#include <QDateTime>

#include "EventKinds.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tTrendDb.h"
#include "tTrendRecorder.h"

namespace {

// kind - entpow_c picks the quantity (k % 3) and, below 3, the abnormal text; k = 4 gives Voltage,
// faddr divided by 1e6, and back to normal.
QString markText(int port, int kind, int64_t faddr) {
  static const char* const kWhat[] = {"Current", "Voltage", "Power"};
  const int k = kind - entpow_c;  // 0..5
  const int q = k % 3;
  const double value = q == 2 ? faddr / 1e12 : faddr / 1e6;
  static const char* const kUnit[] = {"mA", "V", "W"};
  return QStringLiteral("The %1 of POC-%2 is %3 %4 and %5")
      .arg(kWhat[q])
      .arg(port)
      .arg(value, 0, 'f', q == 2 ? 3 : 1)
      .arg(kUnit[q])
      .arg(k < 3 ? QStringLiteral("Abnormal") : QStringLiteral("back to normal"));
}

}  // namespace

tTrendSource::tTrendSource(tApp& app) : fapp(app) {}
tTrendSource::~tTrendSource() = default;

// On failure fdb stays empty, so null is returned with fproblem set, and the next call tries
// again.
tTrendDb* tTrendSource::db() {
  if (fdb) return fdb.get();
  try {
    fdb = std::make_unique<tTrendDb>(fapp.trend().file().string());
    fproblem.clear();
  } catch (const tDbError& e) {
    fproblem = QString::fromStdString(e.what());
  }
  return fdb.get();
}

std::vector<tTrendMark> tTrendSource::alarmMarks(const tTrendPort& p, int64_t fromMinute) {
  // Minutes to milliseconds, then local-time text for the query's start bound: minute 60 becomes
  // 3,600,000 ms.
  const QString since =
      QDateTime::fromMSecsSinceEpoch(fromMinute * 60000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  std::vector<tTrendMark> marks;
  for (const tPowerEventRow& row : fapp.db().log().powerEvents(p.ip, p.port, since.toStdString(), entpow_c,
                                                               entpow_p_r, tSiteFilter::only(p.site))) {
    const QString text = QString::fromStdString(row.ftime);
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // Rows holding a date only are placed at midnight; rows whose time parses neither way are
    // skipped.
    if (!t.isValid()) t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!t.isValid()) continue;
    marks.push_back({t.toMSecsSinceEpoch(), row.fevent <= entpow_p, markText(p.port, row.fevent, row.faddr)});
  }
  return marks;
}

tTrendPlotData tTrendSource::plot(const tTrendPort& p, tTrendQuantity q, int64_t fromMinute,
                                  int64_t toMinute) {
  try {
    const tTrendSeries s = loadTrend(db(), &fapp.trend(), p.site, p.devid, p.port, fromMinute, toMinute);
    tTrendPlotData d;
    d.quantity = q;
    d.fromMs = fromMinute * 60000;
    d.toMs = toMinute * 60000;
    // stepMinutes 5 gives a 300,000 ms step, which the plot uses to judge hover nearness.
    d.stepMs = int64_t{s.stepMinutes} * 60000;
    d.samples = samplesOf(s, q);
    if (p.rule) d.band = bandOf(*p.rule, q);
    d.marks = alarmMarks(p, fromMinute);
    d.title = QStringLiteral("%1  POC-%2  %3").arg(p.name).arg(p.port).arg(quantityName(q));
    return d;
  } catch (const tDbError& e) {
    // A file that went bad while open: drop the connection and show what is held in memory.
    fdb.reset();
    fproblem = QString::fromStdString(e.what());
    // This fallback sets no band, marks or step.
    tTrendPlotData d;
    d.quantity = q;
    d.fromMs = fromMinute * 60000;
    d.toMs = toMinute * 60000;
    d.samples =
        samplesOf(loadTrend(nullptr, &fapp.trend(), p.site, p.devid, p.port, fromMinute, toMinute), q);
    d.title = QStringLiteral("%1  POC-%2  %3").arg(p.name).arg(p.port).arg(quantityName(q));
    return d;
  }
}
