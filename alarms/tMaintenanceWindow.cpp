#include "tMaintenanceWindow.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int64_t kDay = 24 * 60 * 60;

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct tCivil {
  int64_t y;
  int m;
  int d;
};

tCivil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Monday 0 .. Sunday 6 (1970-01-01 was a Thursday).
int weekdayOf(int64_t day) {
  return static_cast<int>(((day + 3) % 7 + 7) % 7);
}

// What the local clock reads at `t`, as seconds of a calendar without changes of the clock.
int64_t wallOf(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) * kDay + tm.tm_hour * 3600 +
         tm.tm_min * 60 + tm.tm_sec;
}

std::time_t mktimeAs(int64_t wall, int isdst) {
  const tCivil c = civilFromDays(floorDiv(wall, kDay));
  const int64_t secs = wall - floorDiv(wall, kDay) * kDay;
  std::tm tm{};
  tm.tm_year = static_cast<int>(c.y - 1900);
  tm.tm_mon = c.m - 1;
  tm.tm_mday = c.d;
  tm.tm_hour = static_cast<int>(secs / 3600);
  tm.tm_min = static_cast<int>(secs / 60 % 60);
  tm.tm_sec = static_cast<int>(secs % 60);
  tm.tm_isdst = isdst;
  return mktime(&tm);
}

// The first instant at which the local clock reads `wall` or later. mktime alone is not enough: for
// a time the spring change skips it answers some instant an hour off, and for a repeated time it may
// pick either pass. Each reading of the fields (standard time, summer time, its own guess) is one
// candidate; a candidate the clock really reads as `wall` is exact, and the earliest exact one is the
// first pass. With none exact the time lies in a gap, whose end is found between the candidates.
std::time_t firstInstantOf(int64_t wall) {
  std::vector<std::time_t> candidates;
  for (int isdst : {0, 1, -1})
    if (const std::time_t t = mktimeAs(wall, isdst); t != static_cast<std::time_t>(-1))
      candidates.push_back(t);
  std::optional<std::time_t> exact;
  for (std::time_t t : candidates)
    if (wallOf(t) == wall && (!exact || t < *exact)) exact = t;
  if (exact) return *exact;
  if (candidates.empty()) return 0;
  std::time_t lo = *std::min_element(candidates.begin(), candidates.end());
  std::time_t hi = *std::max_element(candidates.begin(), candidates.end());
  if (wallOf(lo) >= wall) return lo;
  if (wallOf(hi) < wall) return hi;
  // wallOf(lo) < wall <= wallOf(hi), and the clock only moves forward in between (one gap).
  while (hi - lo > 1) {
    const std::time_t mid = lo + (hi - lo) / 2;
    (wallOf(mid) >= wall ? hi : lo) = mid;
  }
  return hi;
}

std::chrono::system_clock::time_point pointOf(std::time_t t) {
  return std::chrono::system_clock::from_time_t(t);
}

std::time_t secondsOf(std::chrono::system_clock::time_point t) {
  // Whole seconds, rounded down, so that an instant just before a boundary reads before it.
  return static_cast<std::time_t>(
      floorDiv(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(), 1000));
}

std::string twoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string lengthText(int minutes) {
  if (minutes % 60 != 0) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h";
}

}  // namespace

// ---------------------------------------------------------------- checks

std::string tMaintenanceWindow::problem() const {
  if (reason.find_first_not_of(" \t\r\n") == std::string::npos) return "A reason is required.";
  if (addresses.empty()) return "No chassis is chosen.";
  if (month < 1 || month > 12 || day < 1 || day > 31 ||
      civilFromDays(daysFromCivil(year, month, day)).d != day)
    return "The date is not valid.";
  if (startMinute < 0 || startMinute >= 24 * 60) return "The time of day is not valid.";
  const int most = kind == tMaintenanceKind::Once    ? kMaxOnceMinutes
                   : kind == tMaintenanceKind::Daily ? kMaxDailyMinutes
                                                     : kMaxWeeklyMinutes;
  if (minutes < 1 || minutes > most) return "The length must be 1 to " + std::to_string(most) + " minutes.";
  if (kind == tMaintenanceKind::Weekly && (weekdays & 0x7F) == 0) return "Choose at least one weekday.";
  return {};
}

bool tMaintenanceWindow::covers(const std::string& address) const {
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

// ---------------------------------------------------------------- occurrences

int64_t tMaintenanceWindow::firstDay() const {
  return daysFromCivil(year, month, day);
}

bool tMaintenanceWindow::occursOn(int64_t d) const {
  switch (kind) {
    case tMaintenanceKind::Once:
      return d == firstDay();
    case tMaintenanceKind::Daily:
      return d >= firstDay();
    case tMaintenanceKind::Weekly:
      return d >= firstDay() && (weekdays >> weekdayOf(d) & 1) != 0;
  }
  return false;
}

tMaintenanceWindow::Span tMaintenanceWindow::spanOn(int64_t d) const {
  const int64_t opens = d * kDay + int64_t{startMinute} * 60;
  return {pointOf(firstInstantOf(opens)), pointOf(firstInstantOf(opens + int64_t{minutes} * 60))};
}

std::pair<int64_t, int64_t> tMaintenanceWindow::daysAround(time_point t) const {
  if (kind == tMaintenanceKind::Once) return {firstDay(), firstDay()};
  const int64_t today = floorDiv(wallOf(secondsOf(t)), kDay);
  // An occurrence that began this many days before today may still hold.
  const int64_t back = (startMinute + minutes) / (24 * 60) + 1;
  // A weekly window comes again within a week.
  return {std::max(today - back, firstDay()), std::max(today, firstDay()) + 8};
}

bool tMaintenanceWindow::activeAt(time_point t) const {
  const auto [from, to] = daysAround(t);
  for (int64_t d = from; d <= to; ++d) {
    if (!occursOn(d)) continue;
    const Span s = spanOn(d);
    if (s.first > t) break;  // later days open later still
    if (t < s.second) return true;
  }
  return false;
}

std::optional<tMaintenanceWindow::Span> tMaintenanceWindow::occurrenceFrom(time_point t) const {
  const auto [from, to] = daysAround(t);
  for (int64_t d = from; d <= to; ++d)
    if (occursOn(d))
      if (const Span s = spanOn(d); t < s.second && s.first < s.second) return s;
  return std::nullopt;
}

std::optional<tMaintenanceWindow::time_point> tMaintenanceWindow::nextChange(time_point t) const {
  const bool now = activeAt(t);
  std::vector<time_point> edges;
  const auto [from, to] = daysAround(t);
  for (int64_t d = from; d <= to; ++d) {
    if (!occursOn(d)) continue;
    const Span s = spanOn(d);
    for (time_point e : {s.first, s.second})
      if (e > t) edges.push_back(e);
  }
  std::sort(edges.begin(), edges.end());
  // Occurrences that touch or overlap make one stretch: only an edge where the answer changes counts.
  for (time_point e : edges)
    if (activeAt(e) != now) return e;
  return std::nullopt;
}

// ---------------------------------------------------------------- texts and rows

const char* tMaintenanceWindow::weekdayName(int bit) {
  static constexpr const char* names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return bit >= 0 && bit < 7 ? names[bit] : "";
}

std::string tMaintenanceWindow::scheduleText() const {
  const std::string date = std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day);
  const std::string time = twoDigits(startMinute / 60) + ":" + twoDigits(startMinute % 60);
  const std::string length = " for " + lengthText(minutes);
  switch (kind) {
    case tMaintenanceKind::Once:
      return "Once " + date + " " + time + length;
    case tMaintenanceKind::Daily:
      return "Daily " + time + length + " from " + date;
    case tMaintenanceKind::Weekly: {
      std::string days;
      for (int b = 0; b < 7; ++b)
        if (weekdays >> b & 1) days += (days.empty() ? "" : ", ") + std::string(weekdayName(b));
      return "Weekly " + days + " " + time + length + " from " + date;
    }
  }
  return {};
}

tMaintenanceRow tMaintenanceWindow::toRow() const {
  tMaintenanceRow row;
  row.id = id;
  row.reason = reason;
  row.kind = static_cast<int>(kind);
  row.start = std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day) + " " +
              twoDigits(startMinute / 60) + ":" + twoDigits(startMinute % 60);
  row.minutes = minutes;
  row.weekdays = weekdays;
  row.addresses = addresses;
  return row;
}

tMaintenanceWindow tMaintenanceWindow::fromRow(const tMaintenanceRow& row) {
  tMaintenanceWindow w;
  w.id = row.id;
  w.reason = row.reason;
  w.kind = row.kind == 1   ? tMaintenanceKind::Daily
           : row.kind == 2 ? tMaintenanceKind::Weekly
                           : tMaintenanceKind::Once;
  w.minutes = row.minutes;
  w.weekdays = static_cast<uint8_t>(row.weekdays & 0x7F);
  w.addresses = row.addresses;
  int y = 0, m = 0, d = 0, hh = 0, mm = 0;
  if (std::sscanf(row.start.c_str(), "%d-%d-%d %d:%d", &y, &m, &d, &hh, &mm) == 5) {
    w.year = y;
    w.month = m;
    w.day = d;
    w.startMinute = hh * 60 + mm;
  }
  return w;
}
