#pragma once
// One event-log row as a writer hands it over: the time is the moment the event happened, so a
// burst written later in one go keeps each event's own time.
#include <cstdint>
#include <string>

#include "DateTime.h"

struct tLogRow {
  std::string fip;
  int64_t faddr = 0;
  int32_t fport = 0;
  uint8_t fevent = 0;
  uint16_t flevel = 0;
  tDateTime ftime;
  std::string fsite{};  // the site's key; empty for the first site (stored as NULL)
};
