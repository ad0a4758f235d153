#include "tChatterSettings.h"

#include <algorithm>
#include <string>

#include "tIniFile.h"

tChatterSettings tChatterSettings::read(const std::filesystem::path& ini) {
  const tIniFile f(ini);
  tChatterSettings s;
  // One activation cannot chatter: 1 would make every alarm a chattering one, so it means "never" too.
  s.activations = std::clamp(f.readInteger("alarm", "ChatterActivations", 3), 0, kMaxActivations);
  if (s.activations == 1) s.activations = 0;
  s.seconds = std::clamp(f.readInteger("alarm", "ChatterSeconds", 60), 1, kMaxSeconds);
  return s;
}

void tChatterSettings::write(const std::filesystem::path& ini) const {
  tIniFile(ini).writeValues("alarm", {{"ChatterActivations", std::to_string(activations)},
                                      {"ChatterSeconds", std::to_string(seconds)}});
}
