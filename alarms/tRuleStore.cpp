#include "tRuleStore.h"

#include "tClientDb.h"

int32_t saveNewRule(tClientDb& db, tboxpowalarm& rule) {
  rule.id = db.rules().insert(rule);
  return rule.id;
}

void saveChangedRule(tClientDb& db, const tboxpowalarm& rule) {
  db.rules().update(rule);
}
