#pragma once
// When a condition chatters, a local parameter kept in sys.ini section "alarm" beside the readings
// history's (SysTb stays as it was, so an older SysDb.dat opens unchanged):
//   ChatterActivations  a condition that becomes active this often within ChatterSeconds keeps one
//                       chattering row; default 3, 0 = never
//   ChatterSeconds      default 60
#include <chrono>
#include <filesystem>

struct tChatterSettings {
  int activations = 3;
  int seconds = 60;

  static constexpr int kMaxActivations = 1000;
  static constexpr int kMaxSeconds = 86400;
  static tChatterSettings read(const std::filesystem::path& ini);
  void write(const std::filesystem::path& ini) const;  // throws std::runtime_error
  std::chrono::seconds window() const { return std::chrono::seconds(seconds); }
  bool operator==(const tChatterSettings&) const = default;
};
