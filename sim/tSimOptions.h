#pragma once
// Command-line options of the simulator.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tSimEvent.h"

struct tSimOptions {
  uint16_t port = 8088;  // 0 picks a free one
  int devices = 8;       // one chassis of each port type
  uint32_t seed = 1;
  double faults = 0;              // random faults per second
  std::vector<tSimEvent> script;  // scheduled events
  double silentAt = -1;           // seconds after start; < 0: never
  double silentFor = 0;
  int stormCount = 0;  // chassis that flip a port each second during the storm
  double stormAt = 0;
  double stormFor = 0;    // 0: until stopped
  double cardEvery = 30;  // seconds between card-presence pushes; 0: never
  bool verbose = false;   // also log routine answers (status, readings, settings queries)
};

class tSimUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. `--script FILE` is read here.
// Throws tSimUsageError (or tSimScriptError for a bad schedule) with a message for the user.
tSimOptions parseSimOptions(std::span<const std::string_view> args);

const char* simUsage();
