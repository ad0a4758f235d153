/*
 * Estimates what unsaved rule settings would have logged by replaying stored minute buckets
 * through evalPowerPort on a private rule whose status bytes start at 0. The row writer passed in
 * counts each transition per port and quantity and always reports success, so every transition
 * takes effect, while posting is discarded. Per port, the previous minute's means decide which
 * extreme is replayed first.
 */
#include "tRulePreview.h"

#include <cmath>

#include "PowerUnits.h"
#include "tPowerAlarmEval.h"
#include "tobjBox.h"

namespace {

template <class T>
T rounded(float mean) {
  // llround rounds halves away from zero, so a mean of 99.5 replays as 100.
  return static_cast<T>(std::llround(double(mean)));
}

// The three readings of one quantity in replay order.
template <class T>
std::array<T, 3> replayOrder(T lo, T hi, float mean, double previousMean) {
  // With lo 90, hi 120 and previous mean 100, lo is 10 away and hi 20, so 90 comes first; a tie
  // also puts lo first.
  const bool lowFirst = std::fabs(double(lo) - previousMean) <= std::fabs(double(hi) - previousMean);
  return lowFirst ? std::array<T, 3>{lo, hi, rounded<T>(mean)} : std::array<T, 3>{hi, lo, rounded<T>(mean)};
}

int quantityOf(tenvettype kind) {
  switch (kind) {
    case entpow_c:
    case entpow_c_r:
      return tRulePreview::Current;
    case entpow_v:
    case entpow_v_r:
      return tRulePreview::Voltage;
    default:
      return tRulePreview::Power;
  }
}

bool isRaise(tenvettype kind) {
  return kind == entpow_c || kind == entpow_v || kind == entpow_p;
}

}  // namespace

int tRulePreview::total() const {
  int n = 0;
  for (const auto& port : counts)
    for (const tPreviewCount& c : port) n += c.rows();
  return n;
}

int tRulePreview::busiestPort() const {
  int best = 0, bestRows = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    int rows = 0;
    for (const tPreviewCount& c : counts[i]) rows += c.rows();
    if (rows > bestRows) best = static_cast<int>(i + 1), bestRows = rows;
  }
  return best;
}

tRulePreview previewRule(const std::array<tpowalarm, 16>& settings, int porttype,
                         std::span<const tTrendRow> minutes) {
  tRulePreview result;
  tboxpowalarm rule{};
  rule.fpowalarms = settings;
  rule.fpowalarmsx = deriveLimits(settings);

  const int ports = pocPortsOf(porttype);
  std::array<std::array<double, 3>, 16> previous{};
  std::array<bool, 16> seen{};
  int port = 0;
  int64_t minute = 0;
  const tPowerRowWriter count = [&](tenvettype kind, int64_t, int32_t p) {
    tPreviewCount& c = result.counts[static_cast<size_t>(p - 1)][static_cast<size_t>(quantityOf(kind))];
    (isRaise(kind) ? c.raised : c.cleared) += 1;
    if (result.events.size() < tRulePreview::kMaxEvents)
      result.events.push_back({minute, p, quantityOf(kind), isRaise(kind)});
    return true;
  };
  const tPowerPoster noPost = [](uint16_t, int32_t) {};

  for (const tTrendRow& row : minutes) {
    ++result.minutes;
    // Set before the checks run, because the counter reads it by reference for each event it
    // records.
    minute = row.t;
    for (const tTrendBucket& b : row.ports) {
      port = b.port;
      if (port < 1 || port > ports || b.n == 0) continue;
      const auto k = static_cast<size_t>(port - 1);
      auto& prev = previous[k];
      // A port's first bucket has no earlier minute, so its own means take the place of the
      // previous ones.
      if (!seen[k]) prev = {b.cmean, b.vmean, b.pmean}, seen[k] = true;
      const auto c = replayOrder<uint16_t>(b.cmin, b.cmax, b.cmean, prev[0]);
      const auto v = replayOrder<uint16_t>(b.vmin, b.vmax, b.vmean, prev[1]);
      const auto p = replayOrder<uint32_t>(b.pmin, b.pmax, b.pmean, prev[2]);
      for (size_t s = 0; s < 3; ++s) evalPowerPort(rule, port - 1, {c[s], v[s], p[s]}, count, noPost);
      prev = {b.cmean, b.vmean, b.pmean};
    }
  }
  return result;
}
