#pragma once
// What the wall display shows, copied out of the monitoring without widgets:
// for every site, its link and counts, one state letter per chassis, the
// active alarms as the console's Active Alarms page lists them, and the lamps
// and last PoC readings of the chassis some viewer has open. Made on the
// monitors' thread (the registries are read under their locks, the alarms on
// their own thread), then only read, on any thread, through a shared pointer.
// Chassis ids and alarm ids are each site's own: two sites may both have a
// chassis 3, so a chassis is always named by its site's key and its id.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FleetCounts.h"
#include "tActiveAlarms.h"

class tobjBoxMen;

// One letter per chassis in the compact state string.
namespace wallcell {
inline constexpr char kOnline = 'o';   // on-line, no fault
inline constexpr char kAlarm = 'a';    // on-line with a fault
inline constexpr char kLost = 'l';     // not answering (lost, or never answered yet)
inline constexpr char kUnknown = 'u';  // nothing is known: the server link is down
}  // namespace wallcell

struct tWallLamp {
  std::string label;  // "C-LINK 1~4", "POC 3", as the event list words the entry
  bool healthy = false;
  bool alarm = false;  // an unhealthy entry raises an alarm (the chassis has it)
  bool operator==(const tWallLamp&) const = default;
};

struct tWallChassis {
  int32_t id = 0;
  std::string name;
  std::string address;
  int porttype = 0;
  char state = wallcell::kUnknown;
  uint32_t faults = 0;
  std::vector<tWallLamp> lamps;
  int ports = 0;              // PoC ports of its type
  int64_t readingTimeMs = 0;  // wall clock of the last PoC reading; 0: none yet
  std::array<uint16_t, 16> current{};
  std::array<uint16_t, 16> voltage{};
  bool operator==(const tWallChassis&) const = default;
};

struct tWallAlarm {
  uint64_t id = 0;
  int32_t device = 0;  // chassis id; 0 for the server link or a chassis no longer listed
  std::string chassis;
  std::string address;
  std::string condition;
  int64_t sinceMs = 0;
  std::string state;  // unacknowledged, acknowledged, shelved, chattering, maintenance
  bool first = false;
  uint32_t activations = 1;
  uint64_t suppressed = 0;  // rows it hides under itself
  std::string ackBy;
  std::string comment;
  bool operator==(const tWallAlarm&) const = default;
};

// One site's part of the state.
struct tWallSite {
  // Rows beyond this many (the newest are kept) are only counted: a wall shows a screenful.
  static constexpr size_t kMaxAlarms = 1000;

  std::string key;   // "main" for the first site, as in the addresses of the pages
  std::string name;  // what the operator calls it; empty for the first site
  bool monitoring = false;
  bool linkUp = false;
  int64_t linkSinceMs = 0;       // when the link last went up or down (0: not known)
  int64_t linkAlarmSinceMs = 0;  // since when the server link's alarm row holds (0: no such row)
  std::string server;
  uint16_t port = 0;  // the server's port: two sites may have servers on one host
  tFleetCounts counts;
  std::vector<int32_t> ids;        // chassis ids in registry order
  std::string cells;               // one wallcell letter per chassis, same order
  std::vector<tWallAlarm> alarms;  // newest first, suppressed rows folded under their cause
  uint64_t alarmTotal = 0;         // all rows, suppressed and beyond kMaxAlarms included
  std::array<uint64_t, kAlarmStates> alarmStates{};
  std::map<int32_t, tWallChassis> chassis;  // those asked for that exist

  // The fleet part and the chassis in `wanted`; takes the registry lock once.
  void collectFleet(const tobjBoxMen& registry, const std::set<int32_t>& wanted);
  // The alarm rows (thread of the alarms); the registry, when there is one, names their chassis' ids.
  void collectAlarms(const tActiveAlarms& alarms, const tobjBoxMen* registry);
  // The alarm rows, counts and the link alarm's time of an earlier state, when the alarms have not changed.
  void keepAlarmsOf(const tWallSite& earlier);
  // Everything a viewer is shown of the site is the same.
  bool operator==(const tWallSite&) const = default;
};

struct tWallState {
  uint64_t version = 0;          // raised by the maker on every new state
  int64_t nowMs = 0;             // wall clock when it was made
  std::vector<tWallSite> sites;  // the first site first, then the others in the order they came

  // The site with this key, or none.
  const tWallSite* site(std::string_view key) const;
  // Everything a viewer is shown is the same (version and time aside).
  bool sameAs(const tWallState& other) const { return sites == other.sites; }
  // The state name of a row, by the same precedence the alarm counts use.
  static const char* stateName(const tActiveAlarm& row);
};
