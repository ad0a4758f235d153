/*
 * Reads MaxShelveHours from section alarm of sys.ini, default 8, clamped to 1..168, so 0 becomes
 * 1.
 */
#include "tShelveSettings.h"

#include <algorithm>

#include "tIniFile.h"

tShelveSettings tShelveSettings::read(const std::filesystem::path& ini) {
  tShelveSettings s;
  s.maxHours = std::clamp(tIniFile(ini).readInteger("alarm", "MaxShelveHours", 8), 1, kMaxHours);
  return s;
}
