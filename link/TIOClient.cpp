#include "TIOClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tEvent.h"
#include "tLinkHost.h"

namespace {
constexpr int kConnectTimeoutMs = 3000;
// A send that cannot go on for this long means a server that no longer reads.
constexpr int kSendTimeoutSec = 3;

std::atomic<uint64_t> gnextConnection{1};

// The link this thread batches for (none: null), and whether a frame was queued in the batch.
thread_local TIOClient* tlBatch = nullptr;
thread_local bool tlBatchQueued = false;

bool setBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Connects with a bound wait, so a dead address never holds the device worker for the
// operating system's long connect time-out.
bool connectWithin(int fd, const sockaddr_in& addr, int timeoutMs) {
  if (!setBlocking(fd, false)) return false;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    do {
      rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  return setBlocking(fd, true);
}
}  // namespace

// Owns one descriptor; closing it is the destructor's job alone.
class TIOClient::tSocket {
 public:
  explicit tSocket(int fd) : ffd(fd), fserial(gnextConnection++) {}
  ~tSocket() { ::close(ffd); }
  tSocket(const tSocket&) = delete;
  tSocket& operator=(const tSocket&) = delete;
  int fd() const { return ffd; }
  uint64_t serial() const { return fserial; }
  void shutdown() const { ::shutdown(ffd, SHUT_RDWR); }

 private:
  int ffd;
  uint64_t fserial;
};

TIOClient::TIOClient(tLinkHost& host) : fhost(host), fwriter([this] { writer(); }) {}

TIOClient::~TIOClient() {
  iostop();
  {
    std::lock_guard lock(fqlock);
    fquit = true;
  }
  fqcv.notify_all();
  fwriter.join();
}

std::shared_ptr<TIOClient::tSocket> TIOClient::socket() const {
  std::lock_guard lock(fsocklock);
  return fSocket;
}

bool TIOClient::hasSocket() const {
  return socket() != nullptr;
}

void TIOClient::dropSocket() {
  std::shared_ptr<tSocket> old;
  {
    std::lock_guard lock(fsocklock);
    old = std::move(fSocket);
  }
  // Shut down at once so a blocked receive or send returns; the close follows when the
  // last user lets go of the socket.
  if (old) old->shutdown();
}

void TIOClient::IOstart() {
  // Once shutdown has begun no new connection is made, whichever thread is still on its way here.
  if (factive.load() || fhost.shutdownEvent().isSet()) return;
  dropSocket();
  const uint64_t stopsBefore = fstops.load();

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  auto sock = std::make_shared<tSocket>(fd);
  {
    std::lock_guard lock(fsocklock);
    fSocket = sock;  // a failed attempt leaves its socket for the next pass to close
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return;

  const tLinkSettings settings = fhost.linkSettings();
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(settings.port);
  // Dotted IPv4 text only: no name resolution.
  if (inet_pton(AF_INET, settings.serverip.c_str(), &server.sin_addr) != 1) return;
  if (!connectWithin(fd, server, kConnectTimeoutMs)) return;

  timeval tv{kSendTimeoutSec, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  std::lock_guard lock(fsocklock);
  // An iostop during the attempt (the operator changed the server address) wins over it.
  if (fstops.load() != stopsBefore || fSocket != sock || fhost.shutdownEvent().isSet()) return;
  factive.store(true);
}

void TIOClient::iostop() {
  factive.store(false);
  {
    std::lock_guard lock(fsocklock);
    fstops.fetch_add(1);
  }
  dropSocket();
  clearQueue();
}

void TIOClient::clearQueue() {
  std::lock_guard lock(fqlock);
  fqueue.clear();
  fqueued = 0;
  fqsock.reset();
}

size_t TIOClient::queuedBytes() const {
  std::lock_guard lock(fqlock);
  return fqueued;
}

void TIOClient::markDead(const std::shared_ptr<tSocket>& sock) {
  {
    std::lock_guard lock(fsocklock);
    if (fSocket != sock) return;  // already closed or replaced
    // The socket stays until the device worker's next pass closes it and connects again.
    factive.store(false);
  }
  sock->shutdown();
  std::lock_guard lock(fqlock);
  if (fqsock == sock) {
    fqueue.clear();
    fqueued = 0;
  }
}

TIOClient::tBatch::tBatch(TIOClient& link) : flink(link), fouterLink(tlBatch), fouterQueued(tlBatchQueued) {
  tlBatch = &link;
  tlBatchQueued = false;
}

TIOClient::tBatch::~tBatch() {
  const bool queued = tlBatchQueued;
  tlBatch = fouterLink;
  tlBatchQueued = fouterQueued;
  if (queued) flink.fqcv.notify_one();
}

bool TIOClient::postsend(std::span<const uint8_t> frame) {
  if (!factive.load()) return false;
  auto sock = socket();
  if (!sock) return false;
  bool overflow = false;
  {
    std::lock_guard lock(fqlock);
    if (fqsock != sock) {
      // The first frame for a new connection: what was left for an old one is gone with it.
      fqueue.clear();
      fqueued = 0;
      fqsock = sock;
    }
    if (fqueued + frame.size() > kQueueBound) {
      overflow = true;
    } else {
      fqueued += frame.size();
      fqueue.insert(fqueue.end(), frame.begin(), frame.end());
    }
  }
  if (overflow) {
    markDead(sock);
    return false;
  }
  if (tlBatch == this)
    tlBatchQueued = true;  // the writer is woken once, at the batch's end
  else
    fqcv.notify_one();
  return true;
}

bool TIOClient::sendAll(const tSocket& sock, std::span<const uint8_t> frame) {
  size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t n = ::send(sock.fd(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;  // closed, broken, or nothing taken within the send time-out
  }
  return true;
}

void TIOClient::writer() {
  // Frames wait end to end in one buffer and everything waiting leaves in one send: at 65,535
  // chassis the poll and query passes queue tens of thousands of small frames a second, and a
  // system call, or a block handed from the queuing thread to this one, for each would cost more
  // than everything else the link does. The two buffers change places each round, so a steady
  // link allocates nothing.
  constexpr size_t kKeepCapacity = size_t{1} << 20;
  std::vector<uint8_t> batch;
  std::unique_lock lock(fqlock);
  for (;;) {
    fqcv.wait(lock, [this] { return fquit || !fqueue.empty(); });
    if (fquit) return;
    batch.clear();
    if (batch.capacity() > kKeepCapacity) batch = {};  // after a rare large burst
    batch.swap(fqueue);
    std::shared_ptr<tSocket> sock = fqsock;
    lock.unlock();
    // Part of a frame on the wire would desynchronise the server's stream for good, and a server
    // that takes nothing for the time-out is not reading: either way only a fresh connection helps.
    const bool ok = sendAll(*sock, batch);
    if (!ok) markDead(sock);
    lock.lock();
    if (ok && fqsock == sock) fqueued -= batch.size();
  }
}

bool TIOClient::inputWaiting() const {
  auto sock = socket();
  if (!sock) return false;
  uint8_t byte = 0;
  ssize_t n;
  do {
    n = ::recv(sock->fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

long TIOClient::receive(std::span<uint8_t> buf) {
  uint64_t connection = 0;
  return receive(buf, connection);
}

long TIOClient::receive(std::span<uint8_t> buf, uint64_t& connection) {
  auto sock = socket();
  if (!sock) return -1;
  connection = sock->serial();
  ssize_t n;
  do {
    n = ::recv(sock->fd(), buf.data(), buf.size(), 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}
