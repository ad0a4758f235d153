#pragma once
// Folds readings of one port over a minute into 32 bytes: count, extremes and exact integer sums,
// so the mean is what summing the readings gives, however they arrive. Readings are counts; a
// voltage of 0 (port off) is a reading like any other and folds a power of 0.
//
// A minute holds up to 65,535 readings of a port (one every millisecond would not reach it): the
// current and voltage sums then fit 32 bits and the power sum 48. Readings past that still widen
// the extremes; the mean stays that of the first 65,535.
#include <cstdint>

#include "TrendBucket.h"

class tTrendAccumulator {
 public:
  static constexpr uint32_t kMaxReadings = 0xFFFF;

  void add(uint16_t current, uint16_t voltage);
  bool empty() const { return fn == 0; }
  uint32_t count() const { return fn; }
  // The bucket so far; only meaningful when not empty.
  tTrendBucket bucket(uint8_t port) const;

 private:
  uint64_t powerSum() const { return (uint64_t{fpsumHi} << 32) | fpsumLo; }

  uint32_t fpmin = 0, fpmax = 0;
  uint32_t fcsum = 0, fvsum = 0;
  uint32_t fpsumLo = 0;  // the power sum's low 32 bits; fpsumHi holds bits 32..47
  uint16_t fn = 0;
  uint16_t fcmin = 0, fcmax = 0, fvmin = 0, fvmax = 0;
  uint16_t fpsumHi = 0;
};

static_assert(sizeof(tTrendAccumulator) == 32, "a port's minute is held in 32 bytes");
