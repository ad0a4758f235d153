#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

namespace {

// A running registry whose server (a listening socket on an ephemeral port) never answers:
// destroying the application stops every worker and returns.
TEST(AppWorkers, ShutdownStopsTheRegistryWorkers) {
  tTempDir dir;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

  auto app = std::make_unique<tApp>(dir.path());
  app->setLocalParams(ntohs(addr.sin_port), 3, 10000, 1);
  app->createRegistry();
  app->start();
  EXPECT_TRUE(app->active());
  // The workers are running once the device worker's connection is waiting on the listener.
  pollfd pending{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&pending, 1, 5000), 1) << "the registry did not connect";
  const auto begin = std::chrono::steady_clock::now();
  app.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  ::close(listener);
}

}  // namespace
