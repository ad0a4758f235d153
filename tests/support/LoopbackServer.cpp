/*
 * Runs a one-client TCP server on the loopback address for tests. One background thread polls the
 * listener and the current client, accepts clients and reads bytes into a fresh tRecvState per
 * connection, whose callback stores each frame and runs the reply hook. Test threads meet that
 * thread through fmutex and fcv: they wait for frames, a client or a finished drop, and the server
 * thread notifies after each change. Sends take fsendlock, which closeClient also takes, so a
 * descriptor is not closed in the middle of a send. The destructor stops and joins the thread
 * before closing the sockets.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Commands.h"
#include "FrameCodec.h"

LoopbackServer::LoopbackServer() : LoopbackServer(0) {}

LoopbackServer::LoopbackServer(int receiveBuffer) {
  flisten = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (flisten < 0) throw std::runtime_error("socket");
  int one = 1;
  // Lets a new listener bind its address even while an old connection on it is still winding down.
  setsockopt(flisten, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listen, so accepted connections inherit it (and the window never grows beyond it).
  if (receiveBuffer > 0) setsockopt(flisten, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port, which getsockname then reads back into fport.
  addr.sin_port = 0;
  if (::bind(flisten, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(flisten, 4) != 0) {
    ::close(flisten);
    throw std::runtime_error("bind/listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  getsockname(flisten, reinterpret_cast<sockaddr*>(&addr), &len);
  fport = ntohs(addr.sin_port);
  // Started last, once flisten and fport are set, because serve uses both.
  fthread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(fmutex);
    fdrop = false;
  }
  // serve checks fstop at least every 20 ms (its poll timeout), so the join returns promptly
  // unless a reply hook blocks.
  fstop.store(true);
  fthread.join();
  // Runs after the join, so the server thread can no longer be reading from the client.
  closeClient();
  ::close(flisten);
}

void LoopbackServer::onFrame(Reply reply) {
  std::lock_guard lock(fmutex);
  freply = std::move(reply);
}

void LoopbackServer::closeClient() {
  // Takes fsendlock before fmutex, the same order sendBytes uses, so the two cannot deadlock.
  std::lock_guard sending(fsendlock);
  std::lock_guard lock(fmutex);
  if (fclient >= 0) ::close(fclient);
  fclient = -1;
}

void LoopbackServer::dropClient() {
  // Only the server's thread closes the descriptor, so it is never closed under a running recv.
  std::unique_lock lock(fmutex);
  fdrop = true;
  // Waits for serve to close the client and clear fdrop, then notify.
  if (!fcv.wait_for(lock, std::chrono::seconds(5), [this] { return !fdrop; }))
    ADD_FAILURE() << "the loopback server's thread did not close the connection within 5 s";
}

bool LoopbackServer::sendBytes(std::span<const uint8_t> bytes) {
  std::lock_guard sending(fsendlock);
  int fd;
  {
    std::lock_guard lock(fmutex);
    // Copies the descriptor under fmutex and sends without it, so serve keeps storing frames
    // meanwhile. The held fsendlock keeps closeClient from closing fd until the send ends.
    fd = fclient;
  }
  if (fd < 0) return false;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. The loop
    // resends the rest after a partial send.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool LoopbackServer::sendFrame(uint16_t cmdtype, std::span<const uint8_t> payload, uint16_t trailer) {
  return sendBytes(buildframe(cmdtype, payload, trailer));
}

bool LoopbackServer::waitForClient(std::chrono::milliseconds timeout) {
  std::unique_lock lock(fmutex);
  return fcv.wait_for(lock, timeout, [this] { return fclient >= 0; });
}

bool LoopbackServer::waitFor(const std::function<bool(const std::vector<tRecvFrame>&)>& pred,
                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(fmutex);
  return fcv.wait_for(lock, timeout, [&] { return pred(fframes); });
}

std::vector<tRecvFrame> LoopbackServer::frames() const {
  std::lock_guard lock(fmutex);
  return fframes;
}

std::vector<tRecvFrame> LoopbackServer::flush(const std::function<void()>& sendKeepAlive,
                                              std::chrono::milliseconds timeout) {
  return flushWith(CMD_HELLO, sendKeepAlive, timeout);
}

std::vector<tRecvFrame> LoopbackServer::flushWith(uint16_t marker, const std::function<void()>& sendMarker,
                                                  std::chrono::milliseconds timeout) {
  // Counted before the marker is sent, so one more than before means this marker has arrived.
  const size_t before = count(marker);
  sendMarker();
  std::unique_lock lock(fmutex);
  const auto markers = [&] {
    return static_cast<size_t>(std::count_if(fframes.begin(), fframes.end(),
                                             [&](const tRecvFrame& f) { return f.cmdtype == marker; }));
  };
  if (!fcv.wait_for(lock, timeout, [&] { return markers() > before; })) {
    ADD_FAILURE() << "the frame sent to flush the link did not arrive within " << timeout.count() << " ms";
    return fframes;
  }
  // The last marker is the one sent here: drop it, so counts of the test's own frames stay as they were.
  const auto last = std::find_if(fframes.rbegin(), fframes.rend(),
                                 [&](const tRecvFrame& f) { return f.cmdtype == marker; });
  // For a reverse iterator, std::next(last).base() points at the same element as last, so the
  // newest marker is erased.
  fframes.erase(std::next(last).base());
  return fframes;
}

size_t LoopbackServer::count(uint16_t cmdtype) const {
  std::lock_guard lock(fmutex);
  return std::count_if(fframes.begin(), fframes.end(),
                       [&](const tRecvFrame& f) { return f.cmdtype == cmdtype; });
}

void LoopbackServer::clearFrames() {
  std::lock_guard lock(fmutex);
  fframes.clear();
}

void LoopbackServer::serve() {
  // One receive state per connection: a new client starts a fresh stream.
  std::unique_ptr<tRecvState> recv;
  // Each state's keep-going check turns false once fstop is set.
  auto newState = [this] {
    return std::make_unique<tRecvState>(
        [this](const tFrame& f) {
          tRecvFrame copy{
              f.cmdtype, {f.payload.begin(), f.payload.end()}, f.trailer, std::chrono::steady_clock::now()};
          Reply reply;
          {
            std::lock_guard lock(fmutex);
            fframes.push_back(copy);
            // The hook is copied under the lock and runs after the unlock and notify, so it may
            // call sendFrame or other methods that take fmutex.
            reply = freply;
          }
          fcv.notify_all();
          if (reply) reply(copy, *this);
        },
        [this] { return !fstop.load(); });
  };
  std::array<uint8_t, 5120> buf{};
  while (!fstop.load()) {
    bool drop;
    {
      std::lock_guard lock(fmutex);
      drop = fdrop;
    }
    if (drop) {
      // The drop asked for by dropClient is carried out here, on the thread that also reads the
      // descriptor.
      closeClient();
      std::lock_guard lock(fmutex);
      fdrop = false;
      fcv.notify_all();
    }
    int client;
    {
      std::lock_guard lock(fmutex);
      client = fclient;
    }
    const bool reading = freading.load();
    pollfd fds[2] = {{flisten, POLLIN, 0}, {client, POLLIN, 0}};
    // The client is polled only while reading is on. Otherwise its bytes pile up in the socket
    // buffer, and the client's sends eventually block.
    int n = ::poll(fds, client >= 0 && reading ? 2 : 1, 20);
    if (n <= 0) continue;
    if (fds[0].revents & POLLIN) {
      // A new client replaces the old one, which is closed first; the new one also gets a fresh
      // receive state.
      int fd = ::accept4(flisten, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        closeClient();
        recv = newState();
        {
          std::lock_guard lock(fmutex);
          fclient = fd;
        }
        faccepts.fetch_add(1);
        fcv.notify_all();
        continue;
      }
    }
    // POLLHUP or POLLERR lead to a recv that returns 0 or -1, which closes the client below.
    if (client >= 0 && reading && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      // A slow reader takes 1 KiB at a time and pauses so its rate stays at most the one set.
      const size_t rate = freadrate.load();
      const size_t want = rate > 0 ? std::min<size_t>(1024, buf.size()) : buf.size();
      ssize_t got = ::recv(client, buf.data(), want, 0);
      if (rate > 0 && got > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 * static_cast<size_t>(got) / rate));
      if (got <= 0) {
        closeClient();
        continue;
      }
      if (recv) recv->recvdata(std::span<const uint8_t>(buf.data(), static_cast<size_t>(got)));
    }
  }
}
