#pragma once
// The device registry: the list of monitored chassis, the server link, the
// receive state and the three workers (net, device, PoC power).
//
// Locking: `flock` (recursive) guards the lists and every device record. The
// workers take it for a poll pass, a PoC query pass and for the dispatch of each
// frame; the user-interface thread takes it (lock()) while it reads or changes
// device records. Lock order everywhere: registry lock, then the database lock,
// then the link's send lock.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "FrameCodec.h"
#include "MemoryRecords.h"
#include "TIOClient.h"
#include "tobjBox.h"

class tLinkHost;

class tobjBoxMen {
 public:
  using Clock = std::chrono::steady_clock;

  explicit tobjBoxMen(tLinkHost& host);
  // Destroy: closes the link, waits up to 5000 ms for each worker, destroys every device.
  ~tobjBoxMen();
  tobjBoxMen(const tobjBoxMen&) = delete;
  tobjBoxMen& operator=(const tobjBoxMen&) = delete;

  void start();     // starts the net worker and the device worker
  void startdev();  // polling on: staggers the PoC queries and starts the PoC power worker

  void sendsrvcmd(uint16_t cmdtype, std::span<const uint8_t> payload);  // trailer 0
  void recvdata(std::span<const uint8_t> chunk);

  // Device operations of the console and dialogs.
  void addbox(std::string_view fip, std::string_view fname);
  void editbox(const tbox& record);
  void delbox(const tbox& record);
  bool checkalarm() const;
  // Zeroes every fault count and calls `onInited` for every initialised device (its node turns normal).
  void clearalarm(const std::function<void(tobjBox&)>& onInited = {});

  int count() const;
  tobjBox* getobjboxbyid(int idx) const;  // none when idx is not below count
  tobjBox* findByHandle(uint64_t handle) const;
  tobjBox* curbox() const { return fcurbox.load(); }
  void setcurbox(tobjBox* box) { fcurbox.store(box); }
  bool loadRES() const { return floadRES.load(); }
  bool online() const { return fonline.load(); }
  TIOClient& link() { return fio; }
  tLinkHost& host() { return fhost; }
  std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(flock); }

  // Worker steps, public so that tests can drive them one at a time.
  void checkhello();
  void run();  // poll pass
  void querypow();
  void initpowquery();
  void devicePass();  // one device-worker pass: keep-alive, silence check, list request or poll, reconnection
  void pocPass();     // one PoC-worker pass: querypow, and every 300th pass the event-log size guard
  tobjBox* findboxbyframe(uint16_t trailer) const;

  static constexpr int kSizeGuardPasses = 300;
  static constexpr int64_t kLogRowLimit = 2000000;

 private:
  void dealcmd(const tFrame& frame);
  void loadres(std::span<const uint8_t> payload);
  void addboxack(std::span<const uint8_t> payload);
  void rebuildIndex();
  void netWorker();
  void devWorker();
  void pocWorker();
  void postMain(uint16_t code, uint64_t w, uint64_t l);
  void appendbox(const tbox& record);
  bool knowsId(int32_t id) const;
  // Runs one step of a worker; a failure is reported on stderr and the worker goes on.
  void guarded(const char* worker, const std::function<void()>& step);
  void dispatchGuarded(const tFrame& frame);
  void reportFailure(const char* worker, const char* what);
  std::thread launch(std::future<void>& done, void (tobjBoxMen::*body)());
  static void stopWorker(std::thread& t, std::future<void>& done, const char* name);

  tLinkHost& fhost;
  TIOClient fio;
  tRecvState frecv;
  mutable std::recursive_mutex flock;
  tboxs fboxs;
  std::vector<std::unique_ptr<tobjBox>> fobjBoxs;
  tobjBox*& slotFor(int32_t id);  // id 0..65535; grows the index as needed
  // By 16-bit Id: the first device in list order with that Id. Sized to the largest Id seen (at
  // most 65536 slots), so a frame finds its device in O(1) however many devices are listed.
  std::vector<tobjBox*> fbyid;
  std::atomic<tobjBox*> fcurbox{nullptr};
  std::atomic<Clock::rep> flasthello{0};
  std::atomic<bool> fNetSourced{false};
  std::atomic<bool> fonline{true};
  std::atomic<bool> floadRES{false};
  std::unordered_map<uint64_t, tobjBox*> fbyhandle;
  int fpocpasses = 0;  // PoC worker only
  std::mutex freportlock;
  std::string flastfailure;  // the same failure is reported once, not on every frame
  std::thread fNetWorkerThread;
  std::thread fDevWorkerThread;
  std::thread fpoc_pow_WorkerThread;
  std::future<void> fNetDone, fDevDone, fPocDone;
};
