// The chattering limits in sys.ini: defaults, values out of range, and a round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tChatterSettings.h"
#include "tCoreTestSupport.h"

namespace {

// One settings file per case, each in its own directory so empty text means no file at all.
struct tCase {
  std::string ini;  // the file's text; empty: no file
  tChatterSettings want;
};

TEST(ChatterSettings, ReadWithDefaultsAndLimits) {
  // With no file or no [alarm] section the limits are 3 activations in 60 s. A count of 0 or 1
  // turns the check off (0), negatives also become 0, seconds below 1 become 1, and large values
  // clamp to kMaxActivations and kMaxSeconds.
  const std::vector<tCase> cases = {
      {"", {3, 60}},
      {"[sys]\nalarmsound=1\n", {3, 60}},
      {"[alarm]\nChatterActivations=4\nChatterSeconds=30\n", {4, 30}},
      {"[alarm]\nChatterActivations=0\n", {0, 60}},
      {"[alarm]\nChatterActivations=1\n", {0, 60}},  // one activation cannot chatter: off
      {"[alarm]\nChatterActivations=-2\nChatterSeconds=0\n", {0, 1}},
      {"[alarm]\nChatterActivations=99999\nChatterSeconds=999999\n",
       {tChatterSettings::kMaxActivations, tChatterSettings::kMaxSeconds}},
  };
  for (const tCase& c : cases) {
    tTempDir dir;
    if (!c.ini.empty()) writeFileText(dir.path() / "sys.ini", c.ini);
    const tChatterSettings got = tChatterSettings::read(dir.path() / "sys.ini");
    EXPECT_EQ(got.activations, c.want.activations) << c.ini;
    EXPECT_EQ(got.seconds, c.want.seconds) << c.ini;
  }
}

TEST(ChatterSettings, WriteKeepsTheOtherKeys) {
  tTempDir dir;
  writeFileText(dir.path() / "sys.ini", "[sys]\nServerIP=10.1.2.3\n");
  // write keeps keys it does not own, such as ServerIP under [sys], and what it writes reads back
  // equal.
  tChatterSettings{5, 90}.write(dir.path() / "sys.ini");
  EXPECT_EQ(tChatterSettings::read(dir.path() / "sys.ini"), (tChatterSettings{5, 90}));
  EXPECT_NE(readFileText(dir.path() / "sys.ini").find("ServerIP=10.1.2.3"), std::string::npos);
}

}  // namespace
