/*
 * Runs the simulated server on one background thread that waits in poll() on a wake eventfd, the
 * loopback listener and at most one client. Each pass runs posted tasks, accepts or reads, fires
 * due timers (scheduled events, drift, random faults, storm and card ticks) and flushes what the
 * fleet appended to the shared output buffer. Other threads never touch this state while the loop
 * runs: they post tasks, wake the loop, and onLoop waits for the result. While silent, input is
 * read and discarded, output is dropped and the fleet learns its pushes went nowhere.
 */
#include "tSimServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {
constexpr size_t kReadChunk = 64 * 1024;
constexpr int kReadsPerPass = 16;                 // keeps timers on time under a flood of frames
constexpr size_t kMaxBacklog = size_t{64} << 20;  // a client that stops reading is dropped
constexpr auto kForever = std::chrono::hours(24 * 365);

std::chrono::nanoseconds seconds(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

std::string peerText(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

std::system_error sysError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}
}  // namespace

tSimServer::tSimServer(tSimOptions options, Log log)
    : fopt(std::move(options)),
      fsink(std::move(log)),
      ffleet(fopt.devices, fopt.seed, [this](const std::string& line) { this->log(line); }),
      frng(fopt.seed ^ 0x5eedu) {
  ffleet.setVerbose(fopt.verbose);
  fport = fopt.port;
}

tSimServer::~tSimServer() {
  stop();
}

void tSimServer::log(const std::string& line) {
  if (!fsink) return;
  char stamp[32];
  const double t = std::chrono::duration<double>(Clock::now() - ft0).count();
  std::snprintf(stamp, sizeof stamp, "[%9.3f] ", fstarted ? t : 0.0);
  fsink(stamp + line);
}

uint16_t tSimServer::startOnFreePort() {
  if (frunning) return fport;
  fport = 0;
  return start();
}

uint16_t tSimServer::start() {
  if (frunning) return fport;
  tFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!sock) throw sysError("socket");
  const int one = 1;
  ::setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a restart rebinds at once
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(fport);
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw sysError("bind");
  if (::listen(sock.get(), 4) != 0) throw sysError("listen");
  socklen_t len = sizeof addr;
  ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  // With port 0 only getsockname tells which port was picked; fport keeps it so a later start
  // rebinds that same port.
  fport = ntohs(addr.sin_port);
  tFd wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wakeFd) throw sysError("eventfd");

  // Descriptors move into the members only after every socket call that can throw has succeeded,
  // so a failed start leaves the server as it was.
  flisten = std::move(sock);
  fwake = std::move(wakeFd);
  const auto now = Clock::now();
  if (!fstarted) {
    fstarted = true;
    ft0 = now;
    // All schedules are laid out against ft0, the first start, so a stop and restart neither
    // repeats nor shifts them.
    for (const auto& ev : fopt.script) schedule(ft0 + seconds(ev.at), ev);
    if (fopt.silentAt >= 0) {
      tSimEvent s;
      s.kind = tSimEventKind::Silent;
      s.value = fopt.silentFor;
      schedule(ft0 + seconds(fopt.silentAt), s);
    }
    fnextDrift = now + std::chrono::seconds(1);
    fnextFault = now + kForever;
    if (fopt.faults > 0) {
      // Exponential gaps at rate fopt.faults make faults a Poisson process: at 0.5 faults per
      // second the mean gap is 2 s.
      fnextFault = now + seconds(std::exponential_distribution<double>(fopt.faults)(frng));
    }
    fnextStorm = fopt.stormCount > 0 ? ft0 + seconds(fopt.stormAt) : now + kForever;
    fstormEnd = fopt.stormFor > 0 ? ft0 + seconds(fopt.stormAt + fopt.stormFor) : now + kForever;
    fnextCard = fopt.cardEvery > 0 ? now + seconds(fopt.cardEvery) : now + kForever;
  }
  log("listening on 127.0.0.1:" + std::to_string(fport) + " with " + std::to_string(ffleet.size()) +
      " chassis");
  fstop = false;
  frunning = true;
  fthread = std::thread([this] { loop(); });
  return fport;
}

void tSimServer::stop() {
  if (!frunning) return;
  // Setting the flag alone would wait for poll's timeout; wake makes the loop see it at once, and
  // join ensures nothing runs on the thread before the client and descriptors are torn down.
  fstop = true;
  wake();
  fthread.join();
  frunning = false;
  if (fclient) dropClient("server stopping");
  flisten.reset();
  fwake.reset();
  runTasks();  // nobody waits for ever on an order that came too late
  log("stopped");
}

void tSimServer::post(std::function<void()> task) {
  {
    std::lock_guard lock(ftaskMutex);
    ftasks.push_back(std::move(task));
  }
  wake();
}

void tSimServer::wake() {
  if (!fwake) return;
  const uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fwake.get(), &one, sizeof one);
}

template <class F>
auto tSimServer::onLoop(F f) -> decltype(f()) {
  using R = decltype(f());
  if (!frunning) return f();  // the thread is not there: nothing else touches the state
  // std::function needs a copyable callable, so the move-only packaged_task is held by shared_ptr;
  // get() blocks until the loop has run it and rethrows anything it threw.
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
  auto result = task->get_future();
  post([task] { (*task)(); });
  return result.get();
}

void tSimServer::inject(const tSimEvent& ev) {
  onLoop([&] {
    applyEvent(ev);
    flush();
  });
}

std::optional<tSimChassis> tSimServer::chassis(uint16_t id) {
  return onLoop([&]() -> std::optional<tSimChassis> {
    const tSimChassis* c = ffleet.find(id);
    return c ? std::optional<tSimChassis>(*c) : std::nullopt;
  });
}

size_t tSimServer::chassisCount() {
  return onLoop([&] { return ffleet.size(); });
}

void tSimServer::runTasks() {
  // Swapping the queue out under the lock lets tasks run unlocked, so a task that posts again does
  // not deadlock; the new task runs on a later pass.
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(ftaskMutex);
    tasks.swap(ftasks);
  }
  for (auto& t : tasks) t();
}

void tSimServer::loop() {
  while (!fstop) {
    const auto now = Clock::now();
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline() - now);
    // Milliseconds are truncated, so one is added to avoid waking just before the deadline (2.7 ms
    // left waits 3 ms). The clamp to 0..1000 turns an overdue deadline into an immediate poll and
    // wakes the loop at least once a second.
    const int timeout = static_cast<int>(std::clamp<int64_t>(wait.count() + 1, 0, 1000));
    pollfd fds[3] = {{fwake.get(), POLLIN, 0}, {flisten.get(), POLLIN, 0}, {fclient.get(), POLLIN, 0}};
    // Write readiness is requested only when bytes are pending and the server may send; otherwise
    // poll would return at once on every pass.
    if (fclient && !fout.empty() && !silent(now)) fds[2].events |= POLLOUT;
    const nfds_t n = fclient ? 3 : 2;
    if (::poll(fds, n, timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      // Reading resets the eventfd counter however many wakes were written, so one pass serves
      // every task posted so far.
      [[maybe_unused]] auto r = ::read(fwake.get(), &count, sizeof count);
      runTasks();
    }
    if (fds[1].revents & POLLIN) acceptClient();
    if (fclient && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) readClient();
    runTimers(Clock::now());
    flush();
  }
}

tSimServer::Clock::time_point tSimServer::nextDeadline() const {
  auto next = std::min({fnextDrift, fnextFault, fnextStorm, fnextCard});
  if (!ftimers.empty()) next = std::min(next, ftimers.top().at);
  if (fwasSilent) next = std::min(next, fsilentUntil);
  return next;
}

void tSimServer::acceptClient() {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  tFd s(::accept4(flisten.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!s) return;
  const std::string who = peerText(peer);
  if (fclient) dropClient("replaced by " + who);
  const int one = 1;
  ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fclient = std::move(s);
  fpeer = who;
  fclientUp = true;
  ++faccepted;
  // Each connection starts with a clean receive state: nothing of the previous client's stream survives.
  frecv = std::make_unique<tRecvState>(
      [this](const tFrame& f) {
        ++fframesIn;
        ffleet.answer(f, fout);
      },
      [this] { return !fstop.load(); });
  log("client " + who + " connected");
  if (!silent(Clock::now())) ffleet.resync(fout);
}

void tSimServer::dropClient(const std::string& why) {
  log("client " + fpeer + " gone: " + why);
  fclient.reset();
  fclientUp = false;
  frecv.reset();
  fout.clear();
}

void tSimServer::readClient() {
  uint8_t buf[kReadChunk];
  // Stops after kReadsPerPass chunks even if more data waits, and as soon as a receive drops the
  // client.
  for (int i = 0; i < kReadsPerPass && fclient; ++i) {
    const ssize_t n = ::recv(fclient.get(), buf, sizeof buf, 0);
    if (n > 0) {
      // While silent the bytes are taken off the socket and forgotten: nothing is answered.
      if (!silent(Clock::now())) frecv->recvdata(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    dropClient(n == 0 ? "closed by the client" : std::string("receive failed: ") + std::strerror(errno));
    return;
  }
}

void tSimServer::flush() {
  const bool deliverable = fclient && !silent(Clock::now());
  // Reported on every flush, so the fleet knows whether the pushes made since the previous flush
  // will reach a client.
  ffleet.pushesDelivered(deliverable);
  if (!deliverable) {
    fout.clear();
    return;
  }
  // Sends until everything has left or the socket is full; what remains waits for POLLOUT on a
  // later pass.
  while (!fout.empty()) {
    auto pending = fout.pending();
    const ssize_t n = ::send(fclient.get(), pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      fout.consume(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return dropClient(std::string("send failed: ") + std::strerror(errno));
  }
  if (fout.pending().size() > kMaxBacklog) dropClient("not reading (backlog over 64 MiB)");
}

void tSimServer::schedule(Clock::time_point at, const tSimEvent& ev) {
  // The sequence number keeps events due at the same instant in the order they were scheduled.
  ftimers.push(tTimed{at, fseq++, ev});
}

void tSimServer::applyEvent(const tSimEvent& ev) {
  if (ev.kind != tSimEventKind::Silent) return ffleet.apply(ev, fout);
  const auto now = Clock::now();
  // A new silence never shortens one already running: the later end wins.
  fsilentUntil = std::max(fsilentUntil, now + seconds(ev.value));
  fwasSilent = true;
  log("silent for " + ev.text().substr(7) + " s");
}

void tSimServer::runTimers(Clock::time_point now) {
  // Detected on the first pass after the silence ends; resync then pushes the state the client
  // missed.
  if (fwasSilent && !silent(now)) {
    fwasSilent = false;
    log("answering again");
    if (fclient) ffleet.resync(fout);
  }
  while (!ftimers.empty() && ftimers.top().at <= now) {
    // Copied before pop, which destroys the top element.
    tSimEvent ev = ftimers.top().ev;
    ftimers.pop();
    applyEvent(ev);
  }
  if (now >= fnextDrift) {
    ffleet.drift();
    fnextDrift = now + std::chrono::seconds(1);
  }
  // Catches up on every fault due since the last pass; randomFault may find no chassis, and the
  // next gap is drawn either way.
  while (now >= fnextFault) {
    if (auto f = ffleet.randomFault()) {
      applyEvent(f->fault);
      schedule(now + seconds(f->recoverAfter), f->recovery);
    }
    fnextFault += seconds(std::exponential_distribution<double>(fopt.faults)(frng));
  }
  if (now >= fnextStorm) {
    if (now < fstormEnd) {
      ffleet.storm(fopt.stormCount, fout);
      // Advancing from the previous tick, not from now, keeps ticks on the one-second grid that
      // starts at --storm-at.
      fnextStorm += std::chrono::seconds(1);
    } else {
      log("storm over");
      fnextStorm = now + kForever;
    }
  }
  if (now >= fnextCard) {
    ffleet.cardTick(fout);
    fnextCard = now + seconds(fopt.cardEvery);
  }
}
