#pragma once
// What the trend benches share: a healthy reading block of 16 ports with a little noise, and a fresh
// scratch database path.
#include <filesystem>
#include <random>

#include "WireRecords.h"

inline MSG_EOC_CURRENT_VOLTAGE_t benchReadings(std::mt19937& rng) {
  MSG_EOC_CURRENT_VOLTAGE_t r;
  for (size_t k = 0; k < 16; ++k) {
    r.Port_Current[k] = static_cast<uint16_t>(2400 + rng() % 200);
    r.Port_Voltage[k] = static_cast<uint16_t>(8600 + rng() % 40);
  }
  return r;
}

// `name` in the temporary folder `folder`, with any earlier file of that name (and its journal) gone.
inline std::filesystem::path benchScratch(const char* folder, const char* name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / folder;
  std::filesystem::create_directories(dir);
  const std::filesystem::path p = dir / name;
  for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(p.string() + s);
  return p;
}
