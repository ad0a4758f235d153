/*
 * Connects to the simulator over loopback, writes whole frames and reads only on the calling
 * thread. readSome polls with a time-out and passes the bytes it gets to the production receive
 * state, whose callback appends each cut frame to fgot. waitFor and waitClosed call readSome in a
 * loop until a steady-clock deadline. take empties the collected frames. roundTrip depends on the
 * stream's order, so the keep-alive's answer arrives after everything sent before it. An orderly
 * close or a failed recv sets fclosed, which ends every later wait.
 */
#include "RawSimClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

#include "Commands.h"

RawSimClient::RawSimClient(uint16_t port)
    : fsock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      frecv(
          [this](const tFrame& f) {
            tGotFrame g{f.cmdtype, {f.payload.begin(), f.payload.end()}, f.trailer, {}};
            // raw is rebuilt from the parsed fields with buildframe, not copied from the socket.
            g.raw = buildframe(f.cmdtype, f.payload, f.trailer);
            fgot.push_back(std::move(g));
          },
          [] { return true; }) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (!fsock || ::connect(fsock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot connect to the simulator");
  }
}

void RawSimClient::send(uint16_t cmdtype, std::span<const uint8_t> payload, uint16_t trailer) {
  auto frame = buildframe(cmdtype, payload, trailer);
  size_t off = 0;
  while (off < frame.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; short
    // writes are resumed from off.
    const ssize_t n = ::send(fsock.get(), frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send to the simulator failed");
    off += static_cast<size_t>(n);
  }
}

bool RawSimClient::readSome(std::chrono::milliseconds timeout) {
  pollfd p{fsock.get(), POLLIN, 0};
  // A time-out or poll error leaves fclosed alone, so waitFor keeps trying until its own deadline.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  uint8_t buf[65536];
  const ssize_t n = ::recv(fsock.get(), buf, sizeof buf, 0);
  if (n <= 0) {
    fclosed = true;
    return false;
  }
  frecv.recvdata(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
  return true;
}

bool RawSimClient::waitFor(const std::function<bool(const std::vector<tGotFrame>&)>& pred,
                           std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The predicate is checked before any read, so a condition that already holds returns true at
  // once.
  while (!pred(fgot)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fclosed) return false;
    readSome(left);
  }
  return true;
}

std::vector<tGotFrame> RawSimClient::roundTrip(std::chrono::milliseconds timeout) {
  send(CMD_HELLO, {}, 0);
  const bool ok = waitFor(
      [](const std::vector<tGotFrame>& v) { return !v.empty() && v.back().cmdtype == CMD_HELLO; }, timeout);
  if (!ok) throw std::runtime_error("no keep-alive answer from the simulator");
  auto got = take();
  // The wait's predicate guarantees the last frame is CMD_HELLO.
  got.pop_back();  // the keep-alive's own answer
  return got;
}

bool RawSimClient::waitClosed(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!fclosed && std::chrono::steady_clock::now() < end) {
    // The cast truncates, so a sub-millisecond remainder polls with a zero time-out.
    readSome(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
  }
  return fclosed;
}

std::vector<tGotFrame> RawSimClient::take() {
  return std::exchange(fgot, {});
}
