// The longest shelve in sys.ini: default, values out of range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tCoreTestSupport.h"
#include "tShelveSettings.h"

namespace {

TEST(ShelveSettings, ReadWithDefaultAndLimits) {
  // Each case pairs a sys.ini text with the hours expected: an empty text writes no file, a
  // missing key or one in another section gives 8, values below 1 give 1, and values above the
  // limit give kMaxHours.
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 8},
      {"[alarm]\nChatterActivations=4\n", 8},
      {"[alarm]\nMaxShelveHours=2\n", 2},
      {"[alarm]\nMaxShelveHours=0\n", 1},
      {"[alarm]\nMaxShelveHours=-5\n", 1},
      {"[alarm]\nMaxShelveHours=100000\n", tShelveSettings::kMaxHours},
      {"[sys]\nMaxShelveHours=2\n", 8},
  };
  for (const auto& [ini, hours] : cases) {
    tTempDir dir;
    if (!ini.empty()) writeFileText(dir.path() / "sys.ini", ini);
    const tShelveSettings got = tShelveSettings::read(dir.path() / "sys.ini");
    EXPECT_EQ(got.maxHours, hours) << ini;
    // maxShelve is the same value as a duration in hours.
    EXPECT_EQ(got.maxShelve(), std::chrono::hours(hours)) << ini;
  }
}

}  // namespace
