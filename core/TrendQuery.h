#pragma once
// Reading one port's history for a chart or a preview: stored buckets of the history file merged with
// the buckets the recorder still holds (the live minute among them), so a chart follows new readings.
#include <cstdint>
#include <string_view>
#include <vector>

#include "TrendBucket.h"

class tTrendDb;
class tTrendRecorder;

struct tTrendPoint {
  int64_t minute = 0;  // start of the bucket, minutes since the Unix epoch
  tTrendBucket b;
};

struct tTrendSeries {
  int64_t from = 0, to = 0;  // minutes, [from, to)
  int stepMinutes = 1;       // bucket length: 1 (minutes) or 60 (hours)
  std::vector<tTrendPoint> points;
};

// Windows up to `kMinuteWindowLimit` minutes use minute buckets, longer ones hour buckets. `db` may be
// none (history file unusable): the held buckets are still shown.
constexpr int64_t kMinuteWindowLimit = 7 * 1440;
tTrendSeries loadTrend(tTrendDb* db, const tTrendRecorder* recorder, int32_t devid, int port, int64_t from,
                       int64_t to);

// The minute rows of a device for a preview, stored and held together, ascending.
std::vector<tTrendRow> loadMinuteRows(tTrendDb* db, const tTrendRecorder* recorder, int32_t devid,
                                      int64_t from, int64_t to);

// The same for a device of the site with key `site` ("" the main site, as above). The key is looked
// up in the file and in the recorder (a site neither has numbered has no history); this numbers
// nothing. Throws tDbError for a key that is not a site key.
tTrendSeries loadTrend(tTrendDb* db, const tTrendRecorder* recorder, std::string_view site, int32_t devid,
                       int port, int64_t from, int64_t to);
std::vector<tTrendRow> loadMinuteRows(tTrendDb* db, const tTrendRecorder* recorder, std::string_view site,
                                      int32_t devid, int64_t from, int64_t to);
