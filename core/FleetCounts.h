#pragma once
// The devices of the registry by state, for the server node of the tree: on
// line (initialised), lost (not initialised: never answered yet or lost since)
// and, of those on line, in alarm (a fault count above 0).
#include <QString>

class tobjBoxMen;

struct tFleetCounts {
  int online = 0;
  int lost = 0;
  int alarm = 0;
  bool operator==(const tFleetCounts&) const = default;
};

// Registry lock held.
tFleetCounts countFleet(const tobjBoxMen& registry);
// The least time between two counts of a fleet this large: none up to 4,096 devices, then
// 2 µs per device (131 ms at 65,535), so that counting takes a few per cent of the time at most.
int countGapMs(int devices);
// The server node's text: the address alone while there are no devices, then with the counts.
QString serverNodeText(const QString& address, const tFleetCounts& counts);
