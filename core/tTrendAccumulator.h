#pragma once
// Folds readings of one port into a bucket: count, extremes and sums, so the mean is exact however
// many readings a minute brings. Readings are counts; a voltage of 0 (port off) is a reading like any
// other and folds a power of 0.
#include <cstdint>

#include "TrendBucket.h"

class tTrendAccumulator {
 public:
  void add(uint16_t current, uint16_t voltage);
  // Folds a whole bucket (a minute into its hour).
  void add(const tTrendBucket& b);
  bool empty() const { return fn == 0; }
  uint32_t count() const { return fn; }
  // The bucket so far; only meaningful when not empty.
  tTrendBucket bucket(uint8_t port) const;

 private:
  uint32_t fn = 0;
  uint16_t fcmin = 0, fcmax = 0, fvmin = 0, fvmax = 0;
  uint32_t fpmin = 0, fpmax = 0;
  double fcsum = 0, fvsum = 0, fpsum = 0;
};
