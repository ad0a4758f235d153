#pragma once
// What a trend chart draws, in the units the operator reads (mA, V, W), and the pure steps from stored
// buckets to it: unit conversion, cutting the line where readings are missing, the rule's band, the
// hover text and the CSV export. No widgets here, so all of it can be tested without a display.
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "MemoryRecords.h"
#include "TrendQuery.h"

enum class tTrendQuantity { Current = 0, Voltage = 1, Power = 2 };

struct tTrendSample {
  qint64 ms = 0;  // start of the bucket, ms since the epoch
  double min = 0, mean = 0, max = 0;
};

struct tTrendMark {
  qint64 ms = 0;
  bool raised = true;  // false: back to normal
  QString text;        // what the row says, for the hover
};

struct tTrendPlotData {
  QString title;
  tTrendQuantity quantity = tTrendQuantity::Current;
  qint64 fromMs = 0, toMs = 0;
  qint64 stepMs = 60000;  // bucket length; samples further apart than this have a gap between them
  std::vector<tTrendSample> samples;
  std::optional<std::pair<double, double>> band;  // lower, upper
  std::vector<tTrendMark> marks;
};

QString quantityName(tTrendQuantity q);  // "Current(mA)", "Voltage(DC V)", "Power(W)"
QString quantityUnit(tTrendQuantity q);  // "mA", "V", "W"
// A bucket in units: counts x 122.07 / 1000 mA, counts x 5.835 / 1000 V, product x 122.07 / 1000 x
// 5.835 / 1000 / 1000 W.
tTrendSample sampleOf(const tTrendPoint& p, tTrendQuantity q);
std::vector<tTrendSample> samplesOf(const tTrendSeries& s, tTrendQuantity q);

// Runs of samples that are drawn as one line: [begin, end) index pairs. A new run starts where a
// sample lies more than one bucket after the previous one (no reading arrived in between).
std::vector<std::pair<size_t, size_t>> trendSegments(const std::vector<tTrendSample>& samples, qint64 stepMs);

// The band of a rule's port for the quantity, in units; none while the check is off (tolerance 0).
std::optional<std::pair<double, double>> bandOf(const tpowalarm& settings, tTrendQuantity q);

QString hoverText(qint64 ms, double value, tTrendQuantity q);  // "2026-12-13 11:02  812.345 mA"

// UTF-8 with byte-order mark, CRLF lines, RFC 4180 quoting, as the event log export:
// "Time,Minimum(mA),Mean(mA),Maximum(mA)" then one line per sample; gaps have no line.
QByteArray trendCsv(const tTrendPlotData& d);
