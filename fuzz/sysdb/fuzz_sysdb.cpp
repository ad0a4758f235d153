// Feeds arbitrary bytes as SysDb.dat: the database object opens the file as at start-up (adding
// what is missing), then everything the program reads from it is read: the settings row, the user
// accounts with the check of their stored passwords, the power-alarm rules into the rule cache
// with their limits, the largest ids and counts, a name lookup and the event log viewer's query.
// Values of the wrong type, NULLs, huge numbers and damaged pages all come this way. A failure
// the database layer reports (tDbError) is an answer; anything else that escapes is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "MemoryRecords.h"
#include "tClientDb.h"
#include "tPassword.h"
#include "tRuleCache.h"
#include "tScratchFile.h"

namespace {

// The administrator's hash for a file without SysUser, made once: hashing is not what is fuzzed.
const std::string& seedHash() {
  static const std::string hash = [] {
    setPasswordCostForTesting(true);
    return hashPassword("tulpe");
  }();
  return hash;
}

void readUsers(tClientDb& db) {
  tusers users;
  db.inituser(users);
  for (const tuser& u : users) {
    if (u.username.size() > 50) __builtin_trap();
    // What start-up decides for each stored password, without hashing or verifying: a stored hash
    // names its own cost, and that is not this target's to pay.
    if (classifyStoredPassword(u.password) == tStoredPassword::Hash) (void)passwordNeedsRehash(u.password);
    (void)db.isuserexist(u.username, u.id);
  }
}

void readRules(tClientDb& db) {
  tRuleCache cache;
  cache.loadrules(db);
  // Every loaded rule is found again by its device, and the last one of a device wins.
  for (size_t i = 0; i < cache.size(); ++i) {
    const int32_t devid = cache.at(i).devid;
    const pboxpowalarms found = cache.getrule(devid);
    if (found == nullptr || found->devid != devid) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tScratchFile scratch;
  const std::string& hash = seedHash();
  const std::string path = scratch.write("SysDb.dat", std::span(data, size)).string();
  try {
    tClientDb db(path, [&hash] { return hash; });
    tsysrun sys;
    db.initsys(sys);
    readUsers(db);
    readRules(db);
    for (const char* table : {"SysTb", "SysDEV", "SysUser", "SysLOG", "LOGrule"}) {
      (void)db.getmaxidbytable(table);
      (void)db.getcountbytable(table);
    }
    tsyslogs logs;
    db.getlogbytime("", logs, tDateTime{1900, 1, 1}, tDateTime{9999, 12, 31, 23, 59, 59});
    db.getlogbytime("admin", logs, tDateTime{2020, 1, 1}, tDateTime{2030, 1, 1});
  } catch (const tDbError&) {
  }
  return 0;
}
