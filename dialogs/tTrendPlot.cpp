/*
 * Rebuilds the whole chart on each setData: old series and axes go, a time axis and a value axis
 * are made, and the band, the mean lines with their spread areas and the alarm marks are attached
 * to both. Hovering a line or mark reaches hoverAt through showHover, which builds, keeps and
 * shows the tool tip text.
 */
#include "tTrendPlot.h"

#include <QAreaSeries>
#include <QChart>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

const QColor kLine(31, 96, 180);
const QColor kSpread(31, 96, 180, 50);
const QColor kBand(40, 170, 70, 45);
const QColor kRaised(220, 40, 30);
const QColor kCleared(30, 150, 60);

// Spans up to 26 hours show only the clock time; longer ones add the date, so a 48-hour span gives
// "MM-dd hh:mm".
QString timeFormat(qint64 spanMs) {
  return spanMs <= 26LL * 3600 * 1000 ? QStringLiteral("hh:mm") : QStringLiteral("MM-dd hh:mm");
}

}  // namespace

tTrendPlot::tTrendPlot(QWidget* parent) : QChartView(new QChart, parent) {
  setRenderHint(QPainter::Antialiasing);
  chart()->legend()->hide();
  chart()->setMargins(QMargins(4, 4, 4, 4));
  chart()->setBackgroundRoundness(0);
  setMinimumHeight(180);
}

// state is false when the pointer leaves the series, which hides the tip; otherwise the point's x
// is taken as milliseconds.
void tTrendPlot::showHover(const QPointF& p, bool state) {
  if (!state) {
    QToolTip::hideText();
    return;
  }
  hoverAt(static_cast<qint64>(p.x()), p.y());
}

// A mark counts as near when within half a sample step: with stepMs 60000, marks up to 30 seconds
// either side are added.
void tTrendPlot::hoverAt(qint64 ms, double value) {
  fhover = hoverText(ms, value, fdata.quantity);
  // A mark near the pointer adds what its row said.
  for (const tTrendMark& m : fdata.marks)
    if (std::llabs(m.ms - ms) <= fdata.stepMs / 2) fhover += QStringLiteral("\n") + m.text;
  QToolTip::showText(QCursor::pos(), fhover, this);
}

void tTrendPlot::setData(tTrendPlotData data) {
  fdata = std::move(data);
  QChart* c = chart();
  c->removeAllSeries();
  for (QAbstractAxis* a : c->axes()) {
    c->removeAxis(a);
    delete a;
  }
  c->setTitle(fdata.title);
  flines = fmarks = 0;
  fband = false;

  auto* x = new QDateTimeAxis;
  x->setFormat(timeFormat(fdata.toMs - fdata.fromMs));
  x->setRange(QDateTime::fromMSecsSinceEpoch(fdata.fromMs), QDateTime::fromMSecsSinceEpoch(fdata.toMs));
  x->setTickCount(7);
  auto* y = new QValueAxis;
  y->setTitleText(quantityName(fdata.quantity));
  c->addAxis(x, Qt::AlignBottom);
  c->addAxis(y, Qt::AlignLeft);
  // A series has to be on the chart before it can attach to the chart's axes, hence this order.
  auto attach = [&](QAbstractSeries* s) {
    c->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
  };

  // The range covers every sample's min and max and the band; with no samples and no band lo stays
  // infinite, so the 0 to 1 fallback applies.
  double lo = INFINITY, hi = -INFINITY;
  for (const tTrendSample& s : fdata.samples) lo = std::min(lo, s.min), hi = std::max(hi, s.max);
  if (fdata.band) lo = std::min(lo, fdata.band->first), hi = std::max(hi, fdata.band->second);
  if (!(lo <= hi)) lo = 0, hi = 1;
  // The second term keeps a flat series from giving a zero-height axis: lo = hi = 5 gives pad 0.05
  // and an axis from 4.95 to 5.1; lo 10, hi 20 gives pad 0.8 and 9.2 to 21.6.
  const double pad = std::max((hi - lo) * 0.08, std::fabs(hi) * 0.01 + 1e-6);
  y->setRange(lo - pad, hi + pad * 2);  // room at the top for the alarm marks
  y->setLabelFormat(QStringLiteral("%.1f"));

  if (fdata.band) {
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    upper->append(fdata.fromMs, fdata.band->second);
    upper->append(fdata.toMs, fdata.band->second);
    lower->append(fdata.fromMs, fdata.band->first);
    lower->append(fdata.toMs, fdata.band->first);
    auto* band = new QAreaSeries(upper, lower);
    band->setBrush(kBand);
    band->setPen(QPen(QColor(40, 170, 70, 140), 1, Qt::DashLine));
    band->setName(QStringLiteral("band"));
    attach(band);
    fband = true;
  }

  // One mean line and one spread area per index range from trendSegments, so no line is drawn
  // across a range boundary.
  for (const auto& [begin, end] : trendSegments(fdata.samples, fdata.stepMs)) {
    auto* mean = new QLineSeries;
    auto* top = new QLineSeries;
    auto* bottom = new QLineSeries;
    for (size_t i = begin; i < end; ++i) {
      const tTrendSample& s = fdata.samples[i];
      mean->append(s.ms, s.mean);
      top->append(s.ms, s.max);
      bottom->append(s.ms, s.min);
    }
    auto* spread = new QAreaSeries(top, bottom);
    spread->setBrush(kSpread);
    spread->setPen(Qt::NoPen);
    attach(spread);
    mean->setPen(QPen(kLine, 1.6));
    // A single reading between two gaps is a dot, not an invisible line of one point.
    if (end - begin == 1) mean->setPointsVisible(true);
    connect(mean, &QLineSeries::hovered, this, &tTrendPlot::showHover);
    attach(mean);
    ++flines;
  }

  if (!fdata.marks.empty()) {
    auto* raised = new QScatterSeries;
    auto* cleared = new QScatterSeries;
    raised->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    cleared->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    raised->setColor(kRaised);
    cleared->setColor(kCleared);
    raised->setMarkerSize(11);
    cleared->setMarkerSize(11);
    raised->setBorderColor(kRaised.darker());
    cleared->setBorderColor(kCleared.darker());
    // Raised marks on the top edge, cleared ones just under them, so a quick return shows both.
    const double top = hi + pad * 1.4;
    // With lo 10 and hi 20 (pad 0.8), raised marks sit at 21.12 and cleared ones at 20.48, both
    // under the axis top of 21.6.
    for (const tTrendMark& m : fdata.marks)
      (m.raised ? raised : cleared)->append(m.ms, m.raised ? top : hi + pad * 0.6);
    fmarks = static_cast<int>(fdata.marks.size());
    for (QScatterSeries* s : {raised, cleared}) {
      connect(s, &QScatterSeries::hovered, this, &tTrendPlot::showHover);
      attach(s);
    }
  }
}
