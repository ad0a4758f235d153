#pragma once
// Writing a device's rule to LOGrule: a new row, or the settings of an existing one.
// Every value is bound; the percentages are written as the operator typed them
// (a fraction stays a fraction). Callers hold the registry lock (see tRuleCache.h).
#include <cstdint>
#include <string_view>

#include "MemoryRecords.h"

class tClientDb;

// Inserts devid and the 96 settings, then sets rule.id to the largest LOGrule Id (the row just written)
// and returns it. The insert and the read of the Id run under the database lock.
int32_t saveNewRule(tClientDb& db, tboxpowalarm& rule, std::string_view site = {});
// Rewrites the 96 settings of the row rule.id.
void saveChangedRule(tClientDb& db, const tboxpowalarm& rule);
