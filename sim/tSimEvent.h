#pragma once
// One thing that happens to the simulated chassis or to the server itself:
// a line of a schedule file, a random fault, its recovery, or an order a test
// injects. The same record drives all of them so every path shares one apply.
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class tSimEventKind {
  LoseLink,     // a physical port loses its signal
  RestoreLink,  // ... and regains it
  Trip,         // a PoC port trips: supply bit falls, readings drop to 0
  Untrip,       // ... and is reset
  Lost,         // the chassis stops answering (CMD_DEV_LOST is pushed)
  Back,         // the chassis answers again (status and identity are pushed)
  Reading,      // a PoC reading is forced to a value or released back to normal
  Silent,       // the server stops answering and sending for `value` seconds
  Card,         // the chassis' card presence is pushed
  Name,         // the chassis is renamed (seen in the next device list)
};

enum class tSimQuantity { Current, Voltage, Normal };

// Physical ports of the status block, in record order.
inline constexpr int kSimLinkPorts = 7;
std::string_view simLinkPortName(int index);  // "P1".."P3", "Coax1".."Coax4"
int simLinkPortIndex(std::string_view name);  // case-insensitive; -1 when unknown

struct tSimEvent {
  double at = 0;  // seconds after the server started (schedules only)
  tSimEventKind kind = tSimEventKind::Card;
  uint16_t id = 0;  // chassis id (not used by Silent)
  int port = 0;     // link port index 0..6, or PoC port 1..16
  tSimQuantity quantity = tSimQuantity::Normal;
  double value = 0;  // mA, V, or seconds of silence
  std::string name;  // Name: the new name, blanks and all (up to 32 bytes)

  // The event in schedule syntax without its time, e.g. "lose-link 3 P1".
  std::string text() const;
};

class tSimScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses one schedule line. Blank lines and lines starting with '#' yield false.
// Throws tSimScriptError with a reason when the line is malformed.
bool parseSimEvent(std::string_view line, tSimEvent& out);

// Parses a whole schedule; errors name the line number. Events come back sorted by time.
std::vector<tSimEvent> loadSimScript(std::istream& in);
