#include "tWallStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// What a viewer's browser needs before the first event: the response head (the body runs until
// the connection closes) and how soon to come back after losing it.
constexpr std::string_view kHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/event-stream; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n"
    "retry: 2000\n\n";

struct tViewer {
  int fd = -1;
  tWallView view;
  std::shared_ptr<const tWallState> sent;  // what it was last sent; null: nothing yet
  std::string queued;                      // bytes not yet taken by its socket
  size_t offset = 0;
  SteadyClock::time_point lastSend{};      // when the last message or heartbeat was queued
  SteadyClock::time_point lastProgress{};  // when its socket last took bytes (or had nothing to take)
  ~tViewer() {
    if (fd >= 0) ::close(fd);
  }
  bool idle() const { return offset >= queued.size(); }
};

}  // namespace

class tWallStream::tImpl {
 public:
  explicit tImpl(tLimits limits) : flimits(limits) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      fwakeRead = fds[0];
      fwakeWrite = fds[1];
    }
    fthread = std::thread([this] { loop(); });
  }
  ~tImpl() {
    fstopping = true;
    wake();
    fthread.join();
    fviewers.clear();
    {
      std::lock_guard lock(fmutex);
      fincoming.clear();
    }
    ::close(fwakeRead);
    ::close(fwakeWrite);
  }

  bool adopt(int fd, const tWallView& view) {
    {
      std::lock_guard lock(fmutex);
      if (fcount >= static_cast<size_t>(std::max(0, flimits.clients))) return false;
      ++fcount;
      if (view.page == tWallView::Page::Chassis) ++fwanted[{view.site, view.chassis}];
      auto v = std::make_unique<tViewer>();
      v->fd = fd;
      v->view = view;
      fincoming.push_back(std::move(v));
    }
    wake();
    return true;
  }

  void publish(std::shared_ptr<const tWallState> state) {
    {
      std::lock_guard lock(fmutex);
      fnewest = std::move(state);
    }
    wake();
  }

  std::map<std::string, std::set<int32_t>> wanted() const {
    std::lock_guard lock(fmutex);
    std::map<std::string, std::set<int32_t>> ids;
    for (const auto& [chassis, n] : fwanted) ids[chassis.first].insert(chassis.second);
    return ids;
  }
  size_t viewers() const {
    std::lock_guard lock(fmutex);
    return fcount;
  }

  std::atomic<uint64_t> fsent{0};
  std::atomic<uint64_t> fdropped{0};

 private:
  void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fwakeWrite, &byte, 1);  // full pipe: a wake-up is pending
  }

  void loop();
  void takeIncoming(SteadyClock::time_point now);
  void feed(tViewer& v, const std::shared_ptr<const tWallState>& state, SteadyClock::time_point now);
  bool flush(tViewer& v, SteadyClock::time_point now);
  bool readable(tViewer& v);
  static bool hasNews(const tViewer& v, const std::shared_ptr<const tWallState>& state);
  const std::string& messageFor(const tViewer& v, const tWallState& state);
  void forget(const tViewer& v);

  tLimits flimits;
  int fwakeRead = -1;
  int fwakeWrite = -1;
  std::atomic<bool> fstopping{false};
  std::thread fthread;

  mutable std::mutex fmutex;  // guards what follows
  std::vector<std::unique_ptr<tViewer>> fincoming;
  std::shared_ptr<const tWallState> fnewest;
  size_t fcount = 0;                                       // viewers, incoming ones included
  std::map<std::pair<std::string, int32_t>, int> fwanted;  // chassis open (site, id), by how many viewers

  // Owned by the thread.
  std::vector<std::unique_ptr<tViewer>> fviewers;
  // Messages made for the current state, by the version a viewer was sent last and its view: most
  // viewers are at the same version, and each message is made once for all of them.
  uint64_t fcacheVersion = 0;
  std::map<std::pair<uint64_t, tWallView>, std::string> fcache;
};

void tWallStream::tImpl::loop() {
  std::vector<pollfd> fds;
  while (!fstopping.load()) {
    const auto now = SteadyClock::now();
    takeIncoming(now);
    std::shared_ptr<const tWallState> state;
    {
      std::lock_guard lock(fmutex);
      state = fnewest;
    }
    auto soonest = now + std::chrono::seconds(1);
    for (auto& v : fviewers) {
      if (v->idle()) feed(*v, state, now);
      if (!flush(*v, now)) {
        forget(*v);
        v.reset();
        continue;
      }
      // Woken early only for a viewer with something to send once its gap ends; others wait for a
      // new state (publish wakes this thread) or their heartbeat.
      if (v->idle())
        soonest = std::min(soonest, v->lastSend + (hasNews(*v, state) ? flimits.gap : flimits.heartbeat));
    }
    std::erase(fviewers, nullptr);
    fds.assign({{fwakeRead, POLLIN, 0}});
    for (const auto& v : fviewers)
      fds.push_back({v->fd, static_cast<short>(POLLIN | (v->idle() ? 0 : POLLOUT)), 0});
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait, 1, 1000))) < 0) continue;
    if (fds[0].revents) {
      char drain[64];
      while (::read(fwakeRead, drain, sizeof drain) > 0) {
      }
    }
    for (size_t i = 0; i < fviewers.size(); ++i) {
      const short ev = fds[i + 1].revents;
      if ((ev & (POLLIN | POLLHUP | POLLERR)) && !readable(*fviewers[i])) {
        forget(*fviewers[i]);
        fviewers[i].reset();
      }
    }
    std::erase(fviewers, nullptr);
  }
}

void tWallStream::tImpl::takeIncoming(SteadyClock::time_point now) {
  std::vector<std::unique_ptr<tViewer>> incoming;
  {
    std::lock_guard lock(fmutex);
    incoming.swap(fincoming);
  }
  for (auto& v : incoming) {
    ::fcntl(v->fd, F_SETFL, ::fcntl(v->fd, F_GETFL) | O_NONBLOCK);
    v->queued = kHead;
    v->lastProgress = now;
    v->lastSend = now - flimits.gap;  // its full state may go at once
    fviewers.push_back(std::move(v));
  }
}

// Queues the viewer's next message when its gap allows and there is something new, or a heartbeat
// when there has been nothing for a while.
void tWallStream::tImpl::feed(tViewer& v, const std::shared_ptr<const tWallState>& state,
                              SteadyClock::time_point now) {
  if (now - v.lastSend < flimits.gap) return;
  if (hasNews(v, state)) {
    const std::string& message = messageFor(v, *state);
    v.sent = state;
    if (!message.empty()) {
      v.queued.assign("data: ").append(message).append("\n\n");
      v.offset = 0;
      v.lastSend = now;
      fsent.fetch_add(1);
      return;
    }
  }
  if (now - v.lastSend >= flimits.heartbeat) {
    v.queued.assign("event: beat\ndata: {}\n\n");
    v.offset = 0;
    v.lastSend = now;
  }
}

// A state the viewer has not been sent. A chassis just opened is in the states from the next one the
// monitor makes on; until then its viewer waits rather than being told it does not exist.
bool tWallStream::tImpl::hasNews(const tViewer& v, const std::shared_ptr<const tWallState>& state) {
  if (!state || state == v.sent) return false;
  if (v.view.page != tWallView::Page::Chassis) return true;
  const tWallSite* site = state->site(v.view.site);
  if (!site || site->chassis.contains(v.view.chassis)) return true;
  return std::find(site->ids.begin(), site->ids.end(), v.view.chassis) == site->ids.end();
}

const std::string& tWallStream::tImpl::messageFor(const tViewer& v, const tWallState& state) {
  if (state.version != fcacheVersion) {
    fcache.clear();
    fcacheVersion = state.version;
  }
  const auto key = std::make_pair(v.sent ? v.sent->version : 0, v.view);
  auto it = fcache.find(key);
  if (it == fcache.end()) it = fcache.emplace(key, wallMessage(v.sent.get(), state, v.view)).first;
  return it->second;
}

// Writes what the socket takes now; false when the viewer is to be dropped.
bool tWallStream::tImpl::flush(tViewer& v, SteadyClock::time_point now) {
  while (!v.idle()) {
    const ssize_t n =
        ::send(v.fd, v.queued.data() + v.offset, v.queued.size() - v.offset, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      v.offset += static_cast<size_t>(n);
      v.lastProgress = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  if (v.idle()) {
    v.queued.clear();
    v.offset = 0;
    v.lastProgress = now;
    return true;
  }
  const bool stalled = now - v.lastProgress >= flimits.stall;
  const bool tooMuch = v.queued.size() - v.offset > flimits.maxQueued;
  if (stalled || tooMuch) fdropped.fetch_add(1);
  return !stalled && !tooMuch;
}

// A viewer sends nothing after its request: what comes is read and thrown away; false once it closed.
bool tWallStream::tImpl::readable(tViewer& v) {
  char buf[1024];
  for (;;) {
    const ssize_t n = ::recv(v.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void tWallStream::tImpl::forget(const tViewer& v) {
  std::lock_guard lock(fmutex);
  --fcount;
  if (v.view.page != tWallView::Page::Chassis) return;
  const auto it = fwanted.find({v.view.site, v.view.chassis});
  if (it != fwanted.end() && --it->second == 0) fwanted.erase(it);
}

tWallStream::tWallStream(tLimits limits) : fimpl(std::make_unique<tImpl>(limits)) {}
tWallStream::~tWallStream() = default;

bool tWallStream::adopt(int fd, const tWallView& view) {
  return fimpl->adopt(fd, view);
}
void tWallStream::publish(std::shared_ptr<const tWallState> state) {
  fimpl->publish(std::move(state));
}
std::map<std::string, std::set<int32_t>> tWallStream::wantedChassis() const {
  return fimpl->wanted();
}
size_t tWallStream::viewers() const {
  return fimpl->viewers();
}
uint64_t tWallStream::sent() const {
  return fimpl->fsent.load();
}
uint64_t tWallStream::dropped() const {
  return fimpl->fdropped.load();
}
