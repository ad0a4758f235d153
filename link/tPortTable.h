#pragma once
// Per-port records of a power rule, ports 1..16 at indexes 0..15, kept only up to the last
// port that holds anything. A rule for a 4-port chassis stores 4 records, not 16: with
// 65,535 chassis the difference is tens of megabytes.
//
// Reading (const) an index past the stored ones gives a zero-filled record. Any access through
// the non-const operator[] first stores all 16, so references taken for writing stay valid
// while other indexes are written (until the next whole assignment or shrink). Assigning a whole
// array, or shrink(), stores only up to the last record that is not all zero bytes: a record left
// out is all zero bytes, so it reads back exactly as it was written (-0.0 is kept).
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

template <class T>
class tPortTable {
  static_assert(std::is_trivially_copyable_v<T>);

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
  tPortTable(const tPortTable& o) { copyFrom(o); }
  tPortTable(tPortTable&& o) noexcept : fdata(std::move(o.fdata)), fsize(o.fsize) { o.fsize = 0; }
  tPortTable& operator=(const tPortTable& o) {
    if (this != &o) copyFrom(o);
    return *this;
  }
  tPortTable& operator=(tPortTable&& o) noexcept {
    fdata = std::move(o.fdata);
    fsize = o.fsize;
    o.fsize = 0;
    return *this;
  }
  tPortTable& operator=(const tArray& a) {
    assign(a);
    return *this;
  }
  operator tArray() const {  // NOLINT: read as a plain array
    tArray a{};
    std::copy_n(fdata.get(), fsize, a.begin());
    return a;
  }

  const T& operator[](size_t i) const {
    assert(i < kPorts);
    return i < fsize ? fdata[i] : kZero;
  }
  T& operator[](size_t i) {
    assert(i < kPorts);
    if (fsize < kPorts) storeAll();
    return fdata[i];
  }

  static constexpr size_t size() { return kPorts; }
  // Records held in memory: up to the last one that holds anything, all 16 after a non-const access.
  size_t stored() const { return fsize; }
  // Forgets the zero records after the last one that holds anything.
  void shrink() {
    const size_t n = usedLength(fdata.get(), fsize);
    if (n == fsize) return;
    auto data = n ? std::make_unique<T[]>(n) : nullptr;
    std::copy_n(fdata.get(), n, data.get());
    fdata = std::move(data);
    fsize = static_cast<uint8_t>(n);
  }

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
  void assign(const tArray& a) {
    const size_t n = usedLength(a.data(), kPorts);
    if (n != fsize) {
      fdata = n ? std::make_unique<T[]>(n) : nullptr;
      fsize = static_cast<uint8_t>(n);
    }
    std::copy_n(a.begin(), n, fdata.get());
  }
  void copyFrom(const tPortTable& o) {
    if (o.fsize != fsize) {
      fdata = o.fsize ? std::make_unique<T[]>(o.fsize) : nullptr;
      fsize = o.fsize;
    }
    std::copy_n(o.fdata.get(), fsize, fdata.get());
  }
  void storeAll() {
    auto data = std::make_unique<T[]>(kPorts);  // value-initialised: zero records
    std::copy_n(fdata.get(), fsize, data.get());
    fdata = std::move(data);
    fsize = kPorts;
  }

  static constexpr T kZero{};
  std::unique_ptr<T[]> fdata;
  uint8_t fsize = 0;
};
