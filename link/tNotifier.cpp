#include "tNotifier.h"

#include <algorithm>
#include <functional>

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
    if ((receivers & (1u << r)) && freceivers[r].sink) freceivers[r].sink->release();
  }
}

void tNotifier::setReceiver(tReceiver r, std::shared_ptr<tNotifySink> sink) {
  std::lock_guard lock(fmutex);
  auto& state = freceivers[static_cast<int>(r)];
  // A run on another thread may have left it something without a wake-up.
  if (state.sink && state.sink != sink) {
    state.sink->release();
    // What the old sink held is not waiting in the new one, and its consumer is not known to report.
    state.pending.clear();
    state.merging = false;
  }
  state.sink = std::move(sink);
}

bool tNotifier::hasReceiver(tReceiver r) const {
  std::lock_guard lock(fmutex);
  return freceivers[static_cast<int>(r)].sink != nullptr;
}

bool tNotifier::mergeable(uint16_t code) {
  return code == NTF_STATUS_CHANGED || code == NTF_CARD_PRESENT || code == NTF_POC_VALUES;
}

uint8_t tNotifier::tPending::bitOf(uint16_t code) {
  switch (code) {
    case NTF_STATUS_CHANGED:
      return 1;
    case NTF_CARD_PRESENT:
      return 2;
    case NTF_POC_VALUES:
      return 4;
    default:
      return 0;
  }
}

uint8_t* tNotifier::tPending::slotOf(const tKey& k, bool make) {
  if (k.lParam != 0 || bitOf(k.code) == 0) return nullptr;
  // Nothing waits at all: the table may start anew at this handle (handles only grow, so a registry
  // whose devices come and go over the years moves its table along). Only then, so a key never
  // waits in the set while the table would be asked for it.
  const bool outside = k.wParam < fbase || k.wParam - fbase >= kMaxSlots;
  if (make && fcount == 0 && fother.empty() && (outside || fslots.empty())) {
    // A quarter of the table lies below: the registry's devices posted first need not be its first.
    fbase = k.wParam - std::min<uint64_t>(k.wParam, kMaxSlots / 4);  // every slot is 0 already
  }
  if (k.wParam < fbase || k.wParam - fbase >= kMaxSlots) return nullptr;
  const auto i = static_cast<size_t>(k.wParam - fbase);
  if (i >= fslots.size()) {
    if (!make) return nullptr;
    fslots.resize(std::min(kMaxSlots, std::max(i + 1, fslots.size() + fslots.size() / 2)), 0);
  }
  return &fslots[i];
}

bool tNotifier::tPending::insert(const tKey& k) {
  uint8_t* slot = slotOf(k, true);
  if (slot == nullptr) return fother.insert(k).second;
  const uint8_t bit = bitOf(k.code);
  if (*slot & bit) return false;
  *slot = static_cast<uint8_t>(*slot | bit);
  ++fcount;
  return true;
}

void tNotifier::tPending::erase(const tKey& k) {
  uint8_t* slot = slotOf(k, false);
  if (slot == nullptr) {
    if (!fother.empty()) fother.erase(k);
    return;
  }
  const uint8_t bit = bitOf(k.code);
  if (!(*slot & bit)) return;
  *slot = static_cast<uint8_t>(*slot & ~bit);
  --fcount;
}

void tNotifier::tPending::clear() {
  std::fill(fslots.begin(), fslots.end(), uint8_t{0});
  fcount = 0;
  fother.clear();
}

size_t tNotifier::tKeyHash::operator()(const tKey& k) const noexcept {
  // Device handles are small sequential numbers; the code and lParam only separate a few kinds.
  return std::hash<uint64_t>{}(k.wParam * 0x9E3779B97F4A7C15ull ^ (uint64_t{k.code} << 32) ^ k.lParam);
}

void tNotifier::taken(tReceiver r, const tNotification& n) {
  std::lock_guard lock(fmutex);
  auto& state = freceivers[static_cast<int>(r)];
  state.merging = true;
  if (mergeable(n.code)) state.pending.erase({n.code, n.wParam, n.lParam});
}

void tNotifier::taken(tReceiver r, std::span<const tNotification> burst) {
  std::lock_guard lock(fmutex);
  auto& state = freceivers[static_cast<int>(r)];
  state.merging = true;
  for (const tNotification& n : burst)
    if (mergeable(n.code)) state.pending.erase({n.code, n.wParam, n.lParam});
}

size_t tNotifier::pendingMerged(tReceiver r) const {
  std::lock_guard lock(fmutex);
  return freceivers[static_cast<int>(r)].pending.size();
}

bool tNotifier::post(tReceiver r, uint16_t code, uint64_t wParam, uint64_t lParam) {
  // Delivering under the lock is what makes unregistering final: once setReceiver
  // returns, no thread is still inside the old sink.
  std::lock_guard lock(fmutex);
  auto& state = freceivers[static_cast<int>(r)];
  auto& sink = state.sink;
  if (!sink) return false;
  if (state.merging && mergeable(code) && !state.pending.insert({code, wParam, lParam})) return true;
  if (tlRun == this) {
    sink->deliverQuiet({code, wParam, lParam});
    tlTouched = static_cast<uint8_t>(tlTouched | (1u << static_cast<int>(r)));
  } else {
    sink->deliver({code, wParam, lParam});
  }
  return true;
}

void tNotifier::setBacklogBounds(tBacklogBounds bounds) {
  std::lock_guard lock(fmutex);
  fbounds = bounds;
  fheld = false;  // asked again against the new bounds
}

tNotifier::tBacklogBounds tNotifier::backlogBounds() const {
  std::lock_guard lock(fmutex);
  return fbounds;
}

size_t tNotifier::backlogLocked() const {
  size_t n = 0;
  for (const auto& state : freceivers)
    if (state.sink) n += state.sink->backlog();
  return n;
}

size_t tNotifier::backlog() const {
  std::lock_guard lock(fmutex);
  return backlogLocked();
}

bool tNotifier::heldBack() {
  std::lock_guard lock(fmutex);
  if (fbounds.high == 0) return false;
  const size_t n = backlogLocked();
  // Two marks rather than one: reading resumes with a good part of the backlog still to handle,
  // so the consumer never waits for the socket, and the link is not switched on and off per chunk.
  if (n >= fbounds.high)
    fheld = true;
  else if (n <= fbounds.low)
    fheld = false;
  return fheld;
}
