#pragma once
// A maintenance window: a time during which some chassis are worked on, so
// their alarms are recorded but neither shown as active nor sounded. It is
// once, daily or weekly (on chosen weekdays), opens at a time of day on the
// workstation's local clock and lasts a number of minutes of that clock.
//
// The chassis are named by address, not by the registry's handle: handles are
// given anew whenever the server's device list is read again, while an address
// is what the operator knows a chassis by and survives a re-list.
//
// Local time is the process's time zone (TZ, as localtime_r and mktime see it;
// the compiler's <chrono> has no zone database). Across a change of the clock:
// - a window opens at its time of day, or, when that time is skipped by the
//   spring change, at the first local time after the gap (02:30 becomes 03:00);
// - it closes when the local clock reads its start plus its length, so a
//   02:00-04:00 window covers one hour on the spring day and three on the
//   autumn day; a time the autumn change repeats is taken at its first pass.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tMaintenanceTable.h"

enum class tMaintenanceKind : uint8_t { Once = 0, Daily = 1, Weekly = 2 };

struct tMaintenanceWindow {
  using time_point = std::chrono::system_clock::time_point;
  using Span = std::pair<time_point, time_point>;  // opens at first, closed from second on

  // The longest a window may last, by kind: a daily window must not overlap the next day's.
  static constexpr int kMaxOnceMinutes = 31 * 24 * 60;
  static constexpr int kMaxDailyMinutes = 24 * 60;
  static constexpr int kMaxWeeklyMinutes = 7 * 24 * 60;

  int64_t id = 0;  // 0 until stored
  std::string reason;
  std::vector<std::string> addresses;
  tMaintenanceKind kind = tMaintenanceKind::Once;
  int year = 2026, month = 1, day = 1;  // the only day (once) or the first (daily, weekly), local
  int startMinute = 0;                  // local time of day it opens, minutes after midnight
  int minutes = 60;                     // how long, in minutes of the local clock
  uint8_t weekdays = 0;                 // weekly: bit 0 Monday .. bit 6 Sunday

  // What is wrong with the window, for the operator; empty when it can be saved.
  std::string problem() const;
  bool covers(const std::string& address) const;

  bool activeAt(time_point t) const;
  // The first time after `t` at which activeAt changes; none when it never does again.
  std::optional<time_point> nextChange(time_point t) const;
  // The time of the occurrence that holds `t` or comes next after it; none when there is none.
  std::optional<Span> occurrenceFrom(time_point t) const;

  // "Once 2026-03-29 02:00 for 2 h", "Daily 02:00 for 30 min from 2026-03-01",
  // "Weekly Mon, Thu 22:00 for 4 h from 2026-03-01".
  std::string scheduleText() const;
  // "Mon".."Sun" for bit 0..6.
  static const char* weekdayName(int bit);

  tMaintenanceRow toRow() const;
  // A row whose start cannot be read keeps the defaults (problem() then still reads sensibly).
  static tMaintenanceWindow fromRow(const tMaintenanceRow& row);

 private:
  int64_t firstDay() const;
  bool occursOn(int64_t day) const;
  Span spanOn(int64_t day) const;
  // The days whose occurrences can hold or follow `t`, in order.
  std::pair<int64_t, int64_t> daysAround(time_point t) const;
};
