// Feeds arbitrary bytes as Trend.dat: the history file is opened as the console and the recorder
// open it, and read as they read it: the newest minute and the row counts, a chart's minute and
// hour windows and a preview's minute rows for a few devices, then the roll-up of the newest hour
// (stored minute buckets merged into hour buckets) and that hour read back. The windows end at
// the file's newest minute, so they meet its rows whatever times the file holds. Rows and buckets
// of any shape, values of the wrong type and damaged pages all come this way. A failure the
// database layer reports (tDbError) is an answer; anything else that escapes is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "TrendBucket.h"
#include "TrendQuery.h"
#include "tScratchFile.h"
#include "tTrendDb.h"

namespace {

// The devices of the seed files: two small ids and one beyond 16 bits.
constexpr int32_t kDevices[] = {1, 2, 0x10001};
constexpr int kPorts[] = {1, 2, 16};

void checkBuckets(const tTrendRow& row) {
  for (const tTrendBucket& b : row.ports)
    if (b.port < 1 || b.port > 16) __builtin_trap();
}

// A damaged index can make SQLite hand over rows outside the window asked for, out of order or
// twice; what the readers give is the window, in time order, one row per time.
void checkWindow(const std::vector<tTrendRow>& rows, int64_t from, int64_t to) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].t < from || rows[i].t >= to) __builtin_trap();
    if (i > 0 && rows[i - 1].t >= rows[i].t) __builtin_trap();
    checkBuckets(rows[i]);
  }
}

void readDevice(tTrendDb& db, int32_t devid, int64_t newest) {
  const int64_t to = newest + 1;
  const int64_t from = to - 120;
  checkWindow(loadMinuteRows(&db, nullptr, devid, from, to), from, to);
  checkWindow(db.readHours(devid, from - 600, to), from - 600, to);
  for (int port : kPorts) {
    for (int64_t window : {int64_t{60}, kMinuteWindowLimit + 60}) {
      const tTrendSeries s = loadTrend(&db, nullptr, devid, port, to - window, to);
      for (const tTrendPoint& p : s.points)
        if (p.b.port != port) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tScratchFile scratch;
  const std::string path = scratch.write("Trend.dat", std::span(data, size)).string();
  try {
    tTrendDb db(path);
    (void)db.rowCount(false);
    (void)db.rowCount(true);
    const int64_t stored = db.newestMinute();
    if (stored == std::numeric_limits<int64_t>::min()) return 0;
    // The windows below reach a year either side; times beyond that are as good as the limits.
    constexpr int64_t kFar = std::numeric_limits<int64_t>::max() / 2;
    const int64_t newest = std::clamp(stored, -kFar, kFar);
    for (int32_t devid : kDevices) readDevice(db, devid, newest);
    const int64_t hour = newest - ((newest % 60) + 60) % 60;
    (void)db.rollUpHour(hour, 2);
    for (int32_t devid : kDevices) checkWindow(db.readHours(devid, hour, hour + 60), hour, hour + 60);
  } catch (const tDbError&) {
  }
  return 0;
}
