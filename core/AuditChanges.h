#pragma once
// What an administration dialog changed, worded for the audit trail. The
// dialogs change accounts and settings in place; comparing a copy taken before
// with the state after tells what to record. Never a password or its hash:
// a changed password is recorded as "password changed".
#include <string>
#include <vector>

#include "MemoryRecords.h"
#include "tSiteConfig.h"

struct tAuditChange {
  const char* action;  // "User added", "User changed", "User deleted"
  std::string object;  // the account name
  std::string details;
  bool operator==(const tAuditChange& o) const {
    return std::string(action) == o.action && object == o.object && details == o.details;
  }
};

// One change per account added, changed or deleted (accounts are matched by id), in id order.
std::vector<tAuditChange> userChanges(const tusers& before, const tusers& after);
// "portnum 8088 -> 9000; offtime 3 -> 5" for the local parameters that differ; empty when none does.
std::string localParamChanges(const tsysrun& before, const tsysrun& after);
// One change per site deleted or changed, in the order of `before`, then one per site added, in the
// order of `after`; sites are matched by key. The object is the key.
std::vector<tAuditChange> siteChanges(const std::vector<tSiteEntry>& before,
                                      const std::vector<tSiteEntry>& after);
// "Administrator", "Operator", "Monitor", or the number for any other group.
std::string groupText(int32_t group);
