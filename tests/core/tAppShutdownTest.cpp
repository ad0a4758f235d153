#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "tApp.h"
#include "tClientDb.h"
#include "tCoreTestSupport.h"
#include "tobjBoxMen.h"

namespace {

using namespace std::chrono_literals;

// The application is closed while the PoC worker is deep in the event-log size guard's delete:
// the statement is cut short, the worker is joined (never left running on a closed database) and
// the close takes well under the 5 s the workers are given.
TEST(AppShutdown, ClosingDuringALongDeleteStopsItAndJoinsTheWorker) {
  tTempDir dir;
  auto app = std::make_unique<tApp>(dir.path());
  app->db().execsql(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000) "
      "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) SELECT x,'10.0.0.1',0,0,1,0,'2026-01-01' "
      "FROM c");
  // Every deleted row costs a long computation: the guard's first slice alone would run for minutes.
  app->db().execsql(
      "CREATE TEMP TRIGGER slow_delete BEFORE DELETE ON SysLOG BEGIN SELECT count(*) FROM (WITH RECURSIVE "
      "c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000000) SELECT x FROM c); END");
  std::promise<void> deleting;
  std::future<void> deletingNow = deleting.get_future();
  tLogTrimOptions options;
  options.onSlice = [&deleting, once = std::make_shared<std::once_flag>()](int64_t) {
    std::call_once(*once, [&] { deleting.set_value(); });
  };
  app->setLogTrimOptions(options);
  tobjBoxMen& registry = app->createRegistry();
  registry.setSizeGuard({.passes = 1, .limit = 100, .keep = 100});
  registry.startdev();
  ASSERT_EQ(deletingNow.wait_for(30s), std::future_status::ready) << "the guard never ran";

  testing::internal::CaptureStderr();
  const auto began = std::chrono::steady_clock::now();
  app.reset();
  const auto took = std::chrono::steady_clock::now() - began;
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_LT(took, 5s);
  EXPECT_EQ(report.find("did not stop"), std::string::npos) << report;
}

}  // namespace
