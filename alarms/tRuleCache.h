#pragma once
// The cache of power-alarm rules, one entry per LOGrule row plus those the
// editor appends. Every entry is allocated on its own, so a device's reference
// stays valid while other entries are appended or removed.
//
// Locking: the evaluation reads entries on the net worker under the registry
// lock (tobjBoxMen::lock()). Callers that append, remove, rebind or rewrite
// rules (editor, console) must hold that same lock around the change.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MemoryRecords.h"

class tClientDb;

class tRuleCache {
 public:
  // Fills the cache from LOGrule (ascending Id) and derives every port's limits; status bytes start at 0.
  // An empty table leaves the cache as it is. Call before any device is bound: earlier entries are replaced.
  void loadrules(tClientDb& db);
  // The same with the rules of one site ("" is the first site's, as loadrules).
  void loadrules(tClientDb& db, std::string_view site);
  // The device's rule: the last entry with this devid, or none. An index by devid answers it, so
  // binding every device of a large list is linear; an entry's devid is filled right after
  // insertrule, under the same lock hold.
  pboxpowalarms getrule(int32_t devid) const;
  // Appends a zero-filled entry and returns it; the caller fills devid, settings, limits and id.
  pboxpowalarms insertrule();
  // Deletes the LOGrule row, then the entry with that id. Id 0 belongs to no row and may be carried by
  // several unsaved entries of different devices: it deletes nothing. A failing statement leaves the
  // cache as it was.
  void deleterule(tClientDb& db, int32_t id);
  // Deletes this entry: its LOGrule row (none while its id is 0), then the entry itself, found by its
  // address so that no other device's entry is touched. A failing statement leaves the cache as it was.
  void deleterule(tClientDb& db, pboxpowalarms rule);

  size_t size() const { return fentries.size(); }
  tboxpowalarm& at(size_t i) {
    findex.reset();  // the caller may rewrite the entry's devid
    return *fentries.at(i);
  }
  const tboxpowalarm& at(size_t i) const { return *fentries.at(i); }

 private:
  // Position of the last entry per devid, built on demand. Entries whose devid was 0 when it was built
  // (appended, not filled yet) are kept aside and indexed once they carry one.
  struct tIndex {
    std::unordered_map<int32_t, size_t> last;
    std::vector<size_t> unfilled;
  };
  const tIndex& index() const;

  std::vector<std::unique_ptr<tboxpowalarm>> fentries;
  mutable std::optional<tIndex> findex;
};
