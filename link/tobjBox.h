#pragma once
// One monitored chassis: identity, the status, presence and PoC readings it
// reported, whether it has reported, its count of unacknowledged faults and its
// power-alarm rule. Reply handlers run on the net worker with the registry lock
// held; the user-interface thread reads and changes records while holding
// tobjBoxMen::lock().
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

#include "MemoryRecords.h"
#include "WireRecords.h"
#include "tReplyLines.h"

class tobjBoxMen;
class tLinkHost;

// Port type 1..8 from the high byte of a version word; unknown values give 1.
int boxporttypeOf(uint16_t version);
// Number of PoC ports a port type has: 16 (1, 4), 8 (2, 5), 10 (8), 4 (3, 6, 7).
int pocPortsOf(int porttype);

class tobjBox final {
 public:
  using Clock = std::chrono::steady_clock;

  // Builds a device from a registry record; PortNum becomes the configured server port.
  tobjBox(const tbox& record, tobjBoxMen& owner);
  tobjBox(const tobjBox&) = delete;
  // Records live in slabs (tSlabPool): cache-line aligned records straight from the heap each left
  // a free sliver beside them.
  static void* operator new(size_t size, std::align_val_t align);
  static void operator delete(void* p, std::align_val_t align) noexcept;
  tobjBox& operator=(const tobjBox&) = delete;

  // A number never reused within the process, carried by notifications instead of a pointer.
  uint64_t handle() const { return fhandle; }

  // Frames addressed to this device (trailer = low 16 bits of Id).
  void sendcmd(uint16_t cmdtype, std::span<const uint8_t> payload);
  // One poll step for a device that has not reported yet.
  void run();

  tbox& boxRD() { return fbox; }
  const tbox& boxRD() const { return fbox; }
  int boxporttype() const { return boxporttypeOf(fbox.Version); }

  bool inited() const { return flines.finited; }
  bool isfirsted() const { return flines.firsted; }
  uint32_t nerror() const { return fnerror.load(); }
  void setnerror(uint32_t n) { fnerror.store(n); }
  // A flag of 0 adds a fault; a non-zero flag removes one unless none is left.
  void EocDealError(int flag);
  // Back to New (its IP changed): polled again, and its next status counts as first contact.
  void markNew() {
    flines.firsted = true;
    flines.finited = false;
  }

  const ServiceCard_Present_t& present() const { return fServiceCard_Present_t; }
  const MSG_EOC_STATUS_t& status() const { return fMSG_EOC_STATUS_t; }  // accepted
  MSG_EOC_STATUS_t statusNew() const;                                   // last received
  void acceptNewStatus();
  void setAcceptedConfig(uint16_t config) {
    fMSG_EOC_STATUS_t.PoC_ConfigStatus = config;
    flines.fsettled = false;
  }
  const MSG_EOC_CURRENT_VOLTAGE_t& curvol() const { return flines.fMSG_EOC_CURRENT_VOLTAGE_t; }
  void clearCurvol() { flines.fMSG_EOC_CURRENT_VOLTAGE_t = {}; }
  // The replies as the registry compares them to tell a repeat that changes nothing.
  const tReplyLines& replyLines() const { return flines; }
  // Wall-clock time of the last PoC reading received (repeats included); zero before the first.
  std::chrono::system_clock::time_point curvolTime() const { return fcurvolTime; }

  // Power-alarm rule binding (the entry lives in the application's rule cache).
  pboxpowalarms powalarms() const { return fpowalarms; }
  void setpowalarms(pboxpowalarms p) { fpowalarms = p; }
  void initpow();
  tpowalarm& getpowalarmbyidx(int idx) { return fpowalarms->fpowalarms[idx]; }
  tpowalarmx& getpowalarmxbyidx(int idx) { return fpowalarms->fpowalarmsx[idx]; }
  Clock::time_point powquerytime() const { return fpowquerytime; }
  void setpowquerytime(Clock::time_point t) { fpowquerytime = t; }

  // Reply handlers, called by the dispatcher with the frame's payload.
  void setboxinfo(std::span<const uint8_t> payload);
  void setstatus(std::span<const uint8_t> payload);
  void setpresent(std::span<const uint8_t> payload);
  void setnetinfo(std::span<const uint8_t> payload);
  void recvcurvol(std::span<const uint8_t> payload);
  // The same with the time the bytes were received (one clock reading for a whole chunk).
  void recvcurvol(std::span<const uint8_t> payload, std::chrono::system_clock::time_point received);
  // A reading block found to repeat the last one (quietReply): only its time is new. The registry
  // counts it in the readings history itself, through the host it holds anyway.
  void recvrepeat(std::chrono::system_clock::time_point received) { fcurvolTime = received; }
  void evalpowalarm();
  // CMD_DEV_LOST: not initialised any more, one more fault, NTF_BOX_OFF; a repeat while the device is
  // still lost changes nothing and posts nothing.
  void setlost();

 private:
  static constexpr size_t kCacheLine = 64;

  void postMain(uint16_t code, uint64_t lParam);
  void becomeInited();

  // What the reply handlers use comes first (a busy link addresses another device with nearly
  // every frame): the last replies and the state a repeat is checked against, one line each, then
  // the accepted status. The host is held here too, so a reading block reaches it directly.
  tReplyLines flines;
  alignas(kCacheLine) MSG_EOC_STATUS_t fMSG_EOC_STATUS_t;
  std::chrono::system_clock::time_point fcurvolTime{};
  tLinkHost& fhost;
  pboxpowalarms fpowalarms = nullptr;
  // The rest.
  tobjBoxMen& fowner;
  uint64_t fhandle;
  tbox fbox;
  std::atomic<uint32_t> fnerror{1};  // a device that never reports keeps the alarm on
  ServiceCard_Present_t fServiceCard_Present_t;
  bool flost = false;  // lost was reported and nothing has brought the device back since
  // A presence reply was announced since the device was last initialised; an equal one is not again.
  bool fpresenceTold = false;
  Clock::time_point fpowquerytime{};  // "zero": long past, so the first query is due at once

 public:
  // State the console keeps on the device.
  void* fnode = nullptr;  // the console's tree node; opaque here
  bool factive = false;   // set when the console shows the device in its tree
};
