#pragma once
// The body Alertmanager's v2 API takes on POST /api/v2/alerts: a JSON array of
// alerts, each with its labels, annotations and the times it started and ends.
// Texts reach here from the management server and the operators, so every one
// is escaped, and bytes that are not UTF-8 are replaced: Alertmanager rejects
// the whole array when one label value is not valid UTF-8.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct tAlert {
  using time_point = std::chrono::system_clock::time_point;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  Pairs labels;  // the alert's identity in Alertmanager: same labels, same alert
  Pairs annotations;
  time_point startsAt{};
  std::optional<time_point> endsAt;  // set: resolved at that time (or expires then)
  bool operator==(const tAlert&) const = default;
};

// `text` as a JSON string, quotes included: '"', '\' and control characters escaped, invalid
// UTF-8 replaced by U+FFFD, U+2028/U+2029 escaped so the text is also safe inside a script.
std::string jsonString(std::string_view text);
// RFC 3339 in UTC with milliseconds, as Alertmanager reads it: "2026-12-14T04:10:00.123Z".
std::string rfc3339(std::chrono::system_clock::time_point t);
// The JSON array of the alerts, in the order given. Pairs with an empty value are left out
// (Alertmanager treats an empty label as a missing one).
std::string alertsJson(std::span<const tAlert> alerts);
