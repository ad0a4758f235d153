/*
 * Drives tLoginThrottle with a clock the test moves by hand. Five failures in a row start a 30 s
 * lockout, remaining() counts it down in whole seconds rounded up, failures during it neither
 * count nor extend it, and a success resets the count. StoredThrottle repeats this across runs
 * that reopen one database file, showing that the count and the lockout are read back through
 * tThrottleStore, with out-of-range stored values limited.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "tClientDb.h"
#include "tLoginThrottle.h"
#include "tThrottleStore.h"

namespace {

using namespace std::chrono_literals;

class LoginThrottle : public ::testing::Test {
 protected:
  tLoginThrottle::time_point now{1h};
  // The clock returns the member above, so each test moves time by assigning to now.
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
  // failed() returns true when that failure begins a lockout.
  EXPECT_TRUE(throttle.failed());
  const auto start = now;
  EXPECT_FALSE(throttle.allowed());
  EXPECT_EQ(throttle.remaining(), 30s);
  now = start + 1ms;
  EXPECT_EQ(throttle.remaining(), 30s);  // rounded up: the countdown never shows 0 while refusing
  now = start + 19s + 1ms;
  // 19.001 s into the lockout leaves 10.999 s, shown as 11.
  EXPECT_EQ(throttle.remaining(), 11s);
  now = start + 30s - 1ms;
  EXPECT_FALSE(throttle.allowed());
  EXPECT_EQ(throttle.remaining(), 1s);
  // At exactly 30 s the lockout is over.
  now = start + 30s;
  EXPECT_TRUE(throttle.allowed());
}

TEST_F(LoginThrottle, AfterTheLockoutFiveMoreMayBeTried) {
  fail(5);
  // After the lockout the count starts anew: four failures are allowed, and the fifth locks again.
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
  // Refused during the lockout, failed() returns false and the end does not move: 30 - 10 = 20 s.
  EXPECT_FALSE(throttle.failed());
  EXPECT_EQ(throttle.remaining(), 20s);
}

// Restarting the program is no way round the throttle: the count and a running lockout are kept in
// the database and read back by the next run.
class StoredThrottle : public ::testing::Test {
 protected:
  StoredThrottle() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelion-throttle-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which needs the writable buffer that data() gives.
    dir = mkdtemp(tmpl.data());
  }
  ~StoredThrottle() override {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(dir, ec);
  }
  // One run of the program: its database connection, store and throttle.
  struct tRun {
    tClientDb db;
    tThrottleStore store{db};
    tLoginThrottle throttle;
    tRun(const std::string& path, tLoginThrottle::Clock clock)
        : db(path, [] { return std::string("$argon2id$seed"); }), throttle(std::move(clock), &store) {}
  };
  std::unique_ptr<tRun> start() {
    // Each call opens a new run on the same file; assigning it to run discards the previous one.
    return std::make_unique<tRun>((dir / "SysDb.dat").string(), [this] { return now; });
  }

  std::filesystem::path dir;
  tLoginThrottle::time_point now{std::chrono::seconds(1'800'000'000)};
};

TEST_F(StoredThrottle, FailuresAndALockoutSurviveARestart) {
  auto run = start();
  for (int i = 0; i < 3; ++i) run->throttle.failed();
  run = start();
  EXPECT_EQ(run->throttle.failuresInARow(), 3);
  run->throttle.failed();
  EXPECT_TRUE(run->throttle.failed());
  now += 12s;
  run = start();
  EXPECT_FALSE(run->throttle.allowed());
  // 12 s of the 30 s have passed in the earlier run, so 18 s remain after reopening.
  EXPECT_EQ(run->throttle.remaining(), 18s);
  now += 18s;
  run = start();
  EXPECT_TRUE(run->throttle.allowed());
  EXPECT_FALSE(run->throttle.failed()) << "a fresh series after the lockout";
  run->throttle.succeeded();
  run = start();
  EXPECT_EQ(run->throttle.failuresInARow(), 0);
}

TEST_F(StoredThrottle, AClockSetBackOrAForgedEndLocksOutNoLongerThanOneLockout) {
  auto run = start();
  for (int i = 0; i < 5; ++i) run->throttle.failed();
  // With the clock a year back, the stored end lies a year plus 30 s ahead, yet the wait is no
  // longer than one lockout.
  now -= std::chrono::hours(24 * 365);
  run = start();
  EXPECT_EQ(run->throttle.remaining(), 30s);
  now += 30s;
  EXPECT_TRUE(run->throttle.allowed());
  // A row naming a count beyond the limit counts as the limit.
  run->store.save({1000, 0});
  run = start();
  EXPECT_EQ(run->throttle.failuresInARow(), tLoginThrottle::kFailures);
}

TEST_F(StoredThrottle, AnOlderFileGainsTheTableAndStartsWithNoFailures) {
  {
    tClientDb db((dir / "SysDb.dat").string(), [] { return std::string("$argon2id$seed"); });
    // Opening the database alone does not create SysThrottle.
    ASSERT_EQ(db.query("select name from sqlite_master where name='SysThrottle'").count(), 0u);
  }
  auto run = start();
  EXPECT_EQ(run->throttle.failuresInARow(), 0);
  EXPECT_TRUE(run->throttle.allowed());
  // load() on the new, empty table gives a default-constructed record.
  EXPECT_EQ(run->store.load(), tThrottleRecord{});
}

}  // namespace
