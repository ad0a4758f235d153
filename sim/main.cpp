// tarvelion-sim: a management server for simulated chassis, the peer the
// console is demonstrated and tested against. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "tSimOptions.h"
#include "tSimServer.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (auto a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(simUsage(), stdout);
      return 0;
    }
  }
  tSimOptions options;
  try {
    options = parseSimOptions(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvelion-sim: %s\n%s", e.what(), simUsage());
    return 2;
  }

  // Signals are taken by sigwait below only: the server's thread inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  tSimServer server(std::move(options), [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
  try {
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvelion-sim: cannot listen on 127.0.0.1:%u: %s\n", server.port(), e.what());
    return 1;
  }
  int sig = 0;
  sigwait(&stopSignals, &sig);
  std::printf("stopping on %s\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
  server.stop();
  return 0;
}
