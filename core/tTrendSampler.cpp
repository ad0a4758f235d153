#include "tTrendSampler.h"

#include <algorithm>
#include <array>

#include "Commands.h"
#include "WireRecords.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

int tTrendSampler::step(tobjBoxMen& registry, Clock::time_point now, std::chrono::seconds interval) {
  if (interval.count() <= 0) {
    fdue = {};
    return 0;
  }
  const std::array<uint8_t, MSG_EOC_CURRENT_VOLTAGE_t::size> zeros{};
  int sent = 0;
  auto held = registry.lock();
  const TIOClient::tBatch batch(registry.link());  // the step's queries leave together
  const size_t count = static_cast<size_t>(registry.count());
  // Set at the first device whose entry is not at its index: from there on the entries are rebuilt
  // into `next`, the old ones (from `old`) taken over by handle.
  std::vector<tDue> next;
  bool moved = false;
  size_t old = 0;
  for (size_t i = 0; i < count; ++i) {
    tobjBox* box = registry.getobjboxbyid(static_cast<int>(i));
    const uint64_t handle = box->handle();
    tDue* due = nullptr;
    if (!moved && i < fdue.size() && fdue[i].handle == handle) {
      due = &fdue[i];
    } else {
      if (!moved) {
        moved = true;
        next.reserve(count);
        next.assign(fdue.begin(), fdue.begin() + static_cast<std::ptrdiff_t>(std::min(i, fdue.size())));
        old = i;
      }
      while (old < fdue.size() && fdue[old].handle < handle) ++old;
      next.push_back(old < fdue.size() && fdue[old].handle == handle ? fdue[old] : tDue{handle, {}, false});
      due = &next.back();
    }
    if (!box->inited() || box->powalarms()) {
      due->held = false;
      continue;
    }
    if (!due->held) {
      due->at = now + std::chrono::seconds(static_cast<int64_t>(i) % interval.count());
      due->held = true;
    }
    if (due->at <= now) {
      box->sendcmd(CMD_POC_CURRENT_VOLTAGE, zeros);
      due->at = now + interval;
      ++sent;
    }
  }
  if (moved)
    fdue = std::move(next);
  else if (fdue.size() > count)
    fdue.resize(count);  // the last devices went
  return sent;
}
