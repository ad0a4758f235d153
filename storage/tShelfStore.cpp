/*
 * Stores shelved alarm conditions in AlarmShelf, one row per address, cause, a and k. Writes build
 * their key with keyOf, whose storedAddress appends "@site" for any site but the main one. Reads
 * go back through read, which gets the site from siteOf and strips that suffix with addressOf.
 * loadCurrent deletes expired rows before returning the rest through all.
 */
#include "tShelfStore.h"

#include <iostream>

#include "SiteKey.h"
#include "tClientDb.h"

namespace {

// One row per condition: shelving it again replaces the row.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS AlarmShelf ([Id] INTEGER PRIMARY KEY,[faddress] VARCHAR (50),"
    "[fcause] INTEGER,[fa] INTEGER,[fk] INTEGER,[fname] VARCHAR (50),[fcondition] TEXT,"
    "[fuser] VARCHAR (50),[freason] TEXT,[funtil] INTEGER,[fat] INTEGER,"
    "UNIQUE (faddress,fcause,fa,fk));";

// What faddress holds for a record of `site` (checked: a key never holds '@').
std::string storedAddress(const tShelfRecord& r) {
  if (r.site.empty()) return r.address;
  siteValue(r.site);  // throws for a key that is not valid
  return r.address + "@" + r.site;
}

// The bare address of a stored row: a row of a site holds "address@site".
std::string addressOf(const std::string& stored, const std::string& site) {
  // Example: stored "dev1@east" with site "east" has tail "@east" and gives "dev1"; a value
  // without that tail, or any value of the main site, comes back unchanged.
  const std::string tail = "@" + site;
  if (site.empty() || stored.size() < tail.size() ||
      stored.compare(stored.size() - tail.size(), tail.size(), tail) != 0)
    return stored;
  return stored.substr(0, stored.size() - tail.size());
}

// The four values follow the UNIQUE constraint and are bound as ?1 to ?4 by save and remove; the
// address carries its site suffix, so a key matches only rows of its own site.
std::vector<tDbValue> keyOf(const tShelfRecord& r) {
  return {storedAddress(r), int64_t{r.cause}, int64_t{r.a}, int64_t{r.k}};
}

std::vector<tShelfRecord> read(tDbResult r) {
  std::vector<tShelfRecord> out;
  out.reserve(r.count());
  for (; !r.eof(); r.next()) {
    tShelfRecord s;
    s.site = siteOf(r);
    s.address = addressOf(r.fieldAsString("faddress"), s.site);
    s.cause = static_cast<int>(r.fieldAsInteger("fcause"));
    s.a = static_cast<int>(r.fieldAsInteger("fa"));
    s.k = static_cast<int>(r.fieldAsInteger("fk"));
    s.name = r.fieldAsString("fname");
    s.condition = r.fieldAsString("fcondition");
    s.user = r.fieldAsString("fuser");
    s.reason = r.fieldAsString("freason");
    // A NULL funtil is a one-shot shelf and leaves until empty.
    if (!r.fieldIsNull("funtil")) s.until = r.fieldAsInteger("funtil");
    s.at = r.fieldAsInteger("fat");
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

tShelfStore::tShelfStore(tClientDb& db) : fdb(db) {
  fdb.execsql(kCreate);
  fdb.addSiteColumn("AlarmShelf");
}

std::vector<tShelfRecord> tShelfStore::loadCurrent(int64_t now, int64_t longest) {
  try {
    // Example: with now 1000 and longest 300, a timed row with funtil 1000 goes, a one-shot row
    // made at 700 goes (700 + 300 <= 1000), and one made at 701 stays.
    fdb.execsql(
        "DELETE FROM AlarmShelf WHERE (funtil IS NOT NULL AND funtil <= ?1) OR "
        "(funtil IS NULL AND fat + ?2 <= ?1)",
        {now, longest});
    return all();
  } catch (const tDbError& e) {
    std::cerr << "Shelved alarms not read: " << e.what() << '\n';
    return {};
  }
}

std::vector<tShelfRecord> tShelfStore::all() const {
  return read(fdb.query("SELECT * FROM AlarmShelf ORDER BY fat, Id"));
}

bool tShelfStore::save(std::span<const tShelfRecord> records) {
  if (records.empty()) return true;
  try {
    fdb.inTransaction([&] {
      for (const tShelfRecord& r : records) {
        std::vector<tDbValue> values = keyOf(r);
        values.insert(values.end(),
                      {r.name, r.condition, r.user, r.reason,
                       r.until ? tDbValue(*r.until) : tDbValue(std::monostate{}), r.at, siteValue(r.site)});
        // INSERT OR REPLACE on the four-value key makes shelving a condition again overwrite its
        // row instead of adding a second one.
        fdb.execsql(
            "INSERT OR REPLACE INTO AlarmShelf(faddress,fcause,fa,fk,fname,fcondition,fuser,freason,funtil,"
            "fat,fsite) values (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
            values);
      }
    });
    return true;
  } catch (const tDbError& e) {
    std::cerr << "Shelved alarms not stored: " << e.what() << '\n';
    return false;
  }
}

bool tShelfStore::remove(std::span<const tShelfRecord> conditions) {
  if (conditions.empty()) return true;
  try {
    fdb.inTransaction([&] {
      for (const tShelfRecord& r : conditions)
        fdb.execsql("DELETE FROM AlarmShelf WHERE faddress=?1 AND fcause=?2 AND fa=?3 AND fk=?4", keyOf(r));
    });
    return true;
  } catch (const tDbError& e) {
    std::cerr << "Shelved alarms not removed: " << e.what() << '\n';
    return false;
  }
}
