/*
 * Reads the local clock, writes the "yyyy-MM-dd hh:mm:ss" text and its bare-date form, parses
 * either form back, and steps dates by whole days through the C library's time normalisation.
 */
#include "DateTime.h"

#include <cstdio>
#include <ctime>

tDateTime tDateTime::now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string tDateTime::displayText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

std::string tDateTime::text() const {
  std::string s = displayText();
  // At exactly midnight only the first ten characters, "yyyy-MM-dd", are kept.
  if (hour == 0 && minute == 0 && second == 0) s.resize(10);
  return s;
}

std::optional<tDateTime> tDateTime::parse(std::string_view text) {
  tDateTime d;
  std::string s(text);
  int n = 0;
  // %n records how many characters the date used; when that is the whole text, the time keeps its
  // zero defaults.
  int matched = std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &d.year, &d.month, &d.day, &n);
  if (matched != 3) return std::nullopt;
  if (static_cast<size_t>(n) != s.size()) {
    int m = 0;
    if (std::sscanf(s.c_str() + n, " %2d:%2d:%2d%n", &d.hour, &d.minute, &d.second, &m) != 3 ||
        static_cast<size_t>(n + m) != s.size()) {
      return std::nullopt;
    }
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour > 23 || d.minute > 59 || d.second > 59) {
    return std::nullopt;
  }
  return d;
}

tDateTime tDateTime::addDays(int days) const {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day + days;
  tm.tm_hour = 12;  // noon keeps a daylight-saving shift from changing the date
  // mktime carries an overflowing day into the month and year, so 2024-01-30 plus 5 days becomes
  // 2024-02-04; the original time of day is put back afterwards.
  std::mktime(&tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, hour, minute, second};
}
