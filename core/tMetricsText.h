#pragma once
// The Prometheus text exposition of the console's state. Chassis series carry
// site, device_id, name and address; the per-port series (three for each of up to a
// million ports) carry site, device_id and port only, and join the chassis' name and
// address through tarvelion_device_info: that keeps the largest fleet's scrape at
// about a third of the size. A snapshot is copied out of the registry under its
// lock (cheap: raw readings and names), and the text is written afterwards
// without any lock, in pieces that go to the socket as they are made: the
// largest fleet's 241 MB never sit in memory at once. Values are written as
// exact decimals from the raw counts (122.07 uA and 5.835 mV a count).
#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tAlarmFigures.h"

class tobjBoxMen;

struct tMetricsDevice {
  uint32_t site = 0;  // index into tMetricsSnapshot::sites
  int32_t id = 0;
  std::string name;
  std::string address;
  bool online = false;
  uint32_t activeAlarms = 0;
  int ports = 0;              // PoC ports of its port type
  int64_t readingTimeMs = 0;  // wall clock of the last PoC reading, 0 when none has arrived
  std::array<uint16_t, 16> current{};
  std::array<uint16_t, 16> voltage{};
};

struct tProcessFigures {
  double cpuSeconds = 0;
  double startTimeSeconds = 0;
  int64_t residentBytes = 0;
  int64_t virtualBytes = 0;
  int64_t openFds = 0;
  static tProcessFigures read();  // from /proc/self; zeros where unreadable
};

struct tMetricsSite {
  std::string label;  // "main" for the first site, the key of a further one
  bool linkUp = false;
};

struct tMetricsSnapshot {
  bool registry = false;  // false before the monitoring started
  std::vector<tMetricsSite> sites;
  std::vector<tMetricsDevice> devices;      // site by site, in each registry's order
  std::array<uint64_t, 28> eventsLogged{};  // by event kind
  tAlarmFigureValues alarms;                // the active alarms by state, activations and floods
  tProcessFigures process;

  // Adds the site's link state and devices; takes the registry lock.
  void collect(const tobjBoxMen& registry, std::string_view site = "main");
};

// Takes the text piece by piece; returns false to stop the rendering (the scraper went away).
using tMetricsSink = std::function<bool(std::string_view piece)>;

// Writes the exposition. Holds nothing between scrapes, so one object serves concurrent ones.
class tMetricsText {
 public:
  static constexpr size_t kPiece = size_t{256} << 10;  // fits the cache; big enough for few syscalls

  // The whole body in pieces of about kPiece bytes; false when the sink stopped it.
  bool render(const tMetricsSnapshot& snapshot, const tMetricsSink& sink);
};

// The label value with backslash, double quote and line feed escaped.
std::string escapeLabel(std::string_view value);
// The whole /metrics body in one buffer (tests and tools; the server streams).
QByteArray renderMetrics(const tMetricsSnapshot& snapshot);
// Name of an event kind as used in the events counter's "kind" label.
std::string_view eventKindName(int kind);
