#pragma once
// The status entries of each chassis layout: which bit or link byte of the
// status record drives which lamp or link picture, in which sense, and how its
// events are worded (signal group and sub-index). The order of a table is the
// order in which changes are handled and reported.
#include <QString>
#include <cstdint>
#include <span>

#include "WireRecords.h"

enum class tLayout { Multi16, Multi8, Multi10, Four, Video };

enum class tSource : uint8_t { FarEnd, Supply, P1Link, P2Link, P3Link };

struct tStatusEntry {
  tSource source;
  int bit;         // bit number for FarEnd and Supply; unused for the links
  bool onWhenSet;  // false: the lamp is on while the bit is clear
  int lamp;        // AbLED number, 0 for a link picture
  int lamp2;       // a second lamp showing the same entry, 0 when none
  int image;       // link picture 1, 2, 3 or 5 (Image1...Image5), 0 for a lamp
  int group;       // signal group: 1 coax links, 2 IP links, 3 current maximum, 4 PoC ports, 5 uplinks
  int k;           // sub-index within the group
};

tLayout layoutOf(int porttype);
std::span<const tStatusEntry> entriesOf(tLayout layout);
// Event kind of the status changes of a port type: entEoc, entEou or entvec.
uint8_t statusEventOf(int porttype);
// Receiver ("EOU") variants: port types 4, 5, 6 and 8.
bool isReceiver(int porttype);
// Chassis picture relative to the working directory, e.g. "res/EOU16.jpg".
QString pictureOf(int porttype);

// The raw state of the entry's source: bit set, or link byte non-zero.
bool sourceSet(const MSG_EOC_STATUS_t& status, const tStatusEntry& e);
// Healthy (lamp on) in the entry's sense.
bool entryOn(const MSG_EOC_STATUS_t& status, const tStatusEntry& e);
// The entry changed between the two records: its bit, or its link going up or down.
bool entryChanged(const MSG_EOC_STATUS_t& before, const MSG_EOC_STATUS_t& after, const tStatusEntry& e);
