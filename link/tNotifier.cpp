#include "tNotifier.h"

namespace {
// The notifier whose run this thread is in (none: null), and the receivers posted to during it.
thread_local tNotifier* tlRun = nullptr;
thread_local uint8_t tlTouched = 0;
}  // namespace

tNotifier::tRun::tRun(tNotifier& notifier) : fnotifier(notifier), fouter(tlRun == nullptr) {
  if (fouter) {
    tlRun = &notifier;
    tlTouched = 0;
  }
}

tNotifier::tRun::~tRun() {
  if (!fouter) return;
  const uint8_t touched = tlTouched;
  tlRun = nullptr;
  tlTouched = 0;
  if (touched) fnotifier.release(touched);
}

void tNotifier::release(uint8_t receivers) {
  std::lock_guard lock(fmutex);
  for (int r = 0; r < 2; ++r) {
    // A sink registered during the run was given only ordinary deliveries; releasing it is harmless.
    if ((receivers & (1u << r)) && fsinks[r]) fsinks[r]->release();
  }
}

void tNotifier::setReceiver(tReceiver r, std::shared_ptr<tNotifySink> sink) {
  std::lock_guard lock(fmutex);
  auto& slot = fsinks[static_cast<int>(r)];
  // A run on another thread may have left it something without a wake-up.
  if (slot && slot != sink) slot->release();
  slot = std::move(sink);
}

bool tNotifier::hasReceiver(tReceiver r) const {
  std::lock_guard lock(fmutex);
  return fsinks[static_cast<int>(r)] != nullptr;
}

bool tNotifier::post(tReceiver r, uint16_t code, uint64_t wParam, uint64_t lParam) {
  // Delivering under the lock is what makes unregistering final: once setReceiver
  // returns, no thread is still inside the old sink.
  std::lock_guard lock(fmutex);
  auto& sink = fsinks[static_cast<int>(r)];
  if (!sink) return false;
  if (tlRun == this) {
    sink->deliverQuiet({code, wParam, lParam});
    tlTouched = static_cast<uint8_t>(tlTouched | (1u << static_cast<int>(r)));
  } else {
    sink->deliver({code, wParam, lParam});
  }
  return true;
}
