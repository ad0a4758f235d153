#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
#include "WireRecords.h"
#include "tSlabPool.h"
#include "tobjBoxMen.h"

// Slots are aligned, do not overlap, are reused once given back, and a new slab is made only
// when every slot is taken.
TEST(SlabPool, AlignedSlotsAreReusedBeforeANewSlab) {
  tSlabPool pool(448, 64, 4);
  std::vector<void*> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(pool.take());
  EXPECT_EQ(pool.slabs(), 2u);
  EXPECT_EQ(pool.slotsFree(), 2u);
  std::set<uintptr_t> starts;
  for (void* p : taken) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    EXPECT_EQ(at % 64, 0u);
    starts.insert(at);
  }
  ASSERT_EQ(starts.size(), taken.size());
  for (auto it = starts.begin(); std::next(it) != starts.end(); ++it) EXPECT_GE(*std::next(it) - *it, 448u);
  pool.give(taken[1]);
  EXPECT_EQ(pool.take(), taken[1]);
  for (int i = 0; i < 2; ++i) taken.push_back(pool.take());
  EXPECT_EQ(pool.slabs(), 2u);
  taken.push_back(pool.take());
  EXPECT_EQ(pool.slabs(), 3u);
  for (void* p : taken) pool.give(p);
  EXPECT_EQ(pool.slotsFree(), 12u);
}

// Threads taking and giving at once never get one slot twice (run under ThreadSanitizer too).
TEST(SlabPool, ThreadsNeverShareASlot) {
  tSlabPool pool(64, 64, 8);
  std::vector<std::thread> threads;
  std::vector<std::vector<void*>> held(4);
  for (size_t t = 0; t < held.size(); ++t)
    threads.emplace_back([&pool, &mine = held[t]] {
      for (int i = 0; i < 2000; ++i) {
        mine.push_back(pool.take());
        if (i % 3 == 0) {
          pool.give(mine.back());
          mine.pop_back();
        }
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<void*> all;
  size_t n = 0;
  for (const auto& mine : held) {
    all.insert(mine.begin(), mine.end());
    n += mine.size();
  }
  EXPECT_EQ(all.size(), n);
  EXPECT_EQ(pool.slabs() * 8, n + pool.slotsFree());
}

namespace {
// A registry owned by a static object made before its first record; the process then exits.
[[noreturn]] void exitWithAStaticRegistry() {
  static std::unique_ptr<FakeLinkHost> host;
  static std::unique_ptr<tobjBoxMen> men;
  host = std::make_unique<FakeLinkHost>();
  men = std::make_unique<tobjBoxMen>(*host);
  std::vector<uint8_t> list(2);
  wr16(list, 0, 3);
  for (uint32_t id = 1; id <= 3; ++id) {
    Box_Info_t b;
    b.Id = id;
    b.SubMask = {255, 255, 255, 0, 0, 0};
    const std::vector<uint8_t> r = b.bytes();
    list.insert(list.end(), r.begin(), r.end());
  }
  men->recvdata(buildframe(CMD_RES_LIST, list, 0));
  std::exit(men->count() == 3 ? 0 : 3);
}
}  // namespace

// Such a registry is destroyed at exit after the record pool would be, were the pool an ordinary
// static: the records' memory would be gone first (AddressSanitizer then stops the child with an
// error). The fuzz targets keep their rigs this way.
TEST(SlabPoolDeathTest, RecordsOfAStaticRegistryOutliveThePoolAtExit) {
  EXPECT_EXIT(exitWithAStaticRegistry(), ::testing::ExitedWithCode(0), "");
}
