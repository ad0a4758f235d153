#include "tobjBoxMen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "AddressText.h"
#include "ByteIO.h"
#include "Commands.h"
#include "Notification.h"
#include "WireRecords.h"
#include "tEvent.h"
#include "tLinkHost.h"
#include "tNotifier.h"

namespace {
using namespace std::chrono_literals;

constexpr size_t kRecvChunk = 5120;
constexpr auto kDevicePass = 1000ms;
constexpr auto kNetPause = 1ms;
constexpr auto kPocPass = 1000ms;
constexpr auto kWorkerWait = 5000ms;
constexpr auto kPowQueryInterval = 3s;
constexpr auto kPowStagger = 1000ms;
constexpr size_t kIdSlots = 65536;

int64_t wholeSecondsSince(tobjBoxMen::Clock::rep then) {
  auto elapsed = tobjBoxMen::Clock::now() - tobjBoxMen::Clock::time_point(tobjBoxMen::Clock::duration(then));
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

tbox recordOf(const Box_Info_t& info) {
  tbox r;
  r.Id = static_cast<int32_t>(info.Id);
  r.fname = info.fname;
  r.ip = addrToText(info.ip);
  r.SubMask = addrToText(info.mask());
  r.GatewayAddr = addrToText(info.GatewayAddr);
  r.Version = info.Version;
  return r;
}
}  // namespace

tobjBoxMen::tobjBoxMen(tLinkHost& host)
    : fhost(host),
      fio(host),
      frecv([this](const tFrame& f) { dispatchGuarded(f); }, [this] { return fhost.active(); }),
      flasthello(Clock::now().time_since_epoch().count()) {}

tobjBoxMen::~tobjBoxMen() {
  // The application sets the shutdown event first; setting it here as well means a registry
  // can never outlive its workers, whoever destroys it.
  fhost.shutdownEvent().set();
  fio.iostop();  // ends a blocking receive
  stopWorker(fDevWorkerThread, fDevDone, "device");
  stopWorker(fNetWorkerThread, fNetDone, "net");
  stopWorker(fpoc_pow_WorkerThread, fPocDone, "PoC power");
  auto held = lock();
  fcurbox.store(nullptr);
  fobjBoxs.clear();
  fboxs.clear();
}

std::thread tobjBoxMen::launch(std::future<void>& done, void (tobjBoxMen::*body)()) {
  std::promise<void> finished;
  done = finished.get_future();
  return std::thread([this, body, finished = std::move(finished)]() mutable {
    (this->*body)();
    finished.set_value();
  });
}

void tobjBoxMen::stopWorker(std::thread& t, std::future<void>& done, const char* name) {
  if (!t.joinable()) return;
  if (done.wait_for(kWorkerWait) == std::future_status::ready) {
    t.join();
    return;
  }
  // Last resort: a worker stuck in a call that never returns must not hang the exit.
  std::fprintf(stderr, "tarvelion: the %s worker did not stop within 5 s; leaving it behind\n", name);
  t.detach();
}

void tobjBoxMen::reportFailure(const char* worker, const char* what) {
  std::string text = std::string(worker) + " worker: " + what;
  std::lock_guard lock(freportlock);
  if (text != flastfailure) std::fprintf(stderr, "tarvelion: %s\n", text.c_str());
  flastfailure = std::move(text);
}

void tobjBoxMen::guarded(const char* worker, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    reportFailure(worker, e.what());
  } catch (...) {
    reportFailure(worker, "unknown failure");
  }
}

void tobjBoxMen::dispatchGuarded(const tFrame& frame) {
  // Per frame, so kept free of std::function; the net worker goes on with the next frame.
  try {
    dealcmd(frame);
  } catch (const std::exception& e) {
    reportFailure("net", e.what());
  } catch (...) {
    reportFailure("net", "unknown failure");
  }
}

void tobjBoxMen::start() {
  flasthello.store(Clock::now().time_since_epoch().count());
  if (!fNetWorkerThread.joinable()) fNetWorkerThread = launch(fNetDone, &tobjBoxMen::netWorker);
  if (!fDevWorkerThread.joinable()) fDevWorkerThread = launch(fDevDone, &tobjBoxMen::devWorker);
}

void tobjBoxMen::startdev() {
  fNetSourced.store(true);
  initpowquery();
  if (!fpoc_pow_WorkerThread.joinable()) fpoc_pow_WorkerThread = launch(fPocDone, &tobjBoxMen::pocWorker);
}

void tobjBoxMen::sendsrvcmd(uint16_t cmdtype, std::span<const uint8_t> payload) {
  if (!fio.active()) return;  // dropped while the link is down
  fio.postsend(buildframe(cmdtype, payload, 0));
}

void tobjBoxMen::recvdata(std::span<const uint8_t> chunk) {
  // Every chunk counts as a sign of life, whether or not it completes a frame.
  flasthello.store(Clock::now().time_since_epoch().count());
  // One lock per chunk: every frame of it is dispatched to device objects that no other thread
  // can remove or resize meanwhile.
  auto held = lock();
  frecv.recvdata(chunk);
}

void tobjBoxMen::postMain(uint16_t code, uint64_t w, uint64_t l) {
  fhost.notifier().post(tReceiver::Main, code, w, l);
}

// ---- workers ----

void tobjBoxMen::netWorker() {
  std::array<uint8_t, kRecvChunk> buf{};
  tEvent& stop = fhost.shutdownEvent();
  while (!stop.waitFor(kNetPause)) {
    if (!fio.active()) continue;
    long n = fio.receive(buf);
    // 0 (closed by the server) and errors are left to the silence check.
    if (n > 0) recvdata(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
  }
}

void tobjBoxMen::devWorker() {
  fio.IOstart();
  flasthello.store(Clock::now().time_since_epoch().count());
  tEvent& stop = fhost.shutdownEvent();
  while (!stop.waitFor(kDevicePass)) guarded("device", [this] { devicePass(); });
}

void tobjBoxMen::pocWorker() {
  tEvent& stop = fhost.shutdownEvent();
  while (!stop.waitFor(kPocPass)) guarded("PoC power", [this] { pocPass(); });
}

void tobjBoxMen::devicePass() {
  sendsrvcmd(CMD_HELLO, {});
  checkhello();
  if (fio.active()) {
    if (floadRES.load()) {
      run();
    } else {
      sendsrvcmd(CMD_RES_LIST, {});
    }
  } else if (!fio.hasSocket()) {
    fio.IOstart();
  } else {
    fio.iostop();  // a failed attempt's socket; the next pass tries again
  }
}

void tobjBoxMen::pocPass() {
  querypow();
  if (++fpocpasses >= kSizeGuardPasses) {
    fpocpasses = 0;
    if (fhost.logRowCount() > kLogRowLimit) fhost.clearLog();
  }
}

void tobjBoxMen::checkhello() {
  if (wholeSecondsSince(flasthello.load()) <= fhost.linkSettings().offtimex) return;
  fio.iostop();
  flasthello.store(Clock::now().time_since_epoch().count());
  if (fonline.exchange(false)) postMain(NTF_SERVER_LINK, 0, 0);
}

void tobjBoxMen::run() {
  if (!fNetSourced.load()) return;
  auto held = lock();
  for (auto& box : fobjBoxs) {
    if (!box->inited()) box->run();
  }
}

void tobjBoxMen::querypow() {
  if (!fNetSourced.load()) return;
  auto held = lock();
  const auto now = Clock::now();
  const std::array<uint8_t, MSG_EOC_CURRENT_VOLTAGE_t::size> zeros{};
  for (auto& box : fobjBoxs) {
    if (!box->powalarms()) continue;
    // A query time in the future (staggered start) is not due yet.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - box->powquerytime()) < kPowQueryInterval)
      continue;
    box->sendcmd(CMD_POC_CURRENT_VOLTAGE, zeros);
    box->setpowquerytime(now);
  }
}

void tobjBoxMen::initpowquery() {
  auto held = lock();
  const auto now = Clock::now();
  for (size_t i = 0; i < fobjBoxs.size(); ++i) fobjBoxs[i]->setpowquerytime(now + kPowStagger * i);
}

// ---- dispatch ----

// Runs inside recvdata, which holds the registry lock.
void tobjBoxMen::dealcmd(const tFrame& frame) {
  // Any frame, whatever its code, ends an off-line period, and is announced before its own effects.
  if (!fonline.load() && !fonline.exchange(true)) postMain(NTF_SERVER_LINK, 1, 0);
  switch (frame.cmdtype) {
    case CMD_RES_LIST:
      loadres(frame.payload);
      return;
    case CMD_HELLO:
      return;
    case CMD_DEV_ADD:
      addboxack(frame.payload);
      return;
    default:
      break;
  }
  tobjBox* box = frame.trailer < fbyid.size() ? fbyid[frame.trailer] : nullptr;
  if (!box) return;
  switch (frame.cmdtype) {
    case CMD_NET_SET:
      fhost.notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, CMD_NET_SET, 0);
      break;
    case CMD_NET_QUERY:
      box->setnetinfo(frame.payload);
      break;
    case CMD_CARD_PRESENT:
      box->setpresent(frame.payload);
      break;
    case CMD_EOC_STATUS:
      box->setstatus(frame.payload);
      break;
    case CMD_POC_SET:
      fhost.notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, CMD_POC_SET, 0);
      break;
    case CMD_POC_CURRENT_VOLTAGE:
      box->recvcurvol(frame.payload);
      break;
    case CMD_DEV_LOST:
      box->setlost();
      break;
    case CMD_DEV_INFO: {
      const int32_t before = box->boxRD().Id;
      box->setboxinfo(frame.payload);
      if (box->boxRD().Id != before) rebuildIndex();  // the identity reply may renumber the device
      break;
    }
    default:
      break;
  }
}

tobjBox* tobjBoxMen::findboxbyframe(uint16_t trailer) const {
  auto held = lock();
  return trailer < fbyid.size() ? fbyid[trailer] : nullptr;
}

tobjBox*& tobjBoxMen::slotFor(int32_t id) {
  // The index covers the ids seen so far, never more than the 65536 a frame can address.
  const auto i = static_cast<size_t>(id);
  if (i >= fbyid.size()) fbyid.resize(i + 1, nullptr);
  return fbyid[i];
}

void tobjBoxMen::rebuildIndex() {
  fbyid.clear();
  // Walk backwards so that the first device in list order ends up in the slot.
  for (auto it = fobjBoxs.rbegin(); it != fobjBoxs.rend(); ++it) {
    const int32_t id = (*it)->boxRD().Id;
    if (id >= 0 && id < static_cast<int32_t>(kIdSlots)) slotFor(id) = it->get();
  }
}

bool tobjBoxMen::knowsId(int32_t id) const {
  // The index answers for every id a frame can address; only others need the walk.
  if (id >= 0 && id < static_cast<int32_t>(kIdSlots)) {
    return static_cast<size_t>(id) < fbyid.size() && fbyid[static_cast<size_t>(id)] != nullptr;
  }
  return std::any_of(fboxs.begin(), fboxs.end(), [id](const tbox& b) { return b.Id == id; });
}

void tobjBoxMen::appendbox(const tbox& record) {
  fboxs.push_back(record);
  fobjBoxs.push_back(std::make_unique<tobjBox>(record, *this));
  tobjBox* box = fobjBoxs.back().get();
  fbyhandle[box->handle()] = box;
  const int32_t id = box->boxRD().Id;
  if (id >= 0 && id < static_cast<int32_t>(kIdSlots)) {
    tobjBox*& slot = slotFor(id);
    if (!slot) slot = box;
  }
}

void tobjBoxMen::loadres(std::span<const uint8_t> payload) {
  if (payload.size() < 2) return;
  const size_t count = rd16(payload, 0);
  if (count == 0) return;                                     // asked again on the next device-worker pass
  if (payload.size() < 2 + Box_Info_t::size * count) return;  // a cut-off list is dropped whole

  if (!floadRES.load() && fboxs.empty()) {
    fboxs.reserve(count);
    fobjBoxs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      appendbox(recordOf(*Box_Info_t::parse(payload.subspan(2 + Box_Info_t::size * i))));
    }
    floadRES.store(true);
    postMain(NTF_CMD_REPLY, CMD_RES_LIST, 0);
    return;
  }
  // A further list (the server's list may not fit one frame) or a list after devices were added:
  // keep every existing device object and append only the ids not known yet, each announced like
  // an added device so the console adds just those.
  const bool firstList = !floadRES.load();
  for (size_t i = 0; i < count; ++i) {
    tbox record = recordOf(*Box_Info_t::parse(payload.subspan(2 + Box_Info_t::size * i)));
    if (knowsId(record.Id)) continue;
    appendbox(record);
    if (!firstList) postMain(NTF_CMD_REPLY, 0, fobjBoxs.back()->handle());
  }
  if (firstList) {
    floadRES.store(true);
    postMain(NTF_CMD_REPLY, CMD_RES_LIST, 0);
  }
}

void tobjBoxMen::addboxack(std::span<const uint8_t> payload) {
  auto ack = Box_AddAck_t::parse(payload);
  if (!ack) return;
  tbox record;
  record.ip = ack->ip;
  record.fname = ack->fname;
  record.Id = ack->id;  // the high 16 bits stay 0
  appendbox(record);
  postMain(NTF_CMD_REPLY, 0, fobjBoxs.back()->handle());
}

// ---- operations of the console and dialogs ----

void tobjBoxMen::addbox(std::string_view fip, std::string_view fname) {
  // The dialogs do not limit their input; the record cuts both texts at a character boundary.
  Box_Ident_t ident{std::string(fip), std::string(fname)};
  sendsrvcmd(CMD_DEV_ADD, ident.bytes());
}

void tobjBoxMen::editbox(const tbox& record) {
  auto held = lock();
  const tbox given = record;  // the caller usually passes the device's own record
  auto it = std::find_if(fobjBoxs.begin(), fobjBoxs.end(),
                         [&](const std::unique_ptr<tobjBox>& b) { return b->boxRD().Id == given.Id; });
  if (it == fobjBoxs.end()) return;
  tobjBox& box = **it;
  fboxs[static_cast<size_t>(it - fobjBoxs.begin())] = given;
  if (box.boxRD().ip != given.ip) box.markNew();
  // Compared first, then taken over: the device publishes (and is polled at) the given address.
  box.boxRD().ip = given.ip;
  box.boxRD().fname = given.fname;
  Box_Ident_t ident{box.boxRD().ip, box.boxRD().fname};
  box.sendcmd(CMD_DEV_EDIT, ident.bytes());
}

void tobjBoxMen::delbox(const tbox& record) {
  auto held = lock();
  const int32_t id = record.Id;  // the record may be the list entry that is about to go
  auto it = std::find_if(fboxs.begin(), fboxs.end(), [id](const tbox& b) { return b.Id == id; });
  if (it == fboxs.end()) return;
  const size_t i = static_cast<size_t>(it - fboxs.begin());
  tobjBox* box = fobjBoxs[i].get();
  box->sendcmd(CMD_DEV_DEL, {});
  tobjBox* expected = box;
  fcurbox.compare_exchange_strong(expected, nullptr);
  fbyhandle.erase(box->handle());
  fboxs.erase(fboxs.begin() + static_cast<std::ptrdiff_t>(i));
  fobjBoxs.erase(fobjBoxs.begin() + static_cast<std::ptrdiff_t>(i));
  rebuildIndex();
}

bool tobjBoxMen::checkalarm() const {
  auto held = lock();
  return std::any_of(fobjBoxs.begin(), fobjBoxs.end(), [](const auto& b) { return b->nerror() != 0; });
}

void tobjBoxMen::clearalarm(const std::function<void(tobjBox&)>& onInited) {
  auto held = lock();
  for (auto& box : fobjBoxs) {
    box->setnerror(0);
    if (box->inited() && onInited) onInited(*box);
  }
}

int tobjBoxMen::count() const {
  auto held = lock();
  return static_cast<int>(fboxs.size());
}

tobjBox* tobjBoxMen::getobjboxbyid(int idx) const {
  auto held = lock();
  if (idx < 0 || static_cast<size_t>(idx) >= fobjBoxs.size()) return nullptr;
  return fobjBoxs[static_cast<size_t>(idx)].get();
}

tobjBox* tobjBoxMen::findByHandle(uint64_t handle) const {
  auto held = lock();
  auto it = fbyhandle.find(handle);
  return it == fbyhandle.end() ? nullptr : it->second;
}
