#pragma once
// A trend chart of one port and quantity: the mean as a line and the minimum-maximum spread as a pale
// area, both broken where no reading arrived; the rule's band as a shaded strip; the port's alarm rows
// as marks along the top (red: abnormal, green: back to normal). Hovering a line or a mark shows its
// time and value.
#include <QChartView>

#include "TrendSeries.h"

class tTrendPlot : public QChartView {
  Q_OBJECT
 public:
  explicit tTrendPlot(QWidget* parent = nullptr);

  void setData(tTrendPlotData data);
  const tTrendPlotData& data() const { return fdata; }

  // What is drawn, for tests: the number of separate line pieces and of alarm marks.
  int lineCount() const { return flines; }
  int markCount() const { return fmarks; }
  bool hasBand() const { return fband; }
  // The text of the last hover, empty before the first.
  const QString& lastHover() const { return fhover; }
  void hoverAt(qint64 ms, double value);  // as a hover of a line at that point would

 private:
  void showHover(const QPointF& p, bool state);

  tTrendPlotData fdata;
  int flines = 0;
  int fmarks = 0;
  bool fband = false;
  QString fhover;
};
