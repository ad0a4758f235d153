#pragma once
// The two local parameters of the readings history, kept in sys.ini section "trend" beside the other
// settings (SysTb stays as it was, so an older SysDb.dat opens unchanged):
//   RetentionDays  days of minute buckets kept (hour buckets are kept a year); default 30
//   SampleSeconds  query every chassis every N seconds for its readings; 0 (default) = off, so the
//                  server sees only the queries of devices with rules and of the PoC page
//   MaxSizeMiB     the largest Trend.dat may grow; past it the oldest minutes go; default 2048
#include <filesystem>

struct tTrendSettings {
  int retentionDays = 30;
  int sampleSeconds = 0;
  int maxSizeMiB = 2048;

  static constexpr int kMaxRetentionDays = 366;
  static constexpr int kMinSizeMiB = 16;
  static constexpr int kMaxSizeMiB = 1 << 20;  // 1 TiB
  static tTrendSettings read(const std::filesystem::path& ini);
  void write(const std::filesystem::path& ini) const;  // throws std::runtime_error
  bool operator==(const tTrendSettings&) const = default;
};
