#include "tTrendMinutes.h"

#include <algorithm>

namespace {
constexpr int32_t kSlotIds = 65536;  // device ids are 16 bits on the wire
}

// The slot table of a site: the main site's is a member of its own, the few others are found by a
// short walk. Tables are made when a site is first folded.
std::vector<uint32_t>* tTrendMinutes::slotsOf(uint32_t site, bool make) {
  if (site == 0) return &fslots;
  for (auto& [n, slots] : fsiteSlots)
    if (n == site) return &slots;
  return make ? &fsiteSlots.emplace_back(site, std::vector<uint32_t>{}).second : nullptr;
}

const std::vector<uint32_t>* tTrendMinutes::slotsOf(uint32_t site) const {
  return const_cast<tTrendMinutes*>(this)->slotsOf(site, false);
}

uint32_t& tTrendMinutes::slotOf(uint32_t site, int32_t devid) {
  findexed = true;
  if (devid < 0 || devid >= kSlotIds) return fwide[wideKey(site, devid)];
  std::vector<uint32_t>& slots = *slotsOf(site, true);
  const auto at = static_cast<size_t>(devid);
  // Grown to the highest id seen: a site of a few thousand chassis keeps kilobytes, not 256 KiB.
  if (at >= slots.size())
    slots.resize(std::clamp<size_t>(std::max(at + 1, slots.size() * 2), 64, kSlotIds), 0);
  return slots[at];
}

const uint32_t* tTrendMinutes::findSlot(uint32_t site, int32_t devid) const {
  if (devid < 0 || devid >= kSlotIds) {
    auto it = fwide.find(wideKey(site, devid));
    return it == fwide.end() ? nullptr : &it->second;
  }
  const std::vector<uint32_t>* slots = slotsOf(site);
  const auto at = static_cast<size_t>(devid);
  return !slots || at >= slots->size() ? nullptr : &(*slots)[at];
}

uint32_t tTrendMinutes::startRecord(uint32_t site, int32_t devid, int64_t minute, uint32_t prev,
                                    uint8_t ports) {
  tRecord rec;
  rec.minute = minute;
  rec.devid = devid;
  rec.site = static_cast<uint16_t>(site);
  rec.first = static_cast<uint32_t>(fports.size());
  rec.prev = prev;
  rec.ports = ports;
  fports.resize(fports.size() + ports);
  frecords.push_back(rec);
  ++fcount;
  return static_cast<uint32_t>(frecords.size() - 1);
}

void tTrendMinutes::widen(tRecord& rec, uint8_t ports) {
  // A port type that grew (a chassis replaced under the same id): the ports move to the end of the
  // pool; the old place stays unused until the minute is handed over.
  const size_t first = fports.size();
  fports.resize(first + ports);
  std::copy_n(fports.begin() + rec.first, rec.ports, fports.begin() + static_cast<std::ptrdiff_t>(first));
  rec.first = static_cast<uint32_t>(first);
  rec.ports = ports;
}

void tTrendMinutes::fold(uint32_t site, int32_t devid, int ports, const MSG_EOC_CURRENT_VOLTAGE_t& r,
                         int64_t minute) {
  if (site > kMaxSites) return;
  const auto n = static_cast<uint8_t>(std::clamp(ports, 0, static_cast<int>(kPorts)));
  uint32_t& slot = slotOf(site, devid);  // stays valid: the slot tables and map do not move on a new record
  if (slot == 0)
    slot = startRecord(site, devid, minute, kNone, n) + 1;
  else if (frecords[slot - 1].minute < minute)
    slot = startRecord(site, devid, minute, slot - 1, n) + 1;  // the previous minute is complete
  tRecord& rec = frecords[slot - 1];
  if (n > rec.ports) widen(rec, n);
  tTrendAccumulator* acc = fports.data() + rec.first;
  for (size_t i = 0; i < n; ++i) acc[i].add(r.Port_Current[i], r.Port_Voltage[i]);
}

void tTrendMinutes::take(int64_t keepFrom, bool all, tTrendMinutes& out) {
  out.frecords.swap(frecords);
  out.fports.swap(fports);
  out.fcount = fcount;
  fcount = 0;
  // The next minute fills about as much again; reserved now, folding never copies the pool.
  frecords.reserve(out.frecords.size());
  fports.reserve(out.fports.size());
  auto carry = [&](uint32_t& slot) {
    if (slot == 0) return;
    tRecord& old = out.frecords[slot - 1];
    if (all || old.minute < keepFrom) {
      slot = 0;
      return;
    }
    const uint32_t i = startRecord(old.site, old.devid, old.minute, kNone, old.ports);
    std::copy_n(out.portsOf(old), old.ports, fports.begin() + frecords[i].first);
    old.gone = true;
    --out.fcount;
    slot = i + 1;
  };
  for (uint32_t& slot : fslots) carry(slot);
  for (auto& [site, slots] : fsiteSlots)
    for (uint32_t& slot : slots) carry(slot);
  for (auto it = fwide.begin(); it != fwide.end();) {
    carry(it->second);
    it = it->second == 0 ? fwide.erase(it) : std::next(it);
  }
}

void tTrendMinutes::append(const tTrendMinutes& other) {
  frecords.reserve(frecords.size() + other.fcount);
  fports.reserve(fports.size() + other.fports.size());
  copyFrom(other);
}

void tTrendMinutes::absorb(std::span<tTrendMinutes> others) {
  if (empty() && others.size() == 1) {
    *this = std::move(others.front());  // nothing copied
    others.front().clear();
    return;
  }
  size_t records = frecords.size();
  size_t ports = fports.size();
  for (const tTrendMinutes& other : others) {
    records += other.fcount;
    ports += other.fports.size();
  }
  // Reserved, not touched: the pages fill as the others give theirs back.
  frecords.reserve(records);
  fports.reserve(ports);
  for (tTrendMinutes& other : others) {
    copyFrom(other);
    other.clear();
  }
}

void tTrendMinutes::copyFrom(const tTrendMinutes& other) {
  for (const tRecord& rec : other.frecords) {
    if (rec.gone) continue;
    const uint32_t i = startRecord(rec.site, rec.devid, rec.minute, kNone, rec.ports);
    std::copy_n(other.portsOf(rec), rec.ports, fports.begin() + frecords[i].first);
  }
}

void tTrendMinutes::keepNewest(size_t limit) {
  if (fcount <= limit) return;
  size_t drop = fcount - limit;
  for (tRecord& rec : frecords) {
    if (drop == 0) break;
    if (rec.gone) continue;
    rec.gone = true;
    --fcount;
    --drop;
  }
  tTrendMinutes kept;
  kept.append(*this);  // packs what is left
  *this = std::move(kept);
}

void tTrendMinutes::clear() {
  *this = tTrendMinutes{};
}

bool tTrendMinutes::rowOf(size_t i, tTrendRow& row) const {
  const tRecord& rec = frecords[i];
  if (rec.gone) return false;
  row.devid = rec.devid;
  row.site = rec.site;
  row.t = rec.minute;
  row.ports.clear();
  const tTrendAccumulator* acc = portsOf(rec);
  for (uint8_t k = 0; k < rec.ports; ++k)
    if (!acc[k].empty()) row.ports.push_back(acc[k].bucket(static_cast<uint8_t>(k + 1)));
  return true;
}

void tTrendMinutes::heldOf(uint32_t site, int32_t devid, int port,
                           std::vector<std::pair<int64_t, tTrendBucket>>& out) const {
  if (port < 1 || port > static_cast<int>(kPorts) || site > kMaxSites) return;
  const auto k = static_cast<size_t>(port - 1);
  auto add = [&](const tRecord& rec) {
    if (rec.gone || rec.devid != devid || rec.site != site || k >= rec.ports || portsOf(rec)[k].empty())
      return;
    out.emplace_back(rec.minute, portsOf(rec)[k].bucket(static_cast<uint8_t>(port)));
  };
  if (!findexed) {
    for (const tRecord& rec : frecords) add(rec);
    return;
  }
  const uint32_t* slot = findSlot(site, devid);
  // prev + 1 wraps to 0 at kNone: the chain ends.
  for (uint32_t i = slot ? *slot : 0; i != 0; i = frecords[i - 1].prev + 1) add(frecords[i - 1]);
}

size_t tTrendMinutes::bytes() const {
  size_t siteSlots = fsiteSlots.capacity() * sizeof(fsiteSlots[0]);
  for (const auto& [site, slots] : fsiteSlots) siteSlots += slots.capacity() * sizeof(uint32_t);
  return frecords.capacity() * sizeof(tRecord) + fports.capacity() * sizeof(tTrendAccumulator) +
         fslots.capacity() * sizeof(uint32_t) + fwide.size() * 32 + siteSlots;
}
