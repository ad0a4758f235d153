#pragma once
// The packed form of a finished hour of one device's minute buckets. Stored 31 bytes a bucket, a day
// of one port is about 50 KiB; packed it is a few KiB, because a port's minutes hardly change from
// one to the next and most fields follow from others:
//   - buckets are ordered by port, then minute, and each field is stored as a column, so a column
//     holds one kind of number whose neighbours are alike;
//   - count, lower extremes and spreads (upper less lower extreme) of current and voltage: zigzag
//     varints of the difference to the bucket before;
//   - the means as the integer sums they come from (count x mean, which is exact for the sums a
//     minute reaches), current and voltage sums as the difference to count x the middle of their
//     extremes, the power sum as the difference to what the current and voltage sums predict;
//   - the power extremes are products of one reading's current and voltage, so each is stored as the
//     two offsets of that reading from the current and voltage extremes (a value for the rare case
//     where no such pair is found);
// and the whole is deflated. The first byte names the format: hours packed with the upper extremes
// stored against the bucket before (format 1) read as well. Reading checks every count and range: a damaged or foreign blob reads
// as no buckets, never as a crash.
#include <cstdint>
#include <span>
#include <vector>

#include "TrendBucket.h"

// `minutes`: rows of one device within one hour (any order, ports ascending as stored).
std::vector<uint8_t> packHour(std::span<const tTrendRow> minutes);
// The minute rows of a packed hour starting at minute `hourStart`, ascending; empty when the bytes
// are not a packed hour.
std::vector<tTrendRow> unpackHour(std::span<const uint8_t> bytes, int32_t devid, int64_t hourStart);
