/*
 * Converts stored minute buckets into the values a trend chart draws and exports, with no widgets
 * involved. units turns bucket counts into mA, V or W, and samplesOf maps every point of a series.
 * trendSegments splits the samples into runs at gaps, and bandOf turns a rule's nominal value and
 * percent tolerance into a band. hoverText and trendCsv format the samples for display and export.
 */
#include "TrendSeries.h"

#include <QDateTime>

#include "CsvFile.h"

namespace {

double units(double counts, tTrendQuantity q) {
  switch (q) {
    case tTrendQuantity::Current:
      return counts * 122.07 / 1000;
    case tTrendQuantity::Voltage:
      return counts * 5.835 / 1000;
    default:
      // Power counts are the product of current and voltage counts, so the two factors give mA x V
      // = mW, and the last /1000 turns that into W.
      return counts * 122.07 / 1000 * 5.835 / 1000 / 1000;
  }
}

}  // namespace

QString quantityName(tTrendQuantity q) {
  switch (q) {
    case tTrendQuantity::Current:
      return QStringLiteral("Current(mA)");
    case tTrendQuantity::Voltage:
      return QStringLiteral("Voltage(DC V)");
    default:
      return QStringLiteral("Power(W)");
  }
}

QString quantityUnit(tTrendQuantity q) {
  switch (q) {
    case tTrendQuantity::Current:
      return QStringLiteral("mA");
    case tTrendQuantity::Voltage:
      return QStringLiteral("V");
    default:
      return QStringLiteral("W");
  }
}

tTrendSample sampleOf(const tTrendPoint& p, tTrendQuantity q) {
  const tTrendBucket& b = p.b;
  tTrendSample s;
  s.ms = p.minute * 60000;
  switch (q) {
    case tTrendQuantity::Current:
      s.min = units(b.cmin, q), s.mean = units(b.cmean, q), s.max = units(b.cmax, q);
      break;
    case tTrendQuantity::Voltage:
      s.min = units(b.vmin, q), s.mean = units(b.vmean, q), s.max = units(b.vmax, q);
      break;
    default:
      s.min = units(b.pmin, q), s.mean = units(b.pmean, q), s.max = units(b.pmax, q);
      break;
  }
  return s;
}

std::vector<tTrendSample> samplesOf(const tTrendSeries& s, tTrendQuantity q) {
  std::vector<tTrendSample> out;
  out.reserve(s.points.size());
  for (const tTrendPoint& p : s.points) out.push_back(sampleOf(p, q));
  return out;
}

std::vector<std::pair<size_t, size_t>> trendSegments(const std::vector<tTrendSample>& samples,
                                                     qint64 stepMs) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t begin = 0;
  // Letting i run one past the end closes the last run. With a step of 60000, samples at 0, 60000
  // and 180000 give [0,2) and [2,3); no samples give no runs.
  for (size_t i = 1; i <= samples.size(); ++i) {
    if (i == samples.size() || samples[i].ms - samples[i - 1].ms > stepMs) {
      if (i > begin) runs.emplace_back(begin, i);
      begin = i;
    }
  }
  return runs;
}

std::optional<std::pair<double, double>> bandOf(const tpowalarm& s, tTrendQuantity q) {
  double nominal = 0, percent = 0;
  switch (q) {
    case tTrendQuantity::Current:
      nominal = s.alarm_power_Current_v, percent = s.alarm_power_Current;
      break;
    case tTrendQuantity::Voltage:
      nominal = s.alarm_power_Voltage_v, percent = s.alarm_power_Voltage;
      break;
    default:
      nominal = s.alarm_power_Power_v, percent = s.alarm_power_Power;
      break;
  }
  // Written as !(percent > 0) so that zero, negative and NaN tolerances all mean no band. With
  // nominal 500 and 10 percent, the band is 450 to 550.
  if (!(percent > 0)) return std::nullopt;
  return std::pair{(1 - percent / 100) * nominal, (percent / 100 + 1) * nominal};
}

QString hoverText(qint64 ms, double value, tTrendQuantity q) {
  // fromMSecsSinceEpoch gives local time, so the hover shows the local clock; the value has three
  // decimals.
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm")) +
         QStringLiteral("  ") + QString::number(value, 'f', 3) + ' ' + quantityUnit(q);
}

QByteArray trendCsv(const tTrendPlotData& d) {
  const QString u = quantityUnit(d.quantity);
  QByteArray out = "\xEF\xBB\xBF";
  out += QStringLiteral("Time,Minimum(%1),Mean(%1),Maximum(%1)\r\n").arg(u).toUtf8();
  for (const tTrendSample& s : d.samples) {
    // Only the time goes through csvField; numbers formatted with 'f' contain no comma or quote to
    // escape.
    const QStringList fields{
        csvField(QDateTime::fromMSecsSinceEpoch(s.ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))),
        QString::number(s.min, 'f', 3), QString::number(s.mean, 'f', 3), QString::number(s.max, 'f', 3)};
    out += fields.join(',').toUtf8();
    out += "\r\n";
  }
  return out;
}
