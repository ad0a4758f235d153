#include "tTrendRecorder.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
  const int64_t minute = minuteOf(unixSeconds);
  std::lock_guard g(fmutex);
  flive.fold(devid, ports, r, minute);
}

bool tTrendRecorder::openFile() {
  std::error_code ec;
  if (fdb && !std::filesystem::exists(ffile, ec)) {
    fdb.reset();
    failed("the trend history file " + ffile.string() + " was removed; a new one is started");
  }
  if (fdb) return true;
  try {
    fdb = std::make_unique<tTrendDb>(ffile.string());
    fnewestStored = fdb->newestMinute();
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
    fdb = std::make_unique<tTrendDb>(ffile.string());
    fnewestStored = fdb->newestMinute();
    return true;
  } catch (const tDbError& e) {
    fdb.reset();
    failed(std::string("trend history not written: ") + e.what());
    return false;
  }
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
  tTrendMinutes taken;
  std::lock_guard flushing(fflushLock);
  {
    // Only a swap of the arrays (and a copy of the minutes still running) under the receive lock.
    std::lock_guard g(fmutex);
    flive.take(nowMinute, everything, taken);
  }
  if (fpending.empty())
    fpending = std::move(taken);
  else
    fpending.append(taken);  // after a failed write
}

void tTrendRecorder::keepUnwritten() {
  // The bound applies to what waits for the file; a fleet larger than it is still written whole.
  std::lock_guard flushing(fflushLock);
  fpending.keepNewest(kMaxUnwrittenRows);
}

void tTrendRecorder::giveBackMemory() {
#if defined(__GLIBC__)
  // The written minutes were the largest block in the heap; without this glibc keeps their pages
  // (and those of the minutes before) long after they are free.
  malloc_trim(0);
#endif
}

bool tTrendRecorder::writePending(std::set<int64_t>& hours) {
  // Rows are made and written one at a time from the compact minutes; one transaction for all.
  tTrendRow row;
  int64_t newest = fnewestStored;
  try {
    tDbTransaction tx = fdb->transaction();
    for (size_t i = 0; i < fpending.records(); ++i) {
      if (!fpending.rowOf(i, row)) continue;
      fdb->putMinute(row, row.t <= fnewestStored);
      newest = std::max(newest, row.t);
      if (hours.empty() || *hours.rbegin() != hourOf(row.t)) hours.insert(hourOf(row.t));
    }
    // The chart reads the file and held(): the minutes leave held() as they become readable.
    std::lock_guard flushing(fflushLock);
    tx.commit();
    fpending.clear();
  } catch (const tDbError& e) {
    return dbFailed(e);
  }
  fnewestStored = newest;
  return true;
}

bool tTrendRecorder::rollUp(int64_t nowMinute, bool everything) {
  int budget = kRollUpSlicesPerFlush;
  for (auto it = fdue.begin(); it != fdue.end();) {
    auto& [hour, from] = *it;
    const bool over = hour + 60 <= nowMinute;
    if (!over && !everything) {
      ++it;
      continue;
    }
    bool finished = false;
    try {
      while (!finished && (everything || budget > 0)) {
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

bool tTrendRecorder::removeOld(int64_t nowMinute) {
  const int retention = settings().retentionDays;
  int64_t minuteCutoff = nowMinute - int64_t{retention} * 1440;
  if (!fdue.empty()) minuteCutoff = std::min(minuteCutoff, fdue.begin()->first);  // still to be read
  try {
    fdb->removeBefore(minuteCutoff, nowMinute - int64_t{kHourRetentionDays} * 1440);
  } catch (const tDbError& e) {
    return dbFailed(e);
  }
  return true;
}

bool tTrendRecorder::flush(int64_t nowMinute, bool everything) {
  std::lock_guard writing(fwriteLock);
  takeClosed(nowMinute, everything);
  const bool hoursDue = std::any_of(
      fdue.begin(), fdue.end(), [&](const auto& due) { return everything || due.first + 60 <= nowMinute; });
  if (fpending.empty() && !hoursDue) return true;
  std::set<int64_t> written;
  if (!openFile() || !writePending(written)) {
    keepUnwritten();
    return false;
  }
  for (int64_t hour : written) fdue.insert_or_assign(hour, tTrendDb::kFirstDevice);  // from the start again
  // The roll-up reads the stored minutes, so the retention only cuts once every hour due is rolled up.
  const bool done = rollUp(nowMinute, everything) && removeOld(nowMinute);
  giveBackMemory();
  if (done) recovered();
  return done;
}

std::vector<std::pair<int64_t, tTrendBucket>> tTrendRecorder::held(int32_t devid, int port) const {
  std::vector<std::pair<int64_t, tTrendBucket>> out;
  std::lock_guard flushing(fflushLock);
  fpending.heldOf(devid, port, out);
  {
    std::lock_guard g(fmutex);
    flive.heldOf(devid, port, out);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

void tTrendRecorder::start(std::function<void()> eachSecond) {
  if (fthread.joinable()) return;
  feachSecond = std::move(eachSecond);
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
      }
    }
    const int64_t now = minuteOf(nowSeconds());
    if (now != last) {
      flush(now);
      last = now;
    }
  }
}

void tTrendRecorder::stop() {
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
