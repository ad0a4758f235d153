#pragma once
// How long an alarm may be shelved, a local parameter in sys.ini section "alarm" beside the
// chattering limits:
//   MaxShelveHours  the longest a shelve lasts, one-shot shelves ("until it clears") included, so a
//                   forgotten shelve cannot hide a fault for days; default 8
#include <chrono>
#include <filesystem>

struct tShelveSettings {
  int maxHours = 8;

  static constexpr int kMaxHours = 168;  // a week
  static tShelveSettings read(const std::filesystem::path& ini);
  std::chrono::hours maxShelve() const { return std::chrono::hours(maxHours); }
  bool operator==(const tShelveSettings&) const = default;
};
