/*
 * Counts the registry's devices in one pass and limits how often that pass may run.
 */
#include "FleetCounts.h"

#include "tobjBox.h"
#include "tobjBoxMen.h"

tFleetCounts countFleet(const tobjBoxMen& registry) {
  tFleetCounts c;
  const int n = registry.count();
  for (int i = 0; i < n; ++i) {
    const tobjBox* box = registry.getobjboxbyid(i);
    // A device that is not initialised counts as lost and is never checked for faults.
    if (!box->inited()) {
      ++c.lost;
      continue;
    }
    ++c.online;
    if (box->nerror() > 0) ++c.alarm;
  }
  return c;
}

int countGapMs(int devices) {
  constexpr int kFree = 4096;
  // Integer division: 4,096 devices give 0 ms, 4,097 give 8 and 10,000 give 20.
  return devices <= kFree ? 0 : devices / 500;
}

QString serverNodeText(const QString& address, const tFleetCounts& counts) {
  if (counts == tFleetCounts{}) return address;
  return QStringLiteral("%1  (%2 on-line, %3 lost, %4 alarm)")
      .arg(address)
      .arg(counts.online)
      .arg(counts.lost)
      .arg(counts.alarm);
}
