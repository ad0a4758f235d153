#include "tTrendRecorder.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "FreeMemory.h"
#include "SiteKey.h"
#include "tDbTransaction.h"
#include "tTrendDb.h"

namespace {
using namespace std::chrono_literals;

int64_t hourOf(int64_t minute) {
  return minute - ((minute % 60) + 60) % 60;
}

void moveAside(const std::filesystem::path& file) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path from = file;
    from += suffix;
    if (!std::filesystem::exists(from, ec)) continue;
    std::filesystem::path to = file;
    to += std::string(".damaged") + suffix;
    std::filesystem::rename(from, to, ec);
  }
}
}  // namespace

tTrendRecorder::tTrendRecorder(std::filesystem::path file, tTrendSettings settings, tReporter report)
    : ffile(std::move(file)), freport(std::move(report)), fsettings(settings) {
  if (!freport) freport = [](const std::string& text) { std::cerr << "tarvelion: " << text << '\n'; };
}

tTrendRecorder::~tTrendRecorder() {
  stop();
}

int64_t tTrendRecorder::nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void tTrendRecorder::fold(int32_t devid, int ports, const MSG_EOC_CURRENT_VOLTAGE_t& r, int64_t unixSeconds) {
  fold(0, devid, ports, r, unixSeconds);
}

void tTrendRecorder::fold(uint32_t site, int32_t devid, int ports, const MSG_EOC_CURRENT_VOLTAGE_t& r,
                          int64_t unixSeconds) {
  tLive* live = liveOf(site);
  if (!live) return;
  const int64_t minute = minuteOf(unixSeconds);
  std::lock_guard g(live->lock);
  live->minutes.fold(site, devid, ports, r, minute);
}

tTrendRecorder::tLive* tTrendRecorder::liveOf(uint32_t site) {
  if (site > tTrendMinutes::kMaxSites) return nullptr;
  if (site < kDirectSites) {
    if (tLive* live = fliveDirect[site].load(std::memory_order_acquire)) return live;
  }
  std::lock_guard g(fliveLock);
  if (tLive* live = findLive(site)) return live;  // made meanwhile by another thread
  tLive* live = fliveOwned.emplace_back(std::make_unique<tLive>()).get();
  if (site < kDirectSites)
    fliveDirect[site].store(live, std::memory_order_release);
  else
    fliveFurther.emplace(site, live);
  return live;
}

tTrendRecorder::tLive* tTrendRecorder::findLive(uint32_t site) const {
  if (site < kDirectSites) return fliveDirect[site].load(std::memory_order_acquire);
  const auto it = fliveFurther.find(site);  // the caller holds fliveLock
  return it == fliveFurther.end() ? nullptr : it->second;
}

std::vector<tTrendRecorder::tLive*> tTrendRecorder::allLive() const {
  std::lock_guard g(fliveLock);
  std::vector<tLive*> all;
  all.reserve(fliveOwned.size());
  for (const auto& live : fliveOwned) all.push_back(live.get());
  return all;
}

uint32_t tTrendRecorder::siteNumber(std::string_view key) {
  if (key.empty()) return 0;
  if (!isSiteKey(key))
    throw std::invalid_argument("not a site key: '" + std::string(key.substr(0, 64)) + "'");
  std::lock_guard g(fsiteLock);
  const auto known = std::find(fsiteKeys.begin(), fsiteKeys.end(), key);
  if (known != fsiteKeys.end()) return static_cast<uint32_t>(known - fsiteKeys.begin() + 1);
  if (fsiteKeys.size() >= tTrendMinutes::kMaxSites) throw std::length_error("too many sites");
  fsiteKeys.emplace_back(key);
  return static_cast<uint32_t>(fsiteKeys.size());
}

std::optional<uint32_t> tTrendRecorder::findSiteNumber(std::string_view key) const {
  if (key.empty()) return 0u;
  std::lock_guard g(fsiteLock);
  const auto known = std::find(fsiteKeys.begin(), fsiteKeys.end(), key);
  if (known == fsiteKeys.end()) return std::nullopt;
  return static_cast<uint32_t>(known - fsiteKeys.begin() + 1);
}

std::string tTrendRecorder::siteKey(uint32_t site) const {
  std::lock_guard g(fsiteLock);
  return site == 0 || site > fsiteKeys.size() ? std::string() : fsiteKeys[site - 1];
}

// The file's number of one of this recorder's sites, looked up (or numbered) once per connection.
uint32_t tTrendRecorder::fileSite(uint32_t site) {
  if (site == 0) return 0;
  if (site < ffileSites.size() && ffileSites[site] != 0) return ffileSites[site];
  const std::string key = siteKey(site);
  if (key.empty()) throw tDbError("trend history: no key for site number " + std::to_string(site));
  const uint32_t n = fdb->addSite(key);
  if (ffileSites.size() <= site) ffileSites.resize(site + 1, 0);
  ffileSites[site] = n;
  return n;
}

bool tTrendRecorder::openFile(int64_t nowMinute) {
  std::error_code ec;
  if (fdb && !std::filesystem::exists(ffile, ec)) {
    fdb.reset();
    failed("the trend history file " + ffile.string() + " was removed; a new one is started");
  }
  if (fdb) return true;
  // Hours the last run wrote minutes of but did not roll up are due again.
  const auto open = [&] {
    fdb = std::make_unique<tTrendDb>(ffile.string());
    ffileSites.clear();
    fnewestStored = fdb->newestMinute();
    for (int64_t hour : fdb->unrolledHours(nowMinute + 1)) fdue.try_emplace(hour, tTrendDb::kFirstDevice);
  };
  try {
    open();
    return true;
  } catch (const tDbError& e) {
    fdb.reset();
    if (!tTrendDb::isDamaged(e)) {
      failed(std::string("trend history not written: ") + e.what());
      return false;
    }
    moveAside(ffile);
    failed("the trend history file " + ffile.string() + " is damaged; kept as " + ffile.string() +
           ".damaged, a new one is started");
  }
  try {
    open();
    return true;
  } catch (const tDbError& e) {
    fdb.reset();
    failed(std::string("trend history not written: ") + e.what());
    return false;
  }
}

void tTrendRecorder::setSpaceProbe(tSpaceProbe probe) {
  std::lock_guard writing(fwriteLock);
  fspace = std::move(probe);
}

// Sets how far the file may grow (the size setting, and the room the file system can spare) and,
// when this minute's rows may not fit, removes the oldest minutes, an hour at a time, but none of
// the current day. What still does not fit fails in the write, which keeps the minutes.
bool tTrendRecorder::makeRoom(int64_t nowMinute) {
  const int64_t limit = int64_t{settings().maxSizeMiB} << 20;
  std::error_code ec;
  const std::filesystem::path folder = ffile.has_parent_path() ? ffile.parent_path() : ".";
  const std::filesystem::space_info room = fspace ? fspace(folder) : std::filesystem::space(folder, ec);
  try {
    int64_t cap = limit;
    if (!ec) {
      const auto floor = std::max<uint64_t>(kFreeFloorBytes, room.capacity / 100 * kFreeFloorPercent);
      const auto spare = room.available > floor ? room.available - floor : 0;
      cap = std::min<int64_t>(
          cap, fdb->fileBytes() + static_cast<int64_t>(std::min<uint64_t>(spare, uint64_t{1} << 62)));
    }
    fdb->limitSize(cap);
    // A row of 16 ports stored is about 600 bytes; the roll-up's packs are smaller than the minutes
    // they replace and take the pages those free.
    const int64_t need = static_cast<int64_t>(fpending.size()) * 600;
    // The current day is that of the clock, or of the newest minute stored when the clock is ahead.
    const int64_t current =
        fnewestStored == std::numeric_limits<int64_t>::min() ? nowMinute : std::min(nowMinute, fnewestStored);
    const int64_t today = current - ((current % 1440) + 1440) % 1440;
    while (fdb->usedBytes() + need > cap && fdb->removeOldestMinutes(today)) {
    }
  } catch (const tDbError& e) {
    return dbFailed(e);
  }
  return true;
}

void tTrendRecorder::failed(const std::string& what) {
  std::lock_guard g(fstateLock);
  if (what == fproblem) return;  // said once
  fproblem = what;
  freport(what);
}

void tTrendRecorder::recovered() {
  std::lock_guard g(fstateLock);
  if (fproblem.empty()) return;
  fproblem.clear();
  freport("trend history: recording again in " + ffile.string());
}

bool tTrendRecorder::dbFailed(const tDbError& e) {
  // A connection whose file turned out damaged is dropped, so the next flush moves the file aside.
  if (tTrendDb::isDamaged(e)) fdb.reset();
  failed(std::string("trend history not written: ") + e.what());
  return false;
}

void tTrendRecorder::takeClosed(int64_t nowMinute, bool everything) {
  const std::vector<tLive*> sites = allLive();
  std::vector<tTrendMinutes> taken(sites.size());
  std::lock_guard flushing(fflushLock);
  for (size_t i = 0; i < sites.size(); ++i) {
    // Only a swap of the arrays (and a copy of the minutes still running) under the site's lock.
    std::lock_guard g(sites[i]->lock);
    sites[i]->minutes.take(nowMinute, everything, taken[i]);
  }
  fpending.absorb(taken);  // one site and nothing left from a failed write: nothing copied
}

void tTrendRecorder::keepUnwritten() {
  // The bound applies to what waits for the file; a fleet larger than it is still written whole.
  std::lock_guard flushing(fflushLock);
  fpending.keepNewest(kMaxUnwrittenRows);
}

bool tTrendRecorder::writePending(std::set<int64_t>& hours) {
  // Rows are made and written one at a time from the compact minutes; one transaction for all.
  tTrendRow row;
  int64_t newest = fnewestStored;
  try {
    tDbTransaction tx = fdb->transaction();
    for (size_t i = 0; i < fpending.records(); ++i) {
      if (!fpending.rowOf(i, row)) continue;
      row.site = fileSite(row.site);
      fdb->putMinute(row, row.t <= fnewestStored);
      newest = std::max(newest, row.t);
      if (hours.empty() || *hours.rbegin() != hourOf(row.t)) hours.insert(hourOf(row.t));
    }
    // The chart reads the file and held(): the minutes leave held() as they become readable.
    std::lock_guard flushing(fflushLock);
    tx.commit();
    fpending.clear();
  } catch (const tDbError& e) {
    ffileSites.clear();  // numbers given inside the transaction were rolled back with it
    return dbFailed(e);
  } catch (...) {
    ffileSites.clear();
    throw;
  }
  fnewestStored = newest;
  return true;
}

bool tTrendRecorder::rollUp(int64_t nowMinute, bool everything) {
  int budget = kRollUpSlicesPerFlush;
  // At stop, a long roll-up gives way: what is left is rolled up after the next start.
  const auto outOfTime = [this] {
    return std::chrono::steady_clock::now().time_since_epoch().count() >= frollUpUntil.load();
  };
  for (auto it = fdue.begin(); it != fdue.end();) {
    auto& [hour, from] = *it;
    const bool over = hour + 60 <= nowMinute;
    if (!over && !everything) {
      ++it;
      continue;
    }
    bool finished = false;
    try {
      while (!finished && (everything || budget > 0) && !outOfTime()) {
        const std::optional<int64_t> next = fdb->rollUpSlice(hour, from);
        finished = !next;
        if (next) from = *next, --budget;
      }
    } catch (const tDbError& e) {
      return dbFailed(e);  // the hour stays due, from the slice that failed
    }
    if (!finished) break;  // the rest in the next minutes
    if (over) {
      it = fdue.erase(it);
    } else {
      from = tTrendDb::kFirstDevice;  // a part hour is rolled up again when it is over
      ++it;
    }
  }
  return true;
}

int64_t tTrendRecorder::retentionReference(int64_t nowMinute) {
  // The newest minute stored, not the clock: a clock set ahead would otherwise cut away everything
  // at once. Minutes stamped ahead of the clock do not count; and while the program runs the
  // reference moves on no faster than time does (plus an hour), so a minute written while the
  // clock was a year ahead costs at most an hour of the oldest minutes, not the history.
  const int64_t newest = fdb->newestMinuteUpTo(nowMinute);
  if (newest == std::numeric_limits<int64_t>::min()) return newest;
  int64_t reference = std::min(newest, nowMinute);
  const auto now = std::chrono::steady_clock::now();
  if (freference) {
    const auto [before, at] = *freference;
    const auto elapsed = std::chrono::duration_cast<std::chrono::minutes>(now - at).count();
    reference = std::min(reference, before + elapsed + kReferenceSlackMinutes);
  }
  freference = std::pair{reference, now};
  return reference;
}

bool tTrendRecorder::removeOld(int64_t nowMinute) {
  const int retention = settings().retentionDays;
  try {
    const int64_t reference = retentionReference(nowMinute);
    if (reference == std::numeric_limits<int64_t>::min()) return true;
    // Nothing of the reference's day goes, whatever the retention.
    const int64_t today = reference - ((reference % 1440) + 1440) % 1440;
    int64_t minuteCutoff = std::min(reference - int64_t{retention} * 1440, today);
    if (!fdue.empty()) minuteCutoff = std::min(minuteCutoff, fdue.begin()->first);  // still to be read
    const int64_t hourCutoff = std::min(reference - int64_t{kHourRetentionDays} * 1440, today);
    fdb->removeBefore(minuteCutoff, hourCutoff);
  } catch (const tDbError& e) {
    return dbFailed(e);
  }
  return true;
}

bool tTrendRecorder::flush(int64_t nowMinute, bool everything) {
  std::lock_guard writing(fwriteLock);
  try {
    return flushSteps(nowMinute, everything);
  } catch (const std::exception& e) {
    // Whatever a file or the memory did, recording goes on: said once, the minutes kept.
    failed(std::string("trend history not written: ") + e.what());
  } catch (...) {
    failed("trend history not written: unexpected failure");
  }
  try {
    keepUnwritten();
  } catch (...) {
  }
  return false;
}

bool tTrendRecorder::flushSteps(int64_t nowMinute, bool everything) {
  takeClosed(nowMinute, everything);
  const bool hoursDue = std::any_of(
      fdue.begin(), fdue.end(), [&](const auto& due) { return everything || due.first + 60 <= nowMinute; });
  if (fdb && fpending.empty() && !hoursDue) return true;
  std::set<int64_t> written;
  if (!openFile(nowMinute) || !makeRoom(nowMinute) || !writePending(written)) {
    keepUnwritten();
    return false;
  }
  for (int64_t hour : written) fdue.insert_or_assign(hour, tTrendDb::kFirstDevice);  // from the start again
  // The roll-up reads the stored minutes, so the retention only cuts once every hour due is rolled up.
  const bool done = rollUp(nowMinute, everything) && removeOld(nowMinute);
  // The written minutes were the largest block in the heap.
  giveBackFreeMemory();
  if (done) recovered();
  return done;
}

std::vector<std::pair<int64_t, tTrendBucket>> tTrendRecorder::held(int32_t devid, int port) const {
  return held(0, devid, port);
}

std::vector<std::pair<int64_t, tTrendBucket>> tTrendRecorder::held(uint32_t site, int32_t devid,
                                                                   int port) const {
  std::vector<std::pair<int64_t, tTrendBucket>> out;
  std::lock_guard flushing(fflushLock);
  fpending.heldOf(site, devid, port, out);
  tLive* live = nullptr;
  {
    std::lock_guard g(fliveLock);
    live = site <= tTrendMinutes::kMaxSites ? findLive(site) : nullptr;
  }
  if (live) {
    std::lock_guard g(live->lock);
    live->minutes.heldOf(site, devid, port, out);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

void tTrendRecorder::start(std::function<void()> eachSecond) {
  if (fthread.joinable()) return;
  feachSecond = std::move(eachSecond);
  frollUpUntil = std::numeric_limits<int64_t>::max();
  fstop.reset();
  fthread = std::thread([this] { run(); });
}

void tTrendRecorder::run() {
  int64_t last = minuteOf(nowSeconds());
  while (!fstop.waitFor(1000ms)) {
    if (feachSecond) {
      try {
        feachSecond();
      } catch (const std::exception& e) {
        failed(std::string("trend sampling: ") + e.what());
      } catch (...) {
        failed("trend sampling: unexpected failure");
      }
    }
    const int64_t now = minuteOf(nowSeconds());
    if (now != last) {
      flush(now);  // catches and reports everything
      last = now;
    }
  }
}

void tTrendRecorder::stop() {
  frollUpUntil = (std::chrono::steady_clock::now() + fstopBudget).time_since_epoch().count();
  fstop.set();
  if (fthread.joinable()) fthread.join();
  flush(minuteOf(nowSeconds()), true);
}

void tTrendRecorder::setSettings(const tTrendSettings& s) {
  std::lock_guard g(fstateLock);
  fsettings = s;
}

tTrendSettings tTrendRecorder::settings() const {
  std::lock_guard g(fstateLock);
  return fsettings;
}

std::string tTrendRecorder::problem() const {
  std::lock_guard g(fstateLock);
  return fproblem;
}

size_t tTrendRecorder::unwrittenRows() const {
  std::lock_guard g(fflushLock);
  return fpending.size();
}
