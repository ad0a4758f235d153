#include "tobjBoxMen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "AddressText.h"
#include "ByteIO.h"
#include "Commands.h"
#include "FixedText.h"
#include "Notification.h"
#include "WireRecords.h"
#include "tEvent.h"
#include "tLinkHost.h"
#include "tNotifier.h"
#include "tReplyLines.h"

namespace {
using namespace std::chrono_literals;

constexpr size_t kRecvChunk = 5120;
constexpr auto kDevicePass = 1000ms;
constexpr auto kNetPause = 1ms;
// How often a net worker held back (tNotifier::heldBack) asks again: the low-water mark leaves the
// consumers far more than this much work.
constexpr auto kHoldPause = 2ms;
constexpr auto kPocPass = 1000ms;
// Bytes still waiting for the writer above which a poll or PoC pass is skipped (see pollBacklogged).
constexpr size_t kPollBacklog = size_t{64} << 10;
constexpr auto kWorkerWait = 5000ms;
constexpr auto kPowQueryInterval = 3s;
constexpr auto kPowStagger = 1000ms;
constexpr size_t kIdSlots = 65536;

// The lines a frame for no listed device is compared with: they match no status reply.
constexpr tReplyLines kNoDevice{};

bool addressable(int32_t id) {
  return id >= 0 && id < static_cast<int32_t>(kIdSlots);
}

int64_t wholeSecondsSince(tobjBoxMen::Clock::time_point now, tobjBoxMen::Clock::rep then) {
  auto elapsed = now - tobjBoxMen::Clock::time_point(tobjBoxMen::Clock::duration(then));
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
      flasthello(host.now().time_since_epoch().count()) {}

tobjBoxMen::~tobjBoxMen() {
  // The application sets the shutdown event first; setting it here as well means a registry
  // can never outlive its workers, whoever destroys it.
  fhost.shutdownEvent().set();
  fio.iostop();  // ends a blocking receive
  const auto deadline = std::chrono::steady_clock::now() + kWorkerWait;
  stopWorker(fDevWorkerThread, fDevDone, "device", deadline);
  stopWorker(fNetWorkerThread, fNetDone, "net", deadline);
  stopWorker(fpoc_pow_WorkerThread, fPocDone, "PoC power", deadline);
  auto held = lock();
  fcurbox.store(nullptr);
  fobjBoxs.clear();
}

std::thread tobjBoxMen::launch(std::future<void>& done, void (tobjBoxMen::*body)()) {
  std::promise<void> finished;
  done = finished.get_future();
  return std::thread([this, body, finished = std::move(finished)]() mutable {
    (this->*body)();
    finished.set_value();
  });
}

// Every worker is joined: one left running would go on using the devices and the database that
// are destroyed next. What a worker waits in (the link's calls, the database's statements) is
// ended by the shutdown itself, so a late worker is reported, and still waited for.
void tobjBoxMen::stopWorker(std::thread& t, std::future<void>& done, const char* name,
                            std::chrono::steady_clock::time_point deadline) {
  if (!t.joinable()) return;
  if (done.wait_until(deadline) != std::future_status::ready)
    std::fprintf(stderr, "tarvelion: the %s worker did not stop within 5 s; waiting for it\n", name);
  t.join();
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

// Dispatches the frames of one chunk, in order. A frame that changes nothing (quietReply) is
// settled here: a busy link brings little else. The id table and the reading blocks held back
// are kept in this object, where they stay in registers from frame to frame; any other frame goes
// to dealcmd, first the held reading blocks, and afterwards the table is read again, since that
// frame may have listed or removed devices.
class tobjBoxMen::tChunkDispatch {
 public:
  explicit tChunkDispatch(tobjBoxMen& men) : fmen(men) { readTable(); }
  tChunkDispatch(const tChunkDispatch&) = delete;
  tChunkDispatch& operator=(const tChunkDispatch&) = delete;
  // Whatever happens to the chunk, no device is left waiting for its repeated reading block: it
  // may be removed before the next chunk.
  ~tChunkDispatch() {
    try {
      recvrepeats();
    } catch (...) {  // a report that could not be written; the devices have been told
    }
  }

  [[gnu::always_inline]] void operator()(const tFrame& frame) {
    const size_t id = frame.trailer;
    tobjBox* box = id < fcount ? fids[id] : nullptr;
    const tQuietReply reply =
        quietReply(frame.cmdtype, frame.payload, box != nullptr ? box->replyLines() : kNoDevice);
    // An off-line period is ended by dealcmd, whatever the frame.
    if (reply.quiet && fmen.fonline.load(std::memory_order_relaxed)) {
      // A repeated reading block is still counted by the readings history: it is told to its
      // device once the chunk is cut, or sooner when a frame that changes something comes first.
      frepeats[fnrepeats] = box;
      fnrepeats += static_cast<size_t>(reply.readings & (box != nullptr));
      if (fnrepeats == frepeats.size()) recvrepeats();
      return;
    }
    recvrepeats();
    fmen.dispatchGuarded(frame);
    readTable();
  }

 private:
  void readTable() {
    fids = fmen.fbyid.data();
    fcount = fmen.fbyid.size();
  }

  void recvrepeats() {
    for (size_t i = 0; i < fnrepeats; ++i) {
      try {
        tobjBox& box = *frepeats[i];
        box.recvrepeat(fmen.freceived);
        fmen.fhost.recordreadings(box, box.curvol());
      } catch (const std::exception& e) {
        fmen.reportFailure("net", e.what());
      } catch (...) {
        fmen.reportFailure("net", "unknown failure");
      }
    }
    fnrepeats = 0;
  }

  tobjBoxMen& fmen;
  tobjBox* const* fids = nullptr;
  size_t fcount = 0;
  std::array<tobjBox*, 128> frepeats{};
  size_t fnrepeats = 0;
};

void tobjBoxMen::dispatchGuarded(const tFrame& frame) {
  // The net worker goes on with the next frame.
  try {
    dealcmd(frame);
  } catch (const std::exception& e) {
    reportFailure("net", e.what());
  } catch (...) {
    reportFailure("net", "unknown failure");
  }
}

void tobjBoxMen::start() {
  flasthello.store(fhost.now().time_since_epoch().count());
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
  flasthello.store(fhost.now().time_since_epoch().count());
  // One lock per chunk: every frame of it is dispatched to device objects that no other thread
  // can remove or resize meanwhile.
  auto held = lock();
  freceived = std::chrono::system_clock::now();
  recvchunk(chunk);
}

void tobjBoxMen::recvfrom(uint64_t connection, std::span<const uint8_t> chunk) {
  flasthello.store(fhost.now().time_since_epoch().count());
  // The chunk's notifications wake their receivers once, after the lock is let go, rather than
  // once each: a reading block per chassis every 3 s is over 20,000 notifications a second.
  tNotifier::tRun run(fhost.notifier());
  auto held = lock();
  if (connection != fconnection) {
    frecv.reset();
    fconnection = connection;
  }
  freceived = std::chrono::system_clock::now();
  recvchunk(chunk);
}

void tobjBoxMen::recvchunk(std::span<const uint8_t> chunk) {
  // The loop that cuts the chunk calls the dispatcher directly: no std::function per frame.
  tChunkDispatch dispatch(*this);
  frecv.recvdata(chunk, dispatch);
}

void tobjBoxMen::postMain(uint16_t code, uint64_t w, uint64_t l) {
  fhost.notifier().post(tReceiver::Main, code, w, l);
}

// ---- workers ----

void tobjBoxMen::netWorker() {
  std::array<uint8_t, kRecvChunk> buf{};
  tEvent& stop = fhost.shutdownEvent();
  // While the link is up the receive call itself blocks, so the wait on the shutdown event between
  // calls takes no time (a timed wait after every chunk would cap what one connection can deliver
  // and cost a wake-up per chunk); without a link it is the 1 ms pause.
  for (;;) {
    if (!fio.active()) {
      if (stop.waitFor(kNetPause)) return;
      continue;
    }
    if (stop.waitFor(0ms)) return;
    if (holdReading()) {
      if (stop.waitFor(kHoldPause)) return;
      continue;
    }
    uint64_t connection = 0;
    long n = fio.receive(buf, connection);
    // 0 (closed by the server) and errors are left to the silence check. Bytes count as a sign of
    // life when the socket delivers them, before any lock is waited for.
    if (n > 0) recvfrom(connection, std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
  }
}

bool tobjBoxMen::holdReading() {
  if (!fhost.notifier().heldBack()) return false;
  // The server is not silent because this side stopped listening: bytes waiting in the socket are
  // its sign of life, so the silence check does not close a link that is only held back. A server
  // that has gone sends nothing more, and once what it sent is read the silence counts again.
  if (fio.inputWaiting()) flasthello.store(fhost.now().time_since_epoch().count());
  return true;
}

void tobjBoxMen::devWorker() {
  fio.IOstart();
  flasthello.store(fhost.now().time_since_epoch().count());
  while (!fhost.pauseWorker(kDevicePass)) guarded("device", [this] { devicePass(); });
}

void tobjBoxMen::pocWorker() {
  while (!fhost.pauseWorker(kPocPass)) guarded("PoC power", [this] { pocPass(); });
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
  if (++fpocpasses >= fsizeGuard.passes) {
    fpocpasses = 0;
    if (fhost.logRowCount() > fsizeGuard.limit) fhost.shrinkLog(fsizeGuard.keep);
  }
}

void tobjBoxMen::checkhello() {
  if (wholeSecondsSince(fhost.now(), flasthello.load()) <= fhost.linkSettings().offtimex) return;
  fio.iostop();
  flasthello.store(fhost.now().time_since_epoch().count());
  if (fonline.exchange(false)) postMain(NTF_SERVER_LINK, 0, 0);
}

bool tobjBoxMen::pollBacklogged() const {
  // A server that reads more slowly than a pass writes (65,535 status requests are 4.6 MB) would
  // otherwise get each pass queued behind the last until the queue's bound closes the link. The
  // requests of a pass still waiting are the ones this pass would repeat; it is skipped instead, and
  // the devices it would have asked are asked by the next pass that finds the queue drained.
  return fio.queuedBytes() > kPollBacklog;
}

void tobjBoxMen::run() {
  if (!fNetSourced.load()) return;
  if (pollBacklogged()) return;
  auto held = lock();
  for (auto& box : fobjBoxs) {
    if (!box->inited()) box->run();
  }
}

void tobjBoxMen::querypow() {
  if (!fNetSourced.load()) return;
  if (pollBacklogged()) return;  // the devices due stay due for the next pass
  auto held = lock();
  const TIOClient::tBatch batch(fio);
  const auto now = fhost.now();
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

tobjBoxMen::Clock::duration tobjBoxMen::powStagger(size_t devices) const {
  // One second per list index, as long as that keeps every first query inside one query period;
  // with more devices than that the period is shared out evenly, so none waits beyond it.
  if (devices <= 1) return kPowStagger;
  return std::min<Clock::duration>(
      kPowStagger,
      std::chrono::duration_cast<Clock::duration>(kPowQueryInterval) / static_cast<Clock::rep>(devices));
}

void tobjBoxMen::initpowquery() {
  auto held = lock();
  const auto now = fhost.now();
  const auto step = powStagger(fobjBoxs.size());
  for (size_t i = 0; i < fobjBoxs.size(); ++i)
    fobjBoxs[i]->setpowquerytime(now + step * static_cast<Clock::rep>(i));
}

// ---- dispatch ----

// Runs inside recvdata, which holds the registry lock.
void tobjBoxMen::dealcmd(const tFrame& frame) {
  // Any frame, whatever its code, ends an off-line period, and is announced before its own effects.
  if (!fonline.load() && !fonline.exchange(true)) postMain(NTF_SERVER_LINK, 1, 0);
  // Readings and status replies that change something (a fleet's readings drift all the time) are
  // still most of what reaches this point, in no predictable order: they are told apart by plain
  // compares, which settle as soon as the code is read, rather than by a jump through a table,
  // which waits for one more load each time it was guessed wrong.
  if (frame.cmdtype == CMD_POC_CURRENT_VOLTAGE) {
    if (tobjBox* box = byId(frame.trailer)) box->recvcurvol(frame.payload, freceived);
    return;
  }
  if (frame.cmdtype == CMD_EOC_STATUS) {
    if (tobjBox* box = byId(frame.trailer)) box->setstatus(frame.payload);
    return;
  }
  dealother(frame);
}

// Every other code.
void tobjBoxMen::dealother(const tFrame& frame) {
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
      dealdevcmd(frame);
      return;
  }
}

// The device's other replies.
void tobjBoxMen::dealdevcmd(const tFrame& frame) {
  tobjBox* box = byId(frame.trailer);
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
    case CMD_POC_SET:
      fhost.notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, CMD_POC_SET, 0);
      break;
    case CMD_DEV_LOST:
      box->setlost();
      break;
    case CMD_DEV_INFO: {
      const int32_t before = box->boxRD().Id;
      if (frame.payload.size() >= Box_Info_t::size) {
        // A reply that would give the device another listed device's Id is dropped: two devices
        // with one Id could not be told apart by frames, deletes or rules.
        const auto newId = static_cast<int32_t>(rd32(frame.payload, 0));
        if (newId != before && byId(newId) != nullptr) break;
      }
      box->setboxinfo(frame.payload);
      if (box->boxRD().Id != before) renumber(*box, before);
      break;
    }
    default:
      break;
  }
}

tobjBox* tobjBoxMen::findboxbyframe(uint16_t trailer) const {
  auto held = lock();
  return byId(trailer);
}

tobjBox* tobjBoxMen::byId(int32_t id) const {
  if (addressable(id)) {
    const auto i = static_cast<size_t>(id);
    return i < fbyid.size() ? fbyid[i] : nullptr;
  }
  auto it = fbywideid.find(id);
  return it == fbywideid.end() ? nullptr : it->second;
}

void tobjBoxMen::setById(int32_t id, tobjBox* box) {
  if (!addressable(id)) {
    if (box)
      fbywideid[id] = box;
    else
      fbywideid.erase(id);
    return;
  }
  // The table covers the ids seen so far, never more than the 65536 a frame can address.
  const auto i = static_cast<size_t>(id);
  if (i >= fbyid.size()) {
    if (!box) return;
    fbyid.resize(i + 1, nullptr);
  }
  fbyid[i] = box;
}

bool tobjBoxMen::knowsId(int32_t id) const {
  return byId(id) != nullptr;
}

void tobjBoxMen::renumber(tobjBox& box, int32_t oldId) {
  // The list entry, the object and the index name the device by the same Id, so a later delete
  // or frame finds this device under its new Id and nothing under its old one.
  if (byId(oldId) == &box) setById(oldId, nullptr);
  setById(box.boxRD().Id, &box);
}

bool tobjBoxMen::appendbox(const tbox& record) {
  if (knowsId(record.Id) || fobjBoxs.size() >= kMaxDevices) return false;
  // Handles only grow, so the list stays in ascending handle order (see byHandle).
  fobjBoxs.push_back(std::make_unique<tobjBox>(record, *this));
  tobjBox* box = fobjBoxs.back().get();
  setById(box->boxRD().Id, box);
  return true;
}

void tobjBoxMen::loadres(std::span<const uint8_t> payload) {
  if (payload.size() < 2) return;
  const size_t count = rd16(payload, 0);
  if (count == 0) return;                                     // asked again on the next device-worker pass
  if (payload.size() < 2 + Box_Info_t::size * count) return;  // a cut-off list is dropped whole

  // The first list fills the registry; a further list (the server's list may not fit one frame)
  // or a list after devices were added keeps every existing device object and appends only the
  // ids not listed yet, each announced like an added device so the console adds just those. An
  // Id listed twice, in one list or across lists, names the device listed first.
  const bool firstList = !floadRES.load();
  const size_t before = fobjBoxs.size();
  if (firstList) fobjBoxs.reserve(before + count);
  for (size_t i = 0; i < count; ++i) {
    tbox record = recordOf(*Box_Info_t::parse(payload.subspan(2 + Box_Info_t::size * i)));
    if (!appendbox(record)) continue;
    if (!firstList) postMain(NTF_CMD_REPLY, kReplyDevice, fobjBoxs.back()->handle());
  }
  if (fNetSourced.load()) staggerFrom(before);
  if (firstList && !fobjBoxs.empty()) {
    floadRES.store(true);
    postMain(NTF_CMD_REPLY, kReplyDeviceList, 0);
  }
}

void tobjBoxMen::staggerFrom(size_t first) {
  // Devices that arrive once the queries run get their first queries spread over one period too.
  const auto now = fhost.now();
  const size_t n = fobjBoxs.size() - first;
  const auto step = powStagger(n);
  for (size_t i = 0; i < n; ++i)
    fobjBoxs[first + i]->setpowquerytime(now + step * static_cast<Clock::rep>(i));
}

void tobjBoxMen::addboxack(std::span<const uint8_t> payload) {
  auto ack = Box_AddAck_t::parse(payload);
  // Only the answer to a request this console sent adds a device, and only with an address that
  // can be shown, logged and pinged as such.
  if (!ack || !isDottedIPv4(ack->ip)) return;
  if (!takePendingAdd(ack->ip, ack->fname)) return;
  tbox record;
  record.ip = ack->ip;
  record.fname = ack->fname;
  record.Id = ack->id;             // the high 16 bits stay 0
  if (!appendbox(record)) return;  // its first query is due at once, as for any single device
  postMain(NTF_CMD_REPLY, kReplyDevice, fobjBoxs.back()->handle());
}

bool tobjBoxMen::takePendingAdd(const std::string& ip, const std::string& fname) {
  auto it = std::find_if(fpendingadds.begin(), fpendingadds.end(),
                         [&](const tPendingAdd& p) { return p.ip == ip && p.fname == fname; });
  if (it == fpendingadds.end()) return false;
  fpendingadds.erase(it);
  return true;
}

// ---- operations of the console and dialogs ----

void tobjBoxMen::addbox(std::string_view fip, std::string_view fname) {
  // The dialogs do not limit their input; the record cuts both texts at a character boundary.
  Box_Ident_t ident{std::string(fip), std::string(fname)};
  {
    auto held = lock();
    if (!fio.active()) return;  // dropped while the link is down, so no answer is expected either
    // The reply carries the texts as the server read them: cut to its fields and trimmed.
    fpendingadds.push_back({trimBlanks(stripUnsafeChars(cutToBytes(ident.ip, Box_AddAck_t::ipWidth))),
                            trimBlanks(stripUnsafeChars(cutToBytes(ident.fname, Box_AddAck_t::nameWidth)))});
    if (fpendingadds.size() > kMaxPendingAdds) fpendingadds.pop_front();
  }
  sendsrvcmd(CMD_DEV_ADD, ident.bytes());
}

void tobjBoxMen::editbox(const tbox& record) {
  auto held = lock();
  const tbox given = record;  // the caller usually passes the device's own record
  auto it = std::find_if(fobjBoxs.begin(), fobjBoxs.end(),
                         [&](const std::unique_ptr<tobjBox>& b) { return b->boxRD().Id == given.Id; });
  if (it == fobjBoxs.end()) return;
  tobjBox& box = **it;
  if (box.boxRD().ip != given.ip) box.markNew();
  // Compared first, then taken over: the device publishes (and is polled at) the given address.
  box.boxRD().ip = given.ip;
  box.boxRD().fname = given.fname;
  Box_Ident_t ident{box.boxRD().ip, box.boxRD().fname};
  box.sendcmd(CMD_DEV_EDIT, ident.bytes());
}

void tobjBoxMen::delbox(const tbox& record) {
  auto held = lock();
  tobjBox* box = byId(record.Id);  // the record may be the list entry that is about to go
  if (box) delboxByHandle(box->handle());
}

void tobjBoxMen::delboxByHandle(uint64_t handle) {
  auto held = lock();
  auto it = byHandle(handle);
  if (it == fobjBoxs.end()) return;
  (*it)->sendcmd(CMD_DEV_DEL, {});
  removeAt(static_cast<size_t>(it - fobjBoxs.begin()));
}

void tobjBoxMen::removeAt(size_t i) {
  tobjBox* box = fobjBoxs[i].get();
  tobjBox* expected = box;
  fcurbox.compare_exchange_strong(expected, nullptr);
  if (byId(box->boxRD().Id) == box) setById(box->boxRD().Id, nullptr);
  fobjBoxs.erase(fobjBoxs.begin() + static_cast<std::ptrdiff_t>(i));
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
  return static_cast<int>(fobjBoxs.size());
}

tobjBox* tobjBoxMen::getobjboxbyid(int idx) const {
  auto held = lock();
  if (idx < 0 || static_cast<size_t>(idx) >= fobjBoxs.size()) return nullptr;
  return fobjBoxs[static_cast<size_t>(idx)].get();
}

tobjBox* tobjBoxMen::findByHandle(uint64_t handle) const {
  auto held = lock();
  auto it = byHandle(handle);
  return it == fobjBoxs.end() ? nullptr : it->get();
}

std::vector<std::unique_ptr<tobjBox>>::const_iterator tobjBoxMen::byHandle(uint64_t handle) const {
  // Devices are appended with ever larger handles and removed without reordering, so the list is
  // sorted by handle: a binary search needs no index beside it.
  auto it = std::lower_bound(fobjBoxs.begin(), fobjBoxs.end(), handle,
                             [](const std::unique_ptr<tobjBox>& b, uint64_t h) { return b->handle() < h; });
  return it != fobjBoxs.end() && (*it)->handle() == handle ? it : fobjBoxs.end();
}
