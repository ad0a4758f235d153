/*
 * Writes rules through the database's rule table: an insert whose returned id is stored on the
 * rule, or an update.
 */
#include "tRuleStore.h"

#include "tClientDb.h"

int32_t saveNewRule(tClientDb& db, tboxpowalarm& rule, std::string_view site) {
  rule.id = site.empty() ? db.rules().insert(rule) : db.rules().insert(rule, site);
  return rule.id;
}

void saveChangedRule(tClientDb& db, const tboxpowalarm& rule) {
  db.rules().update(rule);
}
