#pragma once
// Shared blocks of port records for tPortTable, one pool per record type. A block is the records
// a table stores behind a small header; a shared block is immutable, reference-counted and
// listed here by its bytes, so that every table of the same bytes holds the same block. A block
// of a table's own (written through references) is never listed and has a single owner.
//
// Thread-safe: the list is guarded by a mutex, reference counts are atomic. Taking a further
// reference to a block a table holds needs no lock; the last release takes it to unlist the block.
// A lookup passes over a listed block whose count has already dropped to zero (its last release
// is waiting for the lock to unlist it) and lists a fresh one.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class tPortPool {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Header, then `size` records in the same allocation.
  struct alignas(T) tBlock {
    std::atomic<uint32_t> refs{1};
    uint8_t size = 0;
    bool shared = false;
    uint16_t tag = 0;  // a fragment of the bytes' hash: most mismatches are told without reading them

    T* records() { return reinterpret_cast<T*>(this + 1); }
    const T* records() const { return reinterpret_cast<const T*>(this + 1); }
    std::string_view bytes() const {
      return {reinterpret_cast<const char*>(records()), size_t{size} * sizeof(T)};
    }

    // A block of n records: the first `count` from `from`, the rest zero-filled.
    static tBlock* make(size_t n, const T* from, size_t count, bool shared) {
      void* raw = ::operator new(sizeof(tBlock) + n * sizeof(T));
      auto* b = ::new (raw) tBlock;
      b->size = static_cast<uint8_t>(n);
      b->shared = shared;
      T* r = b->records();
      for (size_t i = 0; i < n; ++i) ::new (r + i) T{};
      if (count) std::memcpy(r, from, count * sizeof(T));
      return b;
    }
    static void destroy(tBlock* b) {
      b->~tBlock();  // the records are trivially destructible
      ::operator delete(b);
    }
  };

  static tPortPool& instance() {
    // Never destroyed: a table with static storage may be released after this function's statics.
    static tPortPool* pool = new tPortPool;  // NOLINT: deliberately outlives every table
    return *pool;
  }

  // A shared block of these n records (none for n == 0): one already listed, or a new one.
  static tBlock* intern(const T* data, size_t n) {
    if (n == 0) return nullptr;
    return instance().find(std::string_view(reinterpret_cast<const char*>(data), n * sizeof(T)), data, n);
  }
  static tBlock* retain(tBlock* b) {
    b->refs.fetch_add(1, std::memory_order_relaxed);
    return b;
  }
  static void release(tBlock* b) {
    if (!b) return;
    if (!b->shared) {
      tBlock::destroy(b);
      return;
    }
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    instance().unlist(b);
    tBlock::destroy(b);
  }

  // Blocks listed now.
  size_t size() const {
    std::lock_guard lock(fmutex);
    return fcount;
  }

 private:
  tPortPool() = default;

  static size_t hashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }
  static uint16_t tagOf(size_t h) { return static_cast<uint16_t>(h >> 48); }

  tBlock* find(std::string_view bytes, const T* data, size_t n) {
    const size_t h = hashOf(bytes);
    const uint16_t tag = tagOf(h);
    std::lock_guard lock(fmutex);
    if (!fslots.empty()) {
      for (size_t i = h & mask(); fslots[i]; i = (i + 1) & mask()) {
        tBlock* b = fslots[i];
        if (b->tag != tag || b->bytes() != bytes) continue;
        uint32_t r = b->refs.load(std::memory_order_relaxed);
        while (r != 0)
          if (b->refs.compare_exchange_weak(r, r + 1, std::memory_order_relaxed)) return b;
      }
    }
    if ((fcount + 1) * 2 > fslots.size()) resize(std::max<size_t>(16, fslots.size() * 2));
    tBlock* b = tBlock::make(n, data, n, true);
    b->tag = tag;
    place(b, h);
    ++fcount;
    return b;
  }

  void unlist(tBlock* b) {
    std::lock_guard lock(fmutex);
    size_t i = hashOf(b->bytes()) & mask();
    while (fslots[i] != b) i = (i + 1) & mask();
    erase(i);
    --fcount;
    if (fcount == 0)
      std::vector<tBlock*>().swap(fslots);
    else if (fslots.size() > 64 && fcount * 8 < fslots.size())
      shrinkSlots();
  }

  size_t mask() const { return fslots.size() - 1; }
  void place(tBlock* b, size_t h) {
    size_t i = h & mask();
    while (fslots[i]) i = (i + 1) & mask();
    fslots[i] = b;
  }
  // Linear probing without tombstones: the entries after the hole that belong before it move up.
  void erase(size_t hole) {
    fslots[hole] = nullptr;
    for (size_t i = (hole + 1) & mask(); fslots[i]; i = (i + 1) & mask()) {
      const size_t home = hashOf(fslots[i]->bytes()) & mask();
      const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
      if (movable) {
        fslots[hole] = std::exchange(fslots[i], nullptr);
        hole = i;
      }
    }
  }
  // Called on a table's release, which must not throw: without memory the larger list stays.
  void shrinkSlots() noexcept {
    try {
      resize(fslots.size() / 2);
    } catch (const std::bad_alloc&) {
    }
  }
  void resize(size_t capacity) {
    std::vector<tBlock*> old(capacity, nullptr);
    old.swap(fslots);
    for (tBlock* b : old)
      if (b) place(b, hashOf(b->bytes()));
  }

  mutable std::mutex fmutex;
  std::vector<tBlock*> fslots;  // open addressing, at most half full; capacity a power of two
  size_t fcount = 0;
};

template <class T>
using tPortBlock = typename tPortPool<T>::tBlock;
