#include "TIOClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tLinkHost.h"

namespace {
constexpr int kConnectTimeoutMs = 3000;
// A send that cannot go on for this long means a server that no longer reads.
constexpr int kSendTimeoutSec = 3;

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
  explicit tSocket(int fd) : ffd(fd) {}
  ~tSocket() { ::close(ffd); }
  tSocket(const tSocket&) = delete;
  tSocket& operator=(const tSocket&) = delete;
  int fd() const { return ffd; }
  void shutdown() const { ::shutdown(ffd, SHUT_RDWR); }

 private:
  int ffd;
};

TIOClient::TIOClient(tLinkHost& host) : fhost(host) {}

TIOClient::~TIOClient() {
  iostop();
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
  if (factive.load()) return;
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
  if (fstops.load() != stopsBefore || fSocket != sock) return;
  factive.store(true);
}

void TIOClient::iostop() {
  factive.store(false);
  {
    std::lock_guard lock(fsocklock);
    fstops.fetch_add(1);
  }
  dropSocket();
}

bool TIOClient::postsend(std::span<const uint8_t> frame) {
  if (!factive.load()) return false;
  std::lock_guard sending(flock);
  auto sock = socket();
  if (!sock) return false;
  size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t n = ::send(sock->fd(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Part of a frame on the wire would desynchronise the server's stream for good; the only
    // sound way on is a fresh connection, which the device worker opens on its next passes.
    if (sent > 0) {
      factive.store(false);
      sock->shutdown();
    }
    return false;
  }
  return true;
}

long TIOClient::receive(std::span<uint8_t> buf) {
  auto sock = socket();
  if (!sock) return -1;
  ssize_t n;
  do {
    n = ::recv(sock->fd(), buf.data(), buf.size(), 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}
