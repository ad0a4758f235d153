#pragma once
// The readings history recorder. Every PoC reading block that arrives is folded, on the receive
// thread and without any I/O, into the device's bucket of the current minute (per port: count, min,
// mean and max of current, voltage and power). A thread of its own writes the finished minutes once a
// minute in one transaction to Trend.dat, streaming them row by row; then every hour that is over and
// had minutes written is rolled up from those stored minutes into its hour buckets, a slice of
// devices at a time, so neither the hours nor the written minutes are held in memory. Buckets older
// than the retention (minutes: the RetentionDays setting; hours: a year) are then removed.
//
// When the history file is locked, damaged, full or gone the console goes on: the failure is said
// once (stderr), the unwritten minutes are kept (up to a bound) and written when the file can be used
// again, and an hour is rolled up once its minutes are written. A damaged file is moved aside to
// Trend.dat.damaged and a new one is started; a file deleted while running is started anew. Hours
// whose minutes were written but not rolled up before the program ended (a crash, a stop cut
// short) are rolled up after the file is opened again.
//
// The file is bounded: it never grows past the MaxSizeMiB setting, nor takes the last 1 GiB or 5 %
// of its file system. Nearing either, the oldest minutes are removed (never those of the current
// day); when that is not enough the file stops growing, which is said once, and the minutes wait.
// Retention counts from the newest minute stored that is not in the future, so a clock set ahead
// for a while does not erase the history.
//
// Sites: chassis ids are a site's own, so readings are folded under (site number, devid), each
// site's into minutes of its own behind a lock of its own. The numbers are this recorder's (siteNumber(): 0
// the main site, then 1, 2, ... in the order the keys are first asked for), so folding does no string work
// and never waits for the file; the flush files each site under the history file's own number for its key
// (tTrendDb::addSite).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "TrendBucket.h"
#include "WireRecords.h"
#include "tEvent.h"
#include "tTrendMinutes.h"
#include "tTrendSettings.h"

class tTrendDb;
class tDbError;

class tTrendRecorder {
 public:
  using tReporter = std::function<void(const std::string&)>;
  static constexpr int kHourRetentionDays = 366;
  static constexpr size_t kMaxUnwrittenRows = 60000;  // device-minutes kept while the file cannot be written
  // Slices (tTrendDb::kRollUpSlice device ids each) of the hours that are over rolled up per flush:
  // an hour of 65,535 chassis is rolled up over the 8 minutes after it, a few hundred
  // milliseconds a minute rather than seconds at once. The chart reads the minutes meanwhile.
  static constexpr int kRollUpSlicesPerFlush = 32;
  // Room kept on the file system: the larger of these.
  static constexpr int64_t kFreeFloorBytes = int64_t{1} << 30;
  static constexpr int kFreeFloorPercent = 5;
  using tSpaceProbe = std::function<std::filesystem::space_info(const std::filesystem::path&)>;

  // `report` receives each problem and each recovery once; by default they go to stderr.
  explicit tTrendRecorder(std::filesystem::path file, tTrendSettings settings = {}, tReporter report = {});
  ~tTrendRecorder();
  tTrendRecorder(const tTrendRecorder&) = delete;
  tTrendRecorder& operator=(const tTrendRecorder&) = delete;

  static int64_t minuteOf(int64_t unixSeconds) { return unixSeconds / 60; }
  static int64_t nowSeconds();

  // This recorder's number of the site with key `key`: 0 for "" (the main site), otherwise the number
  // given to the key when it was first asked for (1, 2, ...), the same for the recorder's lifetime.
  // Takes a lock and compares keys: ask once per site, not per reading. Throws
  // std::invalid_argument for a key that is not a site key (SiteKey.h), std::length_error past
  // tTrendMinutes::kMaxSites sites.
  uint32_t siteNumber(std::string_view key);
  // The number of a key already numbered (0 for ""), none otherwise; numbers nothing.
  std::optional<uint32_t> findSiteNumber(std::string_view key) const;
  // The key of a number given by siteNumber() ("" for 0 and for a number never given).
  std::string siteKey(uint32_t site) const;

  // Receive thread: folds ports 1..`ports` of one reading block taken at `unixSeconds`, of a device of
  // the main site, or of site `site` (a number siteNumber() gave; any other is not folded).
  void fold(int32_t devid, int ports, const MSG_EOC_CURRENT_VOLTAGE_t& readings, int64_t unixSeconds);
  void fold(uint32_t site, int32_t devid, int ports, const MSG_EOC_CURRENT_VOLTAGE_t& readings,
            int64_t unixSeconds);

  // Writes every held minute before `nowMinute` (all of them with `everything`), rolls up the hours
  // that had minutes written and are complete (kRollUpSlicesPerFlush slices of them; with
  // `everything` all of them and the running hour too, in part, rolled up again when it is over),
  // and applies the retention. False when the file could not
  // be written; the minutes and the hours due are then kept for the next call.
  bool flush(int64_t nowMinute, bool everything = false);

  // Buckets of one device port not written yet (the live minute among them), ascending minute; of
  // the main site, or of site `site` (this recorder's number).
  std::vector<std::pair<int64_t, tTrendBucket>> held(int32_t devid, int port) const;
  std::vector<std::pair<int64_t, tTrendBucket>> held(uint32_t site, int32_t devid, int port) const;

  // Starts the thread: `eachSecond` (the sampling step) once a second, a flush after each minute.
  void start(std::function<void()> eachSecond = {});
  // Stops the thread and writes everything held; hours still to be rolled up get what is left of
  // the stop budget and the rest is rolled up after the next start. Safe to call twice.
  void stop();
  void setStopBudget(std::chrono::milliseconds budget) { fstopBudget = budget; }
  // The file system's room as std::filesystem::space gives it; tests put their own.
  void setSpaceProbe(tSpaceProbe probe);

  void setSettings(const tTrendSettings& s);
  tTrendSettings settings() const;
  // The current problem with the history file, empty while recording works.
  std::string problem() const;
  const std::filesystem::path& file() const { return ffile; }
  size_t unwrittenRows() const;

 private:
  void takeClosed(int64_t nowMinute, bool everything);
  void keepUnwritten();
  bool openFile(int64_t nowMinute);
  bool makeRoom(int64_t nowMinute);
  bool flushSteps(int64_t nowMinute, bool everything);
  bool writePending(std::set<int64_t>& hours);
  uint32_t fileSite(uint32_t site);
  bool rollUp(int64_t nowMinute, bool everything);
  bool removeOld(int64_t nowMinute);
  int64_t retentionReference(int64_t nowMinute);
  bool dbFailed(const tDbError& e);
  void failed(const std::string& what);
  void recovered();
  void run();

  const std::filesystem::path ffile;
  tReporter freport;

  // The running minutes of one site, under a lock of their own: each site's receive thread folds
  // into its own, so the sites' receivers never wait for each other (held elsewhere for swaps only).
  struct tLive {
    std::mutex lock;
    tTrendMinutes minutes;
  };
  static constexpr size_t kDirectSites = 256;  // sites whose tLive is found without a lock
  tLive* liveOf(uint32_t site);                // made on first use; null past kMaxSites
  tLive* findLive(uint32_t site) const;        // null when the site never folded; under fliveLock
  std::vector<tLive*> allLive() const;

  std::array<std::atomic<tLive*>, kDirectSites> fliveDirect{};
  mutable std::mutex fliveLock;                    // guards what follows; taken to make or list them
  std::vector<std::unique_ptr<tLive>> fliveOwned;  // every tLive, never moved or freed before the end
  std::map<uint32_t, tLive*> fliveFurther;         // sites from kDirectSites on

  // The minutes taken for writing (and those a failed write kept). Changed only by the flush, under
  // this lock; the flush reads them without it while it writes, so held() never waits for the file.
  mutable std::mutex fflushLock;
  tTrendMinutes fpending;

  std::mutex fwriteLock;  // one flush at a time; guards what follows
  std::unique_ptr<tTrendDb> fdb;
  std::map<int64_t, int64_t> fdue;  // hours (first minute) with minutes written -> device key to go on from
  // The open file's number of each of this recorder's site numbers (0: not looked up yet); made
  // anew with each connection, since a file started anew numbers its sites afresh.
  std::vector<uint32_t> ffileSites;
  tSpaceProbe fspace;
  static constexpr int64_t kReferenceSlackMinutes = 60;
  // The retention's last reference minute and when it was taken (steady clock).
  std::optional<std::pair<int64_t, std::chrono::steady_clock::time_point>> freference;
  std::chrono::milliseconds fstopBudget{2000};
  // Steady-clock time (ns since its epoch) past which roll-ups wait for the next start; set by stop().
  std::atomic<int64_t> frollUpUntil{std::numeric_limits<int64_t>::max()};
  // The newest minute stored when the file was opened or since: a row up to it may meet one stored
  // for the same device and minute (a restart within that minute, a late reading) and adds to it.
  int64_t fnewestStored = 0;

  mutable std::mutex fsiteLock;
  std::vector<std::string> fsiteKeys;  // key of site number i + 1

  mutable std::mutex fstateLock;
  tTrendSettings fsettings;
  std::string fproblem;

  tEvent fstop;
  std::thread fthread;
  std::function<void()> feachSecond;
};
