#include "tTrendSampler.h"

#include <array>

#include "Commands.h"
#include "WireRecords.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

int tTrendSampler::step(tobjBoxMen& registry, Clock::time_point now, std::chrono::seconds interval) {
  if (interval.count() <= 0) {
    fdue.clear();
    return 0;
  }
  const std::array<uint8_t, MSG_EOC_CURRENT_VOLTAGE_t::size> zeros{};
  std::unordered_map<uint64_t, Clock::time_point> next;
  int sent = 0;
  auto held = registry.lock();
  const int count = registry.count();
  next.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    tobjBox* box = registry.getobjboxbyid(i);
    if (!box || !box->inited() || box->powalarms()) continue;
    auto it = fdue.find(box->handle());
    Clock::time_point due = it != fdue.end() ? it->second : now + std::chrono::seconds(i % interval.count());
    if (due <= now) {
      box->sendcmd(CMD_POC_CURRENT_VOLTAGE, zeros);
      due = now + interval;
      ++sent;
    }
    next.emplace(box->handle(), due);
  }
  fdue = std::move(next);  // devices that went away are forgotten
  return sent;
}
