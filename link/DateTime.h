#pragma once
// Local date-time with whole-second precision, and the one text form used for
// storing and querying event times: "yyyy-MM-dd hh:mm:ss", or the bare
// "yyyy-MM-dd" at exactly midnight. The form sorts as text in time order.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

struct tDateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;

  static tDateTime now();  // local time
  static std::optional<tDateTime> parse(std::string_view text);
  std::string text() const;                 // storage form, see above
  std::string displayText() const;          // always "yyyy-MM-dd hh:mm:ss"
  tDateTime startOfDay() const { return {year, month, day, 0, 0, 0}; }
  tDateTime addDays(int days) const;
  auto operator<=>(const tDateTime&) const = default;
};
