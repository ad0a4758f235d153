#pragma once
// The alarm counts a metrics scrape reads. The active alarms change them on the
// user-interface thread; a scrape runs on a thread of the metrics server and
// may outlive the alarms themselves, so the figures are shared, and each one
// is an atomic of its own (a scrape may see one change before the next, never
// a torn value).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The one state an alarm is counted in, in order of precedence: a suppressed
// alarm counts as suppressed whatever else it is, one of a chassis in a
// maintenance window as maintenance, a shelved one as shelved (chattering or
// not: it is out of the way either way), a chattering one as chattering
// whether acknowledged or not.
enum class tAlarmState : uint8_t {
  Unacknowledged,
  Acknowledged,
  Shelved,
  Suppressed,
  Chattering,
  Maintenance
};
inline constexpr size_t kAlarmStates = 6;

struct tAlarmFigureValues {
  std::array<uint64_t, kAlarmStates> states{};
  uint64_t raised = 0;  // activations since the start
  uint64_t floods = 0;  // floods since the start
  uint64_t of(tAlarmState s) const { return states[static_cast<size_t>(s)]; }
  // Several sites' figures together.
  tAlarmFigureValues& operator+=(const tAlarmFigureValues& o) {
    for (size_t i = 0; i < kAlarmStates; ++i) states[i] += o.states[i];
    raised += o.raised;
    floods += o.floods;
    return *this;
  }
};

class tAlarmFigures {
 public:
  void add(tAlarmState s, int64_t delta) {
    fstates[static_cast<size_t>(s)].fetch_add(static_cast<uint64_t>(delta), std::memory_order_relaxed);
  }
  void raised() { fraised.fetch_add(1, std::memory_order_relaxed); }
  void flood() { ffloods.fetch_add(1, std::memory_order_relaxed); }
  tAlarmFigureValues load() const {
    tAlarmFigureValues v;
    for (size_t i = 0; i < kAlarmStates; ++i) v.states[i] = fstates[i].load(std::memory_order_relaxed);
    v.raised = fraised.load(std::memory_order_relaxed);
    v.floods = ffloods.load(std::memory_order_relaxed);
    return v;
  }
  // The value of the "state" label.
  static std::string_view nameOf(tAlarmState s) {
    static constexpr std::array<std::string_view, kAlarmStates> names = {
        "unacknowledged", "acknowledged", "shelved", "suppressed", "chattering", "maintenance"};
    return names[static_cast<size_t>(s)];
  }

 private:
  std::array<std::atomic<uint64_t>, kAlarmStates> fstates{};
  std::atomic<uint64_t> fraised{0};
  std::atomic<uint64_t> ffloods{0};
};
