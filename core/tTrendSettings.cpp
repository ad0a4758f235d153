/*
 * Reads and writes the history's three settings in the ini file's "trend" section, bringing each
 * value read into its allowed range.
 */
#include "tTrendSettings.h"

#include <algorithm>
#include <string>

#include "tIniFile.h"

tTrendSettings tTrendSettings::read(const std::filesystem::path& ini) {
  const tIniFile f(ini);
  tTrendSettings s;
  // Out-of-range values fall back to the nearest sensible one rather than disabling the history.
  s.retentionDays = std::clamp(f.readInteger("trend", "RetentionDays", 30), 1, kMaxRetentionDays);
  // A negative SampleSeconds reads as 0, which leaves sampling off; no upper bound is applied
  // here.
  s.sampleSeconds = std::max(f.readInteger("trend", "SampleSeconds", 0), 0);
  // A MaxSizeMiB of 4 reads as 16, the smallest allowed.
  s.maxSizeMiB = std::clamp(f.readInteger("trend", "MaxSizeMiB", 2048), kMinSizeMiB, kMaxSizeMiB);
  return s;
}

void tTrendSettings::write(const std::filesystem::path& ini) const {
  tIniFile(ini).writeValues("trend", {{"RetentionDays", std::to_string(retentionDays)},
                                      {"SampleSeconds", std::to_string(sampleSeconds)},
                                      {"MaxSizeMiB", std::to_string(maxSizeMiB)}});
}
