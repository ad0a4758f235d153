#include "tobjBox.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>

#include "AddressText.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "Notification.h"
#include "tLinkHost.h"
#include "tNotifier.h"
#include "tSlabPool.h"
#include "tobjBoxMen.h"

namespace {
std::atomic<uint64_t> gnextHandle{1};

// Never destroyed: a registry that a static object owns is destroyed at exit after the statics made
// later than it, and this pool is made with the first record, so it would go first and take the
// records' memory from under them.
tSlabPool& boxPool() {
  alignas(tSlabPool) static std::byte storage[sizeof(tSlabPool)];
  static tSlabPool* const pool =
      std::construct_at(reinterpret_cast<tSlabPool*>(storage), sizeof(tobjBox), alignof(tobjBox));
  return *pool;
}

// The fields whose change makes a status reply count as a change for the console.
bool sameCompared(const MSG_EOC_STATUS_t& a, const MSG_EOC_STATUS_t& b) {
  return a.PoC_SupplyStatus == b.PoC_SupplyStatus && a.PoC_ConfigStatus == b.PoC_ConfigStatus &&
         a.P3.link == b.P3.link && a.P2.link == b.P2.link && a.P1.link == b.P1.link &&
         a.FarEnd_EoC_Present == b.FarEnd_EoC_Present;
}
}  // namespace

int boxporttypeOf(uint16_t version) {
  switch (version >> 8) {
    case 0x04:
      return 3;
    case 0x08:
      return 2;
    case 0x0F:
      return 1;
    case 0x14:
      return 6;
    case 0x18:
      return 5;
    case 0x1A:
      return 8;
    case 0x1F:
      return 4;
    case 0x20:
      return 7;
    default:
      return 1;
  }
}

int pocPortsOf(int porttype) {
  switch (porttype) {
    case 2:
    case 5:
      return 8;
    case 8:
      return 10;
    case 3:
    case 6:
    case 7:
      return 4;
    default:
      return 16;
  }
}

tobjBox::tobjBox(const tbox& record, tobjBoxMen& owner)
    : fhost(owner.host()), fowner(owner), fhandle(gnextHandle++), fbox(record) {
  fbox.PortNum = fhost.linkSettings().port;
}

// The class is final: every object is exactly one slot.
void* tobjBox::operator new(size_t /*size*/, std::align_val_t /*align*/) {
  return boxPool().take();
}

void tobjBox::operator delete(void* p, std::align_val_t /*align*/) noexcept {
  boxPool().give(p);
}

void tobjBox::sendcmd(uint16_t cmdtype, std::span<const uint8_t> payload) {
  TIOClient& link = fowner.link();
  if (!link.active()) return;  // built while the link is down: dropped, never queued
  link.postsend(buildframe(cmdtype, payload, static_cast<uint16_t>(fbox.Id)));
}

void tobjBox::run() {
  if (flines.finited) return;
  if (fbox.SubMask.empty()) {
    // Added during this run: its network settings are not known yet.
    std::array<uint8_t, NetCard_InfoQuery_t::size> zeros{};
    sendcmd(CMD_NET_QUERY, zeros);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sendcmd(CMD_EOC_STATUS, fMSG_EOC_STATUS_t.bytes());
}

void tobjBox::EocDealError(int flag) {
  if (flag == 0) {
    fnerror.fetch_add(1);
    return;
  }
  uint32_t n = fnerror.load();
  while (n != 0 && !fnerror.compare_exchange_weak(n, n - 1)) {
  }
}

void tobjBox::initpow() {
  fpowalarms = fowner.host().getrule(fbox.Id);
}

void tobjBox::becomeInited() {
  flines.finited = true;
  flost = false;
  fpresenceTold = false;
  fnerror.store(0);
  initpow();
}

void tobjBox::postMain(uint16_t code, uint64_t lParam) {
  fowner.host().notifier().post(tReceiver::Main, code, fhandle, lParam);
}

MSG_EOC_STATUS_t tobjBox::statusNew() const {
  MSG_EOC_STATUS_t status;
  status.read(flines.fMSG_EOC_STATUS_tNew);
  return status;
}

void tobjBox::acceptNewStatus() {
  fMSG_EOC_STATUS_t = statusNew();
  flines.fsettled = false;
}

void tobjBox::setstatus(std::span<const uint8_t> payload) {
  MSG_EOC_STATUS_t status;
  if (!status.read(payload)) return;
  std::memcpy(flines.fMSG_EOC_STATUS_tNew.data(), payload.data(), MSG_EOC_STATUS_t::size);
  const bool changed = !sameCompared(status, fMSG_EOC_STATUS_t);
  if (flines.firsted) {
    flines.firsted = false;
    becomeInited();
    if (changed) fMSG_EOC_STATUS_t = status;
    postMain(NTF_BOX_ON, 1);
  } else if (!flines.finited) {
    becomeInited();
    if (changed) fMSG_EOC_STATUS_t = status;
    postMain(NTF_BOX_ON, 0);
  } else if (changed) {
    // The console compares old and new, raises its port events and then takes the new one over.
    postMain(NTF_STATUS_CHANGED, 0);
  }
  // Until the console takes a change over, every repeat of it is announced again.
  flines.fsettled = sameCompared(status, fMSG_EOC_STATUS_t);
}

void tobjBox::setboxinfo(std::span<const uint8_t> payload) {
  if (payload.size() < Box_Info_t::size + MSG_EOC_STATUS_t::size) return;
  auto info = Box_Info_t::parse(payload);
  auto status = MSG_EOC_STATUS_t::parse(payload.subspan(Box_Info_t::size));
  fbox.Id = static_cast<int32_t>(info->Id);
  fbox.fname = info->fname;
  fbox.ip = addrToText(info->ip);
  fbox.SubMask = addrToText(info->mask());
  fbox.GatewayAddr = addrToText(info->GatewayAddr);
  fbox.Version = info->Version;
  becomeInited();
  status->encode(flines.fMSG_EOC_STATUS_tNew);
  fMSG_EOC_STATUS_t = *status;
  flines.fsettled = false;
  postMain(NTF_BOX_ON, 1);
}

void tobjBox::setpresent(std::span<const uint8_t> payload) {
  auto present = ServiceCard_Present_t::parse(payload);
  if (!present) return;
  const bool same = *present == fServiceCard_Present_t;
  fServiceCard_Present_t = *present;
  if (!flines.finited) return;
  if (fowner.curbox() == this) {
    postMain(NTF_CARD_PRESENT, 0);
  } else if (!same || !fpresenceTold) {
    // Announced as the device coming on line, which the console logs: a repeat would log it again.
    fpresenceTold = true;
    postMain(NTF_BOX_ON, flines.firsted ? 1 : 0);
  }
}

void tobjBox::setnetinfo(std::span<const uint8_t> payload) {
  auto info = NetCard_InfoQuery_t::parse(payload);
  if (!info) return;
  fbox.ip = addrToText(info->IpAddr);
  fbox.SubMask = addrToText(info->SubMask);
  fbox.GatewayAddr = addrToText(info->GatewayAddr);
  // Only the open dialog waits for this reply; without one the notifier drops it.
  fowner.host().notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 4, fhandle);
}

void tobjBox::recvcurvol(std::span<const uint8_t> payload) {
  recvcurvol(payload, std::chrono::system_clock::now());
}

void tobjBox::recvcurvol(std::span<const uint8_t> payload, std::chrono::system_clock::time_point received) {
  MSG_EOC_CURRENT_VOLTAGE_t readings;
  if (!readings.read(payload)) return;
  fcurvolTime = received;
  fhost.recordreadings(*this, readings);
  // Repeated blocks are the normal case; they cause no evaluation, log row or notification.
  if (readings == flines.fMSG_EOC_CURRENT_VOLTAGE_t) return;
  flines.fMSG_EOC_CURRENT_VOLTAGE_t = readings;
  if (fpowalarms) evalpowalarm();
  postMain(NTF_POC_VALUES, 0);
}

void tobjBox::evalpowalarm() {
  fowner.host().evalpowalarm(*this);
}

void tobjBox::setlost() {
  // A server may repeat the report as often as it likes: the first one was the news.
  if (flost && !flines.finited) return;
  flost = true;
  flines.finited = false;
  fnerror.fetch_add(1);
  postMain(NTF_BOX_OFF, 0);
}
