#include <gtest/gtest.h>

#include "tApp.h"
#include "tCoreTestSupport.h"
#include "tTrendDb.h"
#include "tTrendRecorder.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

// Readings reach the history through the application object whether or not the device has a rule,
// and a block that repeats the last one is a reading like any other.
TEST(TrendApp, EveryArrivingBlockIsFolded) {
  tTempDir dir;
  int32_t devid = 0;
  {
    tApp app{dir.path()};
    tbox record;
    record.Id = 21;
    record.Version = 0x0400;  // port type 3: four PoC ports
    auto held = app.createRegistry().lock();
    auto box = std::make_unique<tobjBox>(record, *app.registry());
    ASSERT_EQ(box->powalarms(), nullptr);
    MSG_EOC_CURRENT_VOLTAGE_t block;
    block.Port_Current[0] = 800;
    block.Port_Voltage[0] = 9000;
    box->recvcurvol(block.bytes());
    box->recvcurvol(block.bytes());  // the same block again
    block.Port_Current[0] = 900;
    box->recvcurvol(block.bytes());
    const auto h = app.trend().held(21, 1);
    ASSERT_FALSE(h.empty());
    uint32_t n = 0;
    for (const auto& [minute, b] : h) n += b.n;
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(app.trend().held(21, 5).empty());  // not a port of this chassis
    devid = record.Id;
    box.reset();
  }  // the application writes what it holds when it ends
  tTrendDb db((dir / "Trend.dat").string());
  const auto rows = db.readMinutes(devid, 0, tTrendRecorder::minuteOf(tTrendRecorder::nowSeconds()) + 2);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().ports.size(), 4u);
}

}  // namespace
