#pragma once
// The readings history recorder. Every PoC reading block that arrives is folded, on the receive
// thread and without any I/O, into the device's bucket of the current minute (per port: count, min,
// mean and max of current, voltage and power). A thread of its own writes the finished minutes once a
// minute in one transaction to Trend.dat, rolls them up into hour buckets, and removes buckets older
// than the retention (minutes: the RetentionDays setting; hours: a year).
//
// When the history file is locked, damaged or gone the console goes on: the failure is said once
// (stderr), the unwritten minutes are kept (up to a bound) and written when the file can be used
// again. A damaged file is moved aside to Trend.dat.damaged and a new one is started; a file deleted
// while running is started anew.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TrendBucket.h"
#include "WireRecords.h"
#include "tEvent.h"
#include "tTrendAccumulator.h"
#include "tTrendPorts.h"
#include "tTrendSettings.h"

class tTrendDb;

class tTrendRecorder {
 public:
  using tReporter = std::function<void(const std::string&)>;
  static constexpr int kHourRetentionDays = 366;
  static constexpr size_t kMaxUnwrittenRows = 60000;  // device-minutes kept while the file cannot be written

  // `report` receives each problem and each recovery once; by default they go to stderr.
  explicit tTrendRecorder(std::filesystem::path file, tTrendSettings settings = {}, tReporter report = {});
  ~tTrendRecorder();
  tTrendRecorder(const tTrendRecorder&) = delete;
  tTrendRecorder& operator=(const tTrendRecorder&) = delete;

  static int64_t minuteOf(int64_t unixSeconds) { return unixSeconds / 60; }
  static int64_t nowSeconds();

  // Receive thread: folds ports 1..`ports` of one reading block taken at `unixSeconds`.
  void fold(int32_t devid, int ports, const MSG_EOC_CURRENT_VOLTAGE_t& readings, int64_t unixSeconds);

  // Writes every held minute before `nowMinute` (all of them with `everything`) and the hours that
  // are complete (all of them with `everything`), and applies the retention. False when the file
  // could not be written; the minutes are then kept for the next call.
  bool flush(int64_t nowMinute, bool everything = false);

  // Buckets of one device port not written yet (the live minute among them), ascending minute.
  std::vector<std::pair<int64_t, tTrendBucket>> held(int32_t devid, int port) const;

  // Starts the thread: `eachSecond` (the sampling step) once a second, a flush after each minute.
  void start(std::function<void()> eachSecond = {});
  // Stops the thread and writes everything held. Safe to call twice.
  void stop();

  void setSettings(const tTrendSettings& s);
  tTrendSettings settings() const;
  // The current problem with the history file, empty while recording works.
  std::string problem() const;
  const std::filesystem::path& file() const { return ffile; }
  size_t unwrittenRows() const;

 private:
  struct tDevMinute {
    int32_t devid = 0;
    int64_t minute = 0;
    tTrendPorts ports;  // up to the device's highest port folded
  };
  using tHourKey = uint64_t;  // devid in the high half, hour index in the low half
  using tHourMap = std::unordered_map<tHourKey, tTrendPorts>;

  static tTrendRow rowOf(const tDevMinute& m);
  bool openFile();
  void failed(const std::string& what);
  void recovered();
  void run();

  const std::filesystem::path ffile;
  tReporter freport;

  mutable std::mutex fmutex;  // the receive side: fcurrent, fclosed (held for moves only)
  std::unordered_map<int32_t, std::unique_ptr<tDevMinute>> fcurrent;
  std::vector<std::unique_ptr<tDevMinute>> fclosed;

  mutable std::mutex fflushLock;  // the writing side
  std::vector<tTrendRow> funwritten;
  tHourMap fhours;
  std::unique_ptr<tTrendDb> fdb;

  mutable std::mutex fstateLock;
  tTrendSettings fsettings;
  std::string fproblem;

  tEvent fstop;
  std::thread fthread;
  std::function<void()> feachSecond;
};
