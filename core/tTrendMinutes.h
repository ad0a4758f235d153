#pragma once
// Device minutes of the readings history, flat: one small record per device and minute, each
// pointing into one pooled array of port accumulators that holds only the ports up to the device's
// highest port folded (a 4-port chassis keeps 4, not 16). The running minutes find a device's
// record through a slot table of its site indexed by its id (ids are 16 bits; any other id goes
// through a small side map), so folding allocates nothing per device. Sites are the recorder's
// numbers (0 the main site, at most kMaxSites others); each site folded gets a slot table of its own. No
// per-device heap objects: at 65,535 chassis of 9.5 ports on average a minute is about 20 MB, not a tree of
// small blocks.
//
// When a device's next minute starts, its previous record stays where it is (closed) and a new one
// is started; take() hands every closed minute over at once by swapping the arrays.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TrendBucket.h"
#include "WireRecords.h"
#include "tTrendAccumulator.h"

class tTrendMinutes {
 public:
  static constexpr size_t kPorts = 16;
  static constexpr uint32_t kMaxSites = 0xFFFF;

  // Folds ports 1..ports (0..16) of one reading block into the device's bucket of `minute`. A
  // reading stamped earlier than the device's running bucket (the clock was set back) still counts,
  // in that bucket.
  void fold(int32_t devid, int ports, const MSG_EOC_CURRENT_VOLTAGE_t& readings, int64_t minute) {
    fold(0, devid, ports, readings, minute);
  }
  // The same for a device of site `site` (0 the main site; at most kMaxSites, a larger one is not folded).
  void fold(uint32_t site, int32_t devid, int ports, const MSG_EOC_CURRENT_VOLTAGE_t& readings,
            int64_t minute);

  // Moves every minute into `out` (which must be empty) except each device's running minute when it
  // is `keepFrom` or later (and `all` is false); those stay here.
  void take(int64_t keepFrom, bool all, tTrendMinutes& out);
  // Appends copies of every minute of `other`.
  void append(const tTrendMinutes& other);
  // Moves every minute of each of `others` here (they are left empty), making room for all at once
  // and giving each one's memory back as soon as it is copied, so that the minutes of many sites
  // never sit in memory twice.
  void absorb(std::span<tTrendMinutes> others);
  // Drops the oldest minutes until at most `limit` remain.
  void keepNewest(size_t limit);
  // Forgets everything and gives the memory back.
  void clear();

  // Minutes held.
  size_t size() const { return fcount; }
  bool empty() const { return fcount == 0; }
  // Records, minutes moved away among them; rowOf() tells which hold a minute.
  size_t records() const { return frecords.size(); }
  // The row of record i (ports that had readings, ascending), reusing `row`'s memory. False when
  // the record's minute was moved away.
  bool rowOf(size_t i, tTrendRow& row) const;
  // Appends (minute, bucket) of one device port (1..16) for every minute held.
  void heldOf(int32_t devid, int port, std::vector<std::pair<int64_t, tTrendBucket>>& out) const {
    heldOf(0, devid, port, out);
  }
  void heldOf(uint32_t site, int32_t devid, int port,
              std::vector<std::pair<int64_t, tTrendBucket>>& out) const;
  // Bytes of the arrays (capacity), for the memory figures.
  size_t bytes() const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  struct tRecord {
    int64_t minute = 0;
    int32_t devid = 0;
    uint32_t first = 0;     // index of port 1 in fports
    uint32_t prev = kNone;  // the device's previous minute (closed), while indexed
    uint16_t site = 0;      // 0 the main site
    uint8_t ports = 0;      // ports held
    bool gone = false;      // moved away by take()
  };
  // The site and id of a device as one key of the side map.
  static int64_t wideKey(uint32_t site, int32_t devid) {
    return static_cast<int64_t>((uint64_t{site} << 32) | static_cast<uint32_t>(devid));
  }

  uint32_t& slotOf(uint32_t site, int32_t devid);
  const uint32_t* findSlot(uint32_t site, int32_t devid) const;
  std::vector<uint32_t>* slotsOf(uint32_t site, bool make);
  const std::vector<uint32_t>* slotsOf(uint32_t site) const;
  uint32_t startRecord(uint32_t site, int32_t devid, int64_t minute, uint32_t prev, uint8_t ports);
  void widen(tRecord& rec, uint8_t ports);
  void copyFrom(const tTrendMinutes& other);  // room made by the caller
  const tTrendAccumulator* portsOf(const tRecord& rec) const { return fports.data() + rec.first; }

  std::vector<tRecord> frecords;
  std::vector<tTrendAccumulator> fports;
  size_t fcount = 0;
  // The running record of each device (index + 1, 0 = none): ids 0..65535 by slot, others by map.
  std::vector<uint32_t> fslots;                                        // the main site's
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> fsiteSlots;  // the other sites', by site
  std::unordered_map<int64_t, uint32_t> fwide;                         // by wideKey()
  bool findexed = false;  // folded into (the running minutes): records are found through the slots
};
