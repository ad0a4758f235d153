/*
 * Fills rule rows per chassis: port type cycles 1..8 by id (id 9 gives type 1), unused rows stay
 * zero.
 */
#include "FleetRules.h"

#include "tobjBox.h"

std::array<tpowalarm, 16> fleetRuleSettings(int id, bool distinct) {
  const int porttype = (id - 1) % 8 + 1;
  const int rows = porttype == 8 ? 16 : pocPortsOf(porttype);
  const double nominal = distinct ? 350 + id / 1000.0 : 350;
  std::array<tpowalarm, 16> settings{};
  for (int k = 0; k < rows; ++k) settings[static_cast<size_t>(k)] = tpowalarm{60, 10, 60, nominal, 51, 18};
  return settings;
}
