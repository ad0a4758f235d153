#pragma once
// The alarm figures of a period, read from the event log and the audit trail in one pass: how many
// alarms came per 10 minutes, how often that was a flood, which conditions chattered or stayed
// active for more than a day, which sources alarmed most, and how long acknowledgement took.
//
// An alarm is an event row the event list shows as a fault (red), or a PoC reading out of its band
// (the rows the active alarms raise for a power rule). Its clearing row is the matching restore
// (yellow row, "Server Online", or the power reading back to normal) of the same condition: the same
// object, kind, group or card and sub-index or port. Each fault row counts as one alarm; a fault row
// of a condition that is still active leaves it active since its first row.
//
// Acknowledgements come from the audit rows "Acknowledge" and "Alarm Confirm": each names its alarms
// as "name (address): condition", and "Alarm Confirm" covers whatever is active and unacknowledged.
// The figures are as they stood at the period's end: an alarm still active then counts with the time
// up to the end, an acknowledgement after the end is not seen.
//
// Widget-free; times are local wall-clock times as the log stores them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DateTime.h"

class tClientDb;

struct tAlarmReportSettings {
  int floodAlarms = 10;                       // a 10-minute period with more alarms than this is in flood
  int chatterActivations = 3;                 // a condition active this often ...
  int chatterSeconds = 60;                    // ... within this many seconds chatters
  int staleHours = 24;                        // active longer than this is stale
  static constexpr int kPeriodSeconds = 600;  // the rate's period
};

// One condition of one chassis (or of the server link).
struct tAlarmSource {
  std::string address;    // the row's object: a chassis's or the server's address
  std::string condition;  // the event row's wording without the reading, e.g. "C-LINK 1~4 no signal"
  bool operator==(const tAlarmSource&) const = default;
};

struct tAlarmSourceCount {
  tAlarmSource source;
  int64_t alarms = 0;
};

struct tChatteringSource {
  tAlarmSource source;
  int64_t alarms = 0;    // its alarms in the period
  int mostInWindow = 0;  // the most activations found within the chatter window
  tDateTime first;       // when it first chattered (the window's first activation)
};

struct tStaleAlarm {
  tAlarmSource source;
  tDateTime since;
  std::optional<tDateTime> cleared;  // none: still active at the period's end
  int64_t activeSeconds = 0;         // up to the clear, or to the period's end
};

struct tAlarmReportResult {
  tDateTime from;  // first second of the period
  tDateTime to;    // the period ends before this
  int64_t alarms = 0;
  int64_t cleared = 0;             // alarms whose condition cleared within the period
  std::vector<int64_t> perPeriod;  // alarms in each 10-minute period, from `from` on
  double averagePerPeriod = 0;
  int64_t peakPerPeriod = 0;
  std::optional<tDateTime> peakAt;  // start of the first period with the peak (none without alarms)
  int64_t floodPeriods = 0;
  double floodShare = 0;                      // floodPeriods / periods, 0 to 1
  std::vector<tChatteringSource> chattering;  // by alarms, most first
  std::vector<tStaleAlarm> stale;             // oldest first
  std::vector<tAlarmSourceCount> topSources;  // at most ten, most first, ties by address and condition
  int64_t activations = 0;                    // times a condition became active (what can be acknowledged)
  int64_t acknowledged = 0;
  std::optional<double> ackMedianSeconds;  // none when nothing was acknowledged
  std::optional<double> ackP90Seconds;
};

class tAlarmReport {
 public:
  // The figures of [from, to). Throws tDbError when the database cannot be read.
  static tAlarmReportResult compute(tClientDb& db, const tDateTime& from, const tDateTime& to,
                                    const tAlarmReportSettings& settings = {});

  // The q-quantile (0..1) of `values` by linear interpolation between the nearest ranks, so the
  // median of an even count is the mean of the middle two. None for no values.
  static std::optional<double> quantile(std::vector<double> values, double q);
  // Seconds from 0001-01-01 of a local date-time, for differences.
  static int64_t secondsOf(const tDateTime& t);
};
