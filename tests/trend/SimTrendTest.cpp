#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tSimChassis.h"

namespace {

// Over a few hours a port's current swings visibly (more than the random walk alone could keep up)
// and never leaves 3 % of nominal, so rules with ordinary tolerances stay quiet.
TEST(SimTrend, CurrentSwingsSlowlyWithinTheDriftBand) {
  std::mt19937 rng(3);
  tSimChassis c(1, 1, "EOC16-01", Octets4{192, 168, 1, 1}, rng);
  std::array<double, 16> lo, hi;
  lo.fill(1e9);
  hi.fill(0);
  for (int s = 0; s < 6 * 3600; ++s) {
    c.drift(rng);
    if (s % 60) continue;
    const auto r = c.readings();
    for (size_t k = 0; k < 16; ++k) {
      const double mA = r.Port_Current[k] * 122.07 / 1000;
      lo[k] = std::min(lo[k], mA);
      hi[k] = std::max(hi[k], mA);
    }
  }
  for (int k = 0; k < 16; ++k) {
    const double nominal = c.nominalCurrent(k + 1);
    EXPECT_GE(lo[size_t(k)], nominal * 0.969) << k;
    EXPECT_LE(hi[size_t(k)], nominal * 1.031) << k;
    EXPECT_GT(hi[size_t(k)] - lo[size_t(k)], nominal * 0.03) << k;  // the swing is there
  }
}

}  // namespace
