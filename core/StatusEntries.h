#pragma once
// The status entries of each chassis layout, as the monitoring reads them: which
// bit or link byte of the status record is which entry, in which sense it is
// healthy, how its events are worded (signal group and sub-index) and whether an
// unhealthy entry is an alarm. The order of a table is the order in which changes
// are handled and reported. Where each entry is drawn is the console's business
// (ChassisLayout), in tables of the same order.
#include <cstdint>
#include <span>

#include "WireRecords.h"

enum class tLayout { Multi16, Multi8, Multi10, Four, Video };

enum class tSource : uint8_t { FarEnd, Supply, P1Link, P2Link, P3Link };

struct tStatusEntry {
  tSource source;
  int bit;         // bit number for FarEnd and Supply; unused for the links
  bool onWhenSet;  // false: healthy while the bit is clear
  int group;       // signal group: 1 coax links, 2 IP links, 3 current maximum, 4 PoC ports, 5 uplinks
  int k;           // sub-index within the group
  // False for the entries a layout reads but the chassis does not have (the upper ports of the
  // eight-port chassis): their bits say nothing about it, so they raise no alarm.
  bool alarm;
};

tLayout layoutOf(int porttype);
std::span<const tStatusEntry> entriesOf(tLayout layout);
// Event kind of the status changes of a port type: entEoc, entEou or entvec.
uint8_t statusEventOf(int porttype);
// Receiver ("EOU") variants: port types 4, 5, 6 and 8.
bool isReceiver(int porttype);

// The raw state of the entry's source: bit set, or link byte non-zero.
bool sourceSet(const MSG_EOC_STATUS_t& status, const tStatusEntry& e);
// Healthy in the entry's sense.
bool entryOn(const MSG_EOC_STATUS_t& status, const tStatusEntry& e);
// The entry changed between the two records: its bit, or its link going up or down.
bool entryChanged(const MSG_EOC_STATUS_t& before, const MSG_EOC_STATUS_t& after, const tStatusEntry& e);
