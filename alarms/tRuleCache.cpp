#include "tRuleCache.h"

#include <algorithm>

#include "PowerUnits.h"
#include "tClientDb.h"

void tRuleCache::loadrules(tClientDb& db) {
  std::vector<tboxpowalarm> rows;
  db.initrules(rows);
  if (rows.empty()) return;
  fentries.clear();
  fentries.reserve(rows.size());
  for (tboxpowalarm& row : rows) {
    auto entry = std::make_unique<tboxpowalarm>(row);
    entry->alarmstatus_C = {};
    entry->alarmstatus_V = {};
    entry->alarmstatus_P = {};
    for (size_t i = 0; i < entry->fpowalarms.size(); ++i)
      deriveLimits(entry->fpowalarms[i], entry->fpowalarmsx[i]);
    fentries.push_back(std::move(entry));
  }
}

pboxpowalarms tRuleCache::getrule(int32_t devid) const {
  for (auto it = fentries.rbegin(); it != fentries.rend(); ++it) {
    if ((*it)->devid == devid) return it->get();
  }
  return nullptr;
}

pboxpowalarms tRuleCache::insertrule() {
  return fentries.emplace_back(std::make_unique<tboxpowalarm>()).get();
}

void tRuleCache::deleterule(tClientDb& db, int32_t id) {
  if (id == 0) return;
  auto it = std::find_if(fentries.begin(), fentries.end(), [id](const auto& e) { return e->id == id; });
  if (it == fentries.end()) {
    db.execsql("delete from LOGrule where id=?1", {int64_t{id}});
    return;
  }
  deleterule(db, it->get());
}

void tRuleCache::deleterule(tClientDb& db, pboxpowalarms rule) {
  auto it = std::find_if(fentries.begin(), fentries.end(), [rule](const auto& e) { return e.get() == rule; });
  if (it == fentries.end()) return;
  if (rule->id != 0) db.execsql("delete from LOGrule where id=?1", {int64_t{rule->id}});
  fentries.erase(it);
}
