/*
 * Keeps power-alarm rules as separately allocated entries and answers per-device lookups through a
 * lazily built index from devid to the last position. Any change that moves or rebinds entries
 * drops the index. Entries appended while it exists are registered under devid 0 and moved to
 * their real devid on the next lookup.
 */
#include "tRuleCache.h"

#include <algorithm>
#include <array>
#include <utility>

#include "PowerUnits.h"
#include "tClientDb.h"

void tRuleCache::loadrules(tClientDb& db) {
  loadrules(db, {});
}

void tRuleCache::loadrules(tClientDb& db, std::string_view site) {
  std::vector<tboxpowalarm> rows;
  if (site.empty())
    db.initrules(rows);
  else
    db.rules().load(site, rows);
  if (rows.empty()) return;
  fentries.clear();
  findex.reset();
  fentries.reserve(rows.size());
  for (tboxpowalarm& row : rows) {
    auto entry = std::make_unique<tboxpowalarm>(std::move(row));
    // Status bytes restart at 0, so every port starts in band and its first out-of-band reading
    // raises.
    entry->alarmstatus_C = {};
    entry->alarmstatus_V = {};
    entry->alarmstatus_P = {};
    // Derived through a full array, so the limits are held for the ports the settings hold.
    entry->fpowalarmsx = deriveLimits(std::array<tpowalarm, 16>(std::as_const(entry->fpowalarms)));
    fentries.push_back(std::move(entry));
  }
}

const tRuleCache::tIndex& tRuleCache::index() const {
  if (!findex) {
    findex.emplace();
    findex->last.reserve(fentries.size());
    for (size_t i = 0; i < fentries.size(); ++i) {
      findex->last[fentries[i]->devid] = i;
      if (fentries[i]->devid == 0) findex->unfilled.push_back(i);
    }
    return *findex;
  }
  auto& unfilled = findex->unfilled;
  for (auto it = unfilled.begin(); it != unfilled.end();) {
    const int32_t devid = fentries[*it]->devid;
    if (devid == 0) {
      ++it;
      continue;
    }
    auto [slot, added] = findex->last.try_emplace(devid, *it);
    // A later position wins, so with entries 2 and 5 both given devid 7, the index holds 5.
    if (!added) slot->second = std::max(slot->second, *it);
    it = unfilled.erase(it);
  }
  return *findex;
}

pboxpowalarms tRuleCache::getrule(int32_t devid) const {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const tIndex& idx = index();
    const auto it = idx.last.find(devid);
    if (it == idx.last.end()) return nullptr;
    tboxpowalarm* entry = fentries[it->second].get();
    // A stale index can point at an entry whose devid was rewritten; the second pass rebuilds the
    // index from scratch.
    if (entry->devid == devid) return entry;
    findex.reset();  // an entry's devid was rewritten: index again
  }
  return nullptr;
}

pboxpowalarms tRuleCache::insertrule() {
  pboxpowalarms entry = fentries.emplace_back(std::make_unique<tboxpowalarm>()).get();
  if (findex) {
    findex->last[0] = fentries.size() - 1;
    findex->unfilled.push_back(fentries.size() - 1);
  }
  return entry;
}

void tRuleCache::deleterule(tClientDb& db, int32_t id) {
  if (id == 0) return;
  auto it = std::find_if(fentries.begin(), fentries.end(), [id](const auto& e) { return e->id == id; });
  if (it == fentries.end()) {
    // No cached entry has this id, so only the row is removed.
    db.rules().remove(id);
    return;
  }
  deleterule(db, it->get());
}

void tRuleCache::deleterule(tClientDb& db, pboxpowalarms rule) {
  auto it = std::find_if(fentries.begin(), fentries.end(), [rule](const auto& e) { return e.get() == rule; });
  if (it == fentries.end()) return;
  if (rule->id != 0) db.rules().remove(rule->id);
  fentries.erase(it);
  // Erasing shifts every later position, so the index is dropped.
  findex.reset();
}
