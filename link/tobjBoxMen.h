#pragma once
// The device registry: the list of monitored chassis, the server link, the
// receive state and the three workers (net, device, PoC power).
//
// Locking: `flock` (recursive) guards the lists and every device record. The
// workers take it for a poll pass, a PoC query pass and for the dispatch of each
// frame; the user-interface thread takes it (lock()) while it reads or changes
// device records. Lock order everywhere: registry lock, then the database lock,
// then the link's queue lock. Nothing waits for the network while the registry
// lock is held: frames are only queued for the link's writer.
#include <atomic>
#include <chrono>
#include <deque>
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
  // recvdata for bytes of the given connection: the first bytes of a new connection are never
  // read as the rest of a frame the previous one left half done.
  void recvfrom(uint64_t connection, std::span<const uint8_t> chunk);

  // Device operations of the console and dialogs.
  void addbox(std::string_view fip, std::string_view fname);
  void editbox(const tbox& record);
  // Removes the device whose Id is the record's (ids are unique in the list).
  void delbox(const tbox& record);
  // Removes exactly this device; the console deletes through the handle it keeps on the tree node.
  void delboxByHandle(uint64_t handle);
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
  // Frames address a device by 16 bits, with 0 meaning the server: the list never grows beyond this.
  static constexpr size_t kMaxDevices = 65535;
  // Add requests remembered until their reply arrives; older ones are forgotten.
  static constexpr size_t kMaxPendingAdds = 64;
  // Past this many event rows the PoC worker removes the oldest, down to kLogRowsKept.
  static constexpr int64_t kLogRowLimit = 2000000;
  static constexpr int64_t kLogRowsKept = 1500000;
  struct tSizeGuard {
    int passes = kSizeGuardPasses;
    int64_t limit = kLogRowLimit;
    int64_t keep = kLogRowsKept;
  };
  // Tests use small numbers; call before startdev.
  void setSizeGuard(tSizeGuard guard) { fsizeGuard = guard; }

 private:
  void recvchunk(std::span<const uint8_t> chunk);  // with the registry lock held
  // Cuts and dispatches one chunk's frames; frames that change nothing are settled on the way.
  class tChunkDispatch;
  void dealcmd(const tFrame& frame);
  void dealother(const tFrame& frame);
  void dealdevcmd(const tFrame& frame);
  void loadres(std::span<const uint8_t> payload);
  void addboxack(std::span<const uint8_t> payload);
  void renumber(tobjBox& box, int32_t oldId);
  void removeAt(size_t i);
  tobjBox* byId(int32_t id) const;
  std::vector<std::unique_ptr<tobjBox>>::const_iterator byHandle(uint64_t handle) const;
  void setById(int32_t id, tobjBox* box);
  bool takePendingAdd(const std::string& ip, const std::string& fname);
  Clock::duration powStagger(size_t devices) const;
  void staggerFrom(size_t first);
  void netWorker();
  // While the notifications' backlog is past its bound the socket is not read (the net worker asks
  // before each read): true means wait and ask again.
  bool holdReading();
  void devWorker();
  void pocWorker();
  void postMain(uint16_t code, uint64_t w, uint64_t l);
  bool appendbox(const tbox& record);  // false when the Id is listed already or the list is full
  bool knowsId(int32_t id) const;
  // Runs one step of a worker; a failure is reported on stderr and the worker goes on.
  void guarded(const char* worker, const std::function<void()>& step);
  void dispatchGuarded(const tFrame& frame);
  void reportFailure(const char* worker, const char* what);
  std::thread launch(std::future<void>& done, void (tobjBoxMen::*body)());
  bool pollBacklogged() const;  // more is waiting in the send queue than a new pass may add to
  static void stopWorker(std::thread& t, std::future<void>& done, const char* name,
                         std::chrono::steady_clock::time_point deadline);

  tLinkHost& fhost;
  TIOClient fio;
  tRecvState frecv;
  mutable std::recursive_mutex flock;
  // The devices in list order, which is also ascending handle order. Each device holds its own
  // record (boxRD), so no second list of records is kept.
  std::vector<std::unique_ptr<tobjBox>> fobjBoxs;
  // By Id (ids are unique in the list): ids a frame can address in a flat table sized to the
  // largest one seen (at most 65536 slots), any other in a hash map, so every lookup is O(1).
  std::vector<tobjBox*> fbyid;
  std::unordered_map<int32_t, tobjBox*> fbywideid;
  // Add requests sent and not answered yet: the address and name as the reply will carry them.
  struct tPendingAdd {
    std::string ip;
    std::string fname;
  };
  std::deque<tPendingAdd> fpendingadds;
  std::atomic<tobjBox*> fcurbox{nullptr};
  std::atomic<Clock::rep> flasthello{0};
  std::atomic<bool> fNetSourced{false};
  std::atomic<bool> fonline{true};
  std::atomic<bool> floadRES{false};
  int fpocpasses = 0;        // PoC worker only
  tSizeGuard fsizeGuard;     // set before the PoC worker starts
  uint64_t fconnection = 0;  // the connection the held bytes came from (net worker only)
  // When the chunk being dispatched was received: its frames all arrived then (registry lock).
  std::chrono::system_clock::time_point freceived{};
  std::mutex freportlock;
  std::string flastfailure;  // the same failure is reported once, not on every frame
  std::thread fNetWorkerThread;
  std::thread fDevWorkerThread;
  std::thread fpoc_pow_WorkerThread;
  std::future<void> fNetDone, fDevDone, fPocDone;
};
