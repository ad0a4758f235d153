#pragma once
// What a rule would have raised: replays stored minute buckets of the readings history through the
// live evaluation (evalPowerPort) under settings that have not been saved, and counts the event rows
// it would have written per port and quantity.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "MemoryRecords.h"
#include "TrendBucket.h"

struct tPreviewCount {
  int raised = 0;   // rows "abnormal"
  int cleared = 0;  // rows "back to normal"
  int rows() const { return raised + cleared; }
};

struct tPreviewEvent {
  int64_t minute = 0;  // the bucket in which the row would have been written
  int port = 0;        // 1..16
  int quantity = 0;    // tRulePreview::Quantity
  bool raised = true;  // false: back to normal
};

struct tRulePreview {
  enum Quantity { Current = 0, Voltage = 1, Power = 2 };
  static constexpr size_t kMaxEvents = 5000;              // kept for marking a chart; counts are never cut
  std::array<std::array<tPreviewCount, 3>, 16> counts{};  // [port - 1][quantity]
  int minutes = 0;                                        // minute buckets replayed
  std::vector<tPreviewEvent> events;                      // in replay order, at most kMaxEvents

  int total() const;
  // The port (1..16) with the most rows, the lowest such port on a tie; 0 when no row at all.
  int busiestPort() const;
};

// Every (port, quantity) starts normal. Each minute bucket is replayed per port as three readings: the
// extreme nearer the previous minute's mean, the other extreme, then the mean; so a minute that went out
// of the band and came back counts one raised and one cleared row. Readings between two stored minutes
// are not known: a preview is a minute-resolution estimate. Ports beyond the port type's are skipped,
// as the evaluation skips them.
tRulePreview previewRule(const std::array<tpowalarm, 16>& settings, int porttype,
                         std::span<const tTrendRow> minutes);
