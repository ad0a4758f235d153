#include <gtest/gtest.h>

#include "tLoginThrottle.h"

namespace {

using namespace std::chrono_literals;

class LoginThrottle : public ::testing::Test {
 protected:
  tLoginThrottle::time_point now{1h};
  tLoginThrottle throttle{[this] { return now; }};

  void fail(int n) {
    for (int i = 0; i < n; ++i) throttle.failed();
  }
};

TEST_F(LoginThrottle, FourFailuresStillAllowAttempts) {
  fail(4);
  EXPECT_TRUE(throttle.allowed());
  EXPECT_EQ(throttle.remaining(), 0s);
}

TEST_F(LoginThrottle, TheFifthFailureRefusesForThirtySecondsCountingDown) {
  fail(4);
  EXPECT_TRUE(throttle.failed());
  const auto start = now;
  EXPECT_FALSE(throttle.allowed());
  EXPECT_EQ(throttle.remaining(), 30s);
  now = start + 1ms;
  EXPECT_EQ(throttle.remaining(), 30s);  // rounded up: the countdown never shows 0 while refusing
  now = start + 19s + 1ms;
  EXPECT_EQ(throttle.remaining(), 11s);
  now = start + 30s - 1ms;
  EXPECT_FALSE(throttle.allowed());
  EXPECT_EQ(throttle.remaining(), 1s);
  now = start + 30s;
  EXPECT_TRUE(throttle.allowed());
}

TEST_F(LoginThrottle, AfterTheLockoutFiveMoreMayBeTried) {
  fail(5);
  now += 30s;
  fail(4);
  EXPECT_TRUE(throttle.allowed());
  EXPECT_TRUE(throttle.failed());
  EXPECT_EQ(throttle.remaining(), 30s);
}

TEST_F(LoginThrottle, ASuccessStartsTheCountAfresh) {
  fail(4);
  throttle.succeeded();
  fail(4);
  EXPECT_TRUE(throttle.allowed());
  EXPECT_EQ(throttle.failuresInARow(), 4);
}

TEST_F(LoginThrottle, RefusedAttemptsDoNotExtendTheLockout) {
  fail(5);
  now += 10s;
  EXPECT_FALSE(throttle.failed());
  EXPECT_EQ(throttle.remaining(), 20s);
}

}  // namespace
