#include "tWalCheckpointer.h"

#include <chrono>

namespace {

constexpr auto kIdleCheckpoint = std::chrono::seconds(5);

}  // namespace

tWalCheckpointer::tWalCheckpointer(const std::string& path) : fdb(path) {
  fdb.exec("PRAGMA synchronous = NORMAL");
  fthread = std::thread([this] { run(); });
}

tWalCheckpointer::~tWalCheckpointer() {
  {
    std::lock_guard g(fmutex);
    fstop = true;
  }
  fwake.notify_one();
  fthread.join();
}

void tWalCheckpointer::poke() {
  {
    std::lock_guard g(fmutex);
    fpoked = true;
  }
  fwake.notify_one();
}

int64_t tWalCheckpointer::checkpoints() const {
  std::lock_guard g(fmutex);
  return fcount;
}

void tWalCheckpointer::run() {
  std::unique_lock lock(fmutex);
  while (!fstop) {
    // Without a poke the wait times out after five seconds, and that timeout is the idle retry.
    fwake.wait_for(lock, kIdleCheckpoint, [this] { return fpoked || fstop; });
    if (fstop) break;
    fpoked = false;
    lock.unlock();
    bool done = true;
    try {
      fdb.exec("PRAGMA wal_checkpoint(PASSIVE)");
    } catch (const tDbError&) {
      done = false;  // busy or unreadable now: the next poke or the idle round tries again
    }
    lock.lock();
    if (done) ++fcount;
  }
}
