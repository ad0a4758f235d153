/*
 * Turns SIGTERM and SIGINT into a callback on the event loop through a self-pipe. The handler
 * writes the signal number as one byte. A socket notifier on the read end calls drain, which
 * empties the pipe and reports the last signal.
 */
#include "tSignalQuit.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace {

// A global, because the handler has no access to the object; it is -1 while no instance exists.
int gwriteFd = -1;
struct sigaction goldTerm {};
struct sigaction goldInt {};

extern "C" void onTerminate(int signo) {
  const unsigned char b = static_cast<unsigned char>(signo);
  // Async-signal-safe: one write; a full pipe already holds a pending request.
  [[maybe_unused]] const ssize_t n = ::write(gwriteFd, &b, 1);
}

}  // namespace

tSignalQuit::tSignalQuit(std::function<void(int)> onSignal) : fonSignal(std::move(onSignal)) {
  // Non-blocking at both ends: the handler's write cannot block, and drain's read loop ends when
  // the pipe is empty.
  if (::pipe2(fpipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the signal pipe");
  gwriteFd = fpipe[1];
  fnotifier = std::make_unique<QSocketNotifier>(fpipe[0], QSocketNotifier::Read);
  QObject::connect(fnotifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, &goldTerm);
  ::sigaction(SIGINT, &sa, &goldInt);
}

tSignalQuit::~tSignalQuit() {
  ::sigaction(SIGTERM, &goldTerm, nullptr);
  ::sigaction(SIGINT, &goldInt, nullptr);
  // Cleared after the old handlers are back, so no handler writes to a pipe that is about to
  // close.
  gwriteFd = -1;
  fnotifier.reset();
  ::close(fpipe[0]);
  ::close(fpipe[1]);
}

void tSignalQuit::drain() {
  unsigned char b = 0;
  int last = 0;
  while (::read(fpipe[0], &b, 1) == 1) last = b;
  if (last != 0 && fonSignal) fonSignal(last);
}
