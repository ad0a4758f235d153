// Feeds arbitrary bytes as sys.ini through the reads the program makes of it at start-up: the
// server's address, the alarm sound, the default alarm tolerances, the administrator's first
// password, the readings history's settings and the monitoring feeds' keys. One file in a private
// folder is rewritten for every input. A read may refuse a file (std::runtime_error); anything
// else that escapes is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "tIniFile.h"
#include "tScratchFile.h"
#include "tTrendSettings.h"

namespace {

struct tKey {
  const char* section;
  const char* key;
};

constexpr tKey kIntegers[] = {
    {"sys", "alarmsound"},
    {"alarm_power", "alarm_power_Current"},
    {"alarm_power", "alarm_power_Voltage"},
    {"alarm_power", "alarm_power_Power"},
};
constexpr tKey kTexts[] = {
    {"sys", "ServerIP"}, {"sys", "AdminPassword"}, {"syslog", "enabled"},
    {"metrics", "port"}, {"metrics", "bind"},
};

// Every key the program reads, each with two defaults: a value the file really holds comes back
// whatever the default.
void readAll(const tIniFile& ini) {
  for (const tKey& k : kIntegers) {
    const int a = ini.readInteger(k.section, k.key, -7);
    const int b = ini.readInteger(k.section, k.key, 7);
    if (a != b && (a != -7 || b != 7)) __builtin_trap();
  }
  for (const tKey& k : kTexts) {
    const std::string a = ini.readString(k.section, k.key, "<none>");
    const std::string b = ini.readString(k.section, k.key, "");
    if (a != b && (a != "<none>" || !b.empty())) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tScratchFile scratch;
  try {
    readAll(tIniFile(scratch.write("sys.ini", std::span(data, size))));
    const tTrendSettings trend = tTrendSettings::read(scratch.path("sys.ini"));
    if (trend.retentionDays < 1 || trend.retentionDays > tTrendSettings::kMaxRetentionDays ||
        trend.sampleSeconds < 0)
      __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
