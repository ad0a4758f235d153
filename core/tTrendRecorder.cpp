#include "tTrendRecorder.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <system_error>

#include "tTrendDb.h"

namespace {
using namespace std::chrono_literals;

uint64_t hourKey(int32_t devid, int64_t minute) {
  return (uint64_t{static_cast<uint32_t>(devid)} << 32) | static_cast<uint32_t>(minute / 60);
}
int32_t devidOf(uint64_t key) {
  return static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
}
int64_t hourStartOf(uint64_t key) {
  return int64_t{static_cast<uint32_t>(key)} * 60;
}

tTrendRow hourRowOf(uint64_t key, const tTrendPorts& acc, tTrendRow row) {
  row.devid = devidOf(key);
  row.t = hourStartOf(key);
  for (size_t i = 0; i < acc.size(); ++i)
    if (!acc.empty(i)) row.ports.push_back(acc[i].bucket(static_cast<uint8_t>(i + 1)));
  return row;
}

// Folds a row's buckets (ascending port) into the hour's accumulators, holding them all at once.
void addRow(tTrendPorts& acc, const tTrendRow& row) {
  if (row.ports.empty()) return;
  acc.at(static_cast<size_t>(row.ports.back().port - 1));
  for (const tTrendBucket& b : row.ports) acc.at(static_cast<size_t>(b.port - 1)).add(b);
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
  const int n = std::clamp(ports, 0, 16);
  std::lock_guard g(fmutex);
  std::unique_ptr<tDevMinute>& slot = fcurrent[devid];
  if (slot && slot->minute < minute) {
    fclosed.push_back(std::move(slot));  // the device's previous minute is complete
  }
  if (!slot) {
    slot = std::make_unique<tDevMinute>();
    slot->devid = devid;
    slot->minute = minute;
  }
  // A reading stamped earlier than the bucket (the clock was set back) still counts, in the bucket.
  if (n > 0) slot->ports.at(static_cast<size_t>(n - 1));  // holds ports 1..n at once
  for (int i = 0; i < n; ++i)
    slot->ports.at(static_cast<size_t>(i))
        .add(r.Port_Current[static_cast<size_t>(i)], r.Port_Voltage[static_cast<size_t>(i)]);
}

tTrendRow tTrendRecorder::rowOf(const tDevMinute& m) {
  tTrendRow row{m.devid, m.minute, {}};
  for (size_t i = 0; i < m.ports.size(); ++i)
    if (!m.ports.empty(i)) row.ports.push_back(m.ports[i].bucket(static_cast<uint8_t>(i + 1)));
  return row;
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
    return true;
  } catch (const tDbError& e) {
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
    return true;
  } catch (const tDbError& e) {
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

bool tTrendRecorder::flush(int64_t nowMinute, bool everything) {
  std::lock_guard flushing(fflushLock);
  std::vector<std::unique_ptr<tDevMinute>> batch;
  {
    // Only pointer moves under the receive side's lock.
    std::lock_guard g(fmutex);
    for (auto it = fcurrent.begin(); it != fcurrent.end();) {
      if (everything || it->second->minute < nowMinute) {
        fclosed.push_back(std::move(it->second));
        it = fcurrent.erase(it);
      } else {
        ++it;
      }
    }
    batch.swap(fclosed);
  }
  for (auto& m : batch) {
    funwritten.push_back(rowOf(*m));
    m.reset();  // freed as it goes, so the rows reuse the minutes' memory rather than add to it
  }
  if (funwritten.size() > kMaxUnwrittenRows) {
    funwritten.erase(funwritten.begin(),
                     funwritten.begin() + static_cast<std::ptrdiff_t>(funwritten.size() - kMaxUnwrittenRows));
  }

  // The hour buckets take these minutes only once they are written (a failed write must not count
  // them twice); an hour that is over is written from its buckets plus the minutes written with it.
  std::vector<tTrendRow> hourRows;
  std::vector<tHourKey> done;
  std::unordered_map<tHourKey, size_t> closing;  // key -> index in hourRows
  auto closed = [&](tHourKey key) { return everything || hourStartOf(key) + 60 <= nowMinute; };
  for (const auto& [key, acc] : fhours) {
    if (!closed(key)) continue;
    closing[key] = hourRows.size();
    done.push_back(key);
    hourRows.push_back(hourRowOf(key, acc, {}));
  }
  std::unordered_map<tHourKey, tTrendPorts> fresh;  // closing hours fhours lacks
  for (const tTrendRow& row : funwritten) {
    const tHourKey key = hourKey(row.devid, row.t);
    if (!closed(key)) continue;
    if (auto it = closing.find(key); it != closing.end()) {
      mergeRow(hourRows[it->second].ports, row.ports);
    } else {
      addRow(fresh[key], row);
    }
  }
  for (const auto& [key, acc] : fresh) hourRows.push_back(hourRowOf(key, acc, {}));
  if (funwritten.empty() && hourRows.empty()) return true;

  const int retention = settings().retentionDays;
  if (!openFile()) return false;
  try {
    fdb->write(funwritten, hourRows, nowMinute - int64_t{retention} * 1440,
               nowMinute - int64_t{kHourRetentionDays} * 1440);
  } catch (const tDbError& e) {
    // A connection whose file turned out damaged is dropped, so the next flush moves the file aside.
    if (tTrendDb::isDamaged(e)) fdb.reset();
    failed(std::string("trend history not written: ") + e.what());
    return false;
  }
  for (const tTrendRow& row : funwritten) {
    const tHourKey key = hourKey(row.devid, row.t);
    if (closed(key)) continue;  // written above
    addRow(fhours[key], row);
  }
  for (tHourKey k : done) fhours.erase(k);
  funwritten.clear();
  recovered();
  return true;
}

std::vector<std::pair<int64_t, tTrendBucket>> tTrendRecorder::held(int32_t devid, int port) const {
  std::vector<std::pair<int64_t, tTrendBucket>> out;
  if (port < 1 || port > 16) return out;
  const auto idx = static_cast<size_t>(port - 1);
  std::lock_guard flushing(fflushLock);
  for (const tTrendRow& row : funwritten) {
    if (row.devid != devid) continue;
    for (const tTrendBucket& b : row.ports)
      if (b.port == port) out.emplace_back(row.t, b);
  }
  std::lock_guard g(fmutex);
  auto add = [&](const tDevMinute& m) {
    if (m.devid == devid && !m.ports.empty(idx))
      out.emplace_back(m.minute, m.ports[idx].bucket(static_cast<uint8_t>(port)));
  };
  for (const auto& m : fclosed) add(*m);
  if (auto it = fcurrent.find(devid); it != fcurrent.end()) add(*it->second);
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
  return funwritten.size();
}
