#pragma once
// Per-port records of a power rule, ports 1..16 at indexes 0..15, kept only up to the last
// port that holds anything. A rule for a 4-port chassis stores 4 records, not 16: with
// 65,535 chassis the difference is tens of megabytes.
//
// Tables with the same stored bytes share one immutable block: a fleet configured alike holds
// each distinct table once (tPortPool). Assigning a whole array, copying a table or shrink()
// stores only up to the last record that is not all zero bytes (a record left out is all zero
// bytes, so it reads back exactly as it was written; -0.0 is kept) and shares that block with
// every live table of the same bytes. Copies and moves only take a reference.
//
// Reading (const) an index past the stored ones gives a zero-filled record. Any access through
// the non-const operator[] first gives the table its own block of all 16, so references taken
// for writing stay valid while other indexes are written (until the next whole assignment,
// copy assignment or shrink), and a write never shows in another table.
//
// A table is not itself thread-safe (the rule cache's lock guards it); the shared blocks are:
// tables on different threads may hold, copy and release the same block.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "tPortPool.h"

template <class T>
class tPortTable {
  static_assert(std::is_trivially_copyable_v<T>);
  using tBlock = tPortBlock<T>;
  using tPool = tPortPool<T>;

 public:
  static constexpr size_t kPorts = 16;
  using tArray = std::array<T, kPorts>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    const_iterator(const tPortTable* t, size_t i) : ft(t), fi(i) {}
    const T& operator*() const { return (*ft)[fi]; }
    const T* operator->() const { return &(*ft)[fi]; }
    const_iterator& operator++() {
      ++fi;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++fi;
      return before;
    }
    bool operator==(const const_iterator& o) const { return fi == o.fi; }

   private:
    const tPortTable* ft = nullptr;
    size_t fi = 0;
  };

  tPortTable() = default;
  tPortTable(const tArray& a) { assign(a); }  // NOLINT: takes the place of a plain array
  tPortTable(const tPortTable& o) : fblock(shareOf(o)) {}
  tPortTable(tPortTable&& o) noexcept : fblock(std::exchange(o.fblock, nullptr)) {}
  ~tPortTable() { tPool::release(fblock); }
  tPortTable& operator=(const tPortTable& o) {
    if (this != &o) replace(shareOf(o));
    return *this;
  }
  tPortTable& operator=(tPortTable&& o) noexcept {
    if (this != &o) replace(std::exchange(o.fblock, nullptr));
    return *this;
  }
  tPortTable& operator=(const tArray& a) {
    assign(a);
    return *this;
  }
  operator tArray() const {  // NOLINT: read as a plain array
    tArray a{};
    std::copy_n(records(), stored(), a.begin());
    return a;
  }

  const T& operator[](size_t i) const {
    assert(i < kPorts);
    return fblock && i < fblock->size ? fblock->records()[i] : kZero;
  }
  T& operator[](size_t i) {
    assert(i < kPorts);
    if (!fblock || fblock->shared) makeOwn();
    return fblock->records()[i];
  }

  static constexpr size_t size() { return kPorts; }
  // Records held in memory: up to the last one that holds anything, all 16 after a non-const access.
  size_t stored() const { return fblock ? fblock->size : 0; }
  // Forgets the zero records after the last one that holds anything and shares what is left.
  void shrink() {
    if (fblock && !fblock->shared) replace(tPool::intern(records(), usedLength(records(), stored())));
  }

  // For tests and measurements: whether both tables hold the very same block, and how many
  // blocks of this record type are shared out now.
  bool sharesWith(const tPortTable& o) const { return fblock != nullptr && fblock == o.fblock; }
  static size_t pooled() { return tPool::instance().size(); }

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, kPorts}; }

 private:
  static bool isZero(const T& x) {
    static constexpr T zero{};
    return std::memcmp(&x, &zero, sizeof(T)) == 0;
  }
  static size_t usedLength(const T* data, size_t n) {
    while (n > 0 && isZero(data[n - 1])) --n;
    return n;
  }
  const T* records() const { return fblock ? fblock->records() : nullptr; }

  // The block a copy of `o` holds: the same one when it is shared, else a shared one of its bytes.
  static tBlock* shareOf(const tPortTable& o) {
    if (!o.fblock) return nullptr;
    if (o.fblock->shared) return tPool::retain(o.fblock);
    return tPool::intern(o.records(), usedLength(o.records(), o.stored()));
  }
  void replace(tBlock* b) { tPool::release(std::exchange(fblock, b)); }
  void assign(const tArray& a) { replace(tPool::intern(a.data(), usedLength(a.data(), kPorts))); }
  // A block of all 16 records of the table's own, zero past the ones stored.
  void makeOwn() {
    tBlock* own = tBlock::make(kPorts, records(), stored(), false);
    replace(own);
  }

  static constexpr T kZero{};
  tBlock* fblock = nullptr;
};
