#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "tSlabPool.h"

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
