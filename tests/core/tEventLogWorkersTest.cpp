#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "EventKinds.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"

namespace {

// The user-interface thread and the receive thread log at the same moments: every row gets its own Id.
TEST(EventLogWorkers, ConcurrentLoggingNeverCollidesOnTheId) {
  tTempDir dir;
  tApp app(dir.path());
  constexpr int kPerThread = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&app, t] {
      for (int i = 0; i < kPerThread; ++i) app.addlog("10.0.0." + std::to_string(t), i, t, entpow_c, 0);
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(app.logRowCount(), 3 * kPerThread);
  EXPECT_EQ(app.db().getmaxidbytable("SysLOG"), 3 * kPerThread);
}

}  // namespace
