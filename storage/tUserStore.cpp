#include "tUserStore.h"

#include <utility>

#include "FixedText.h"
#include "tClientDb.h"
#include "tSqlite.h"

void tUserStore::createTable(tSqliteDb& db, const std::string& adminPasswordHash) {
  db.exec(
      "CREATE TABLE SysUser ([Id] INTEGER PRIMARY KEY,[usergroup] INTEGER,[username] VARCHAR (50),[password] "
      "VARCHAR "
      "(50));");
  db.exec("INSERT INTO SysUser(Id,username,usergroup,password) values (0,'admin',0,?1)", {adminPasswordHash});
}

namespace {

// A stored group too large for the record (a damaged or hand-edited file) gets the fewest rights:
// narrowing it to 32 bits could otherwise turn it into 0, the administrators. A foreign group that
// fits is kept as it is, and shown as its number.
int32_t groupOf(int64_t stored) {
  constexpr int64_t kMonitor = 2;
  return std::in_range<int32_t>(stored) ? static_cast<int32_t>(stored) : static_cast<int32_t>(kMonitor);
}

}  // namespace

void tUserStore::load(tusers& users) {
  tDbResult r = fdb.query("select * FROM SysUser order by id ");
  if (r.count() == 0) return;
  users.assign(r.count(), tuser{});
  for (tuser& u : users) {
    u.id = static_cast<int32_t>(r.fieldAsInteger("Id"));
    u.usergroup = groupOf(r.fieldAsInteger("usergroup"));
    u.username = cutToBytes(r.fieldAsString("username"), 50);
    // A hash string is longer than 50 bytes and is kept whole; legacy clear text is
    // kept whole too so that it can be hashed exactly as the user typed it.
    u.password = r.fieldAsString("password");
    r.next();
  }
}

bool tUserStore::exists(std::string_view name, int32_t id) {
  if (id == -1) return fdb.query("select Id FROM SysUser where username=?1", {std::string(name)}).count() > 0;
  return fdb.query("select Id FROM SysUser where username=?1 and Id<>?2", {std::string(name), int64_t{id}})
             .count() > 0;
}

int32_t tUserStore::insert(int32_t usergroup, const std::string& username, const std::string& passwordHash) {
  return fdb.insertWithNextId("SysUser",
                              "INSERT INTO SysUser(Id,usergroup,username,password) values (?1,?2,?3,?4)",
                              {int64_t{usergroup}, username, passwordHash});
}

void tUserStore::update(int32_t id, int32_t usergroup, const std::string& username,
                        const std::string& passwordHash) {
  fdb.execsql("update SysUser set usergroup=?1,username=?2,password=?3 where Id= ?4",
              {int64_t{usergroup}, username, passwordHash, int64_t{id}});
}

void tUserStore::setPassword(int32_t id, const std::string& passwordHash) {
  fdb.execsql("update SysUser set password=?1 where Id=?2", {passwordHash, int64_t{id}});
}

void tUserStore::remove(int32_t id) {
  fdb.execsql("delete from SysUser where ID=?1", {int64_t{id}});
}
