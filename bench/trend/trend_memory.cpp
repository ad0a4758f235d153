// Memory the readings history holds at 65,535 chassis of 9.5 PoC ports, from this process's VmRSS
// (/proc/self/status) before the recorder exists and as minutes go by the way they do in the
// console: a reading block of every chassis every 3 s, the once-a-minute write a second into the
// minute (a third of the chassis have begun the new minute by then).
//
//   trend-memory [minutes]      (default 6; the hour is not crossed)
//
// Prints per minute the RSS above the start after the write and at the end of the minute, and the
// peak (VmHWM) above the start.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "ProcessFigures.h"
#include "WireRecords.h"
#include "tTrendRecorder.h"

namespace {
constexpr int kDevices = 65535;
constexpr int64_t kHour = (1800000000 / 3600) * 60;

int portsOf(int devid) {
  return devid % 24 < 13 ? 4 : 16;
}

void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM from now on
}
}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 6;
  const auto file = std::filesystem::temp_directory_path() / "tarvelion-trend-memory.dat";
  for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + s);
  std::mt19937 rng(3);
  MSG_EOC_CURRENT_VOLTAGE_t r{};
  for (size_t k = 0; k < 16; ++k) r.Port_Current[k] = 2400, r.Port_Voltage[k] = 8600;
  const double start = statusMiB("VmRSS:");
  resetPeak();
  {
    tTrendRecorder rec(file, {}, [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); });
    auto pass = [&](int64_t minute, int second, int from, int to) {
      for (int d = from; d <= to; ++d) {
        r.Port_Current[static_cast<size_t>(d) % 16] = static_cast<uint16_t>(2400 + rng() % 200);
        rec.fold(d, portsOf(d), r, minute * 60 + second);
      }
    };
    std::printf("minute  after_write_MiB  end_of_minute_MiB  peak_MiB\n");
    for (int m = 0; m < minutes; ++m) {
      const int64_t minute = kHour + m;
      pass(minute, 0, 1, kDevices / 3);
      if (m > 0 && !rec.flush(minute)) return 1;
      const double afterWrite = statusMiB("VmRSS:") - start;
      pass(minute, 1, kDevices / 3 + 1, kDevices);
      for (int s = 3; s < 60; s += 3) pass(minute, s, 1, kDevices);
      std::printf("%6d  %15.1f  %17.1f  %8.1f\n", m, afterWrite, statusMiB("VmRSS:") - start,
                  statusMiB("VmHWM:") - start);
    }
  }
  for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + s);
  return 0;
}
