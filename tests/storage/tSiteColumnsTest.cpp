// Sites in SysDb.dat: the nullable fsite column that older files gain on open, the rows that carry
// it, and the queries that choose by it. NULL is the main site.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SiteKey.h"
#include "tAuditTrail.h"
#include "tClientDb.h"
#include "tMaintenanceTable.h"
#include "tShelfStore.h"

namespace fs = std::filesystem;

namespace {

class SiteColumns : public ::testing::Test {
 protected:
  // mkdtemp creates the directory from the XXXXXX pattern; each test gets a file path in it that
  // does not exist yet.
  SiteColumns() {
    std::string tmpl = (fs::temp_directory_path() / "tarvelion-site-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  ~SiteColumns() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string path() const { return (dir / "SysDb.dat").string(); }
  static std::string seed() { return "$argon2id$seed"; }
  static std::vector<std::string> columnsOf(tClientDb& db, const std::string& table) {
    std::vector<std::string> out;
    for (tDbResult r = db.query("PRAGMA table_info(" + table + ")"); !r.eof(); r.next())
      out.push_back(r.fieldAsString("name"));
    return out;
  }
  fs::path dir;
};

// LOGrule as the program created it before sites: Id, devid and six columns for each of 16 ports.
std::string olderRuleTable() {
  // Builds Id, devid and six columns per port: port 1 gives curvlaue_1 to powpre_1, and 16 ports
  // give 96 columns plus 2.
  std::string sql = "CREATE TABLE LOGrule ([Id] INTEGER PRIMARY KEY,[devid] INTEGER,";
  for (int n = 1; n <= 16; ++n) {
    const std::string p = std::to_string(n);
    if (n > 1) sql += ",";
    sql += "[curvlaue_" + p + "] REAL,[curpre_" + p + "] INTEGER, [volvlaue_" + p + "] REAL,[volpre_" + p +
           "] INTEGER,[powvlaue_" + p + "] REAL,[powpre_" + p + "] INTEGER";
  }
  return sql + " );";
}

tboxpowalarm ruleOf(int32_t devid, double nominal) {
  tboxpowalarm rule;
  rule.devid = devid;
  // Only the first port gets a nominal value and 20, so tests can tell rules apart by devid and
  // fpowalarms[0].
  std::array<tpowalarm, 16> ports{};
  ports[0].alarm_power_Current_v = nominal;
  ports[0].alarm_power_Current = 20;
  rule.fpowalarms = ports;
  return rule;
}

tShelfRecord shelfOf(std::string address, std::string site) {
  tShelfRecord r;
  r.address = std::move(address);
  r.cause = 4;
  r.a = 1;
  r.k = 2;
  r.name = "Rack";
  r.condition = "no signal";
  r.user = "admin";
  r.reason = "works";
  r.at = 1000;
  r.site = std::move(site);
  return r;
}

// One table of SysDb.dat as an older program left it: its CREATE statement exactly as that
// program ran it, one row in the old columns, and how the new code writes and reads its rows.
struct tOlderTable {
  // One entry per table: its name, the old CREATE and row, a select over old columns, and lambdas
  // that open, write and read through the new code.
  std::string table;
  std::string create;
  std::string oldRow;      // INSERT of one row, old columns only
  std::string oldColumns;  // a reader that knows only the old columns
  std::function<void(tClientDb&)> open;
  std::function<void(tClientDb&, const std::string& site)> write;
  std::function<std::vector<std::string>(tClientDb&)> sites;  // every row's site, in Id order
};

std::vector<tOlderTable> olderTables() {
  return {
      {"SysLOG",
       "CREATE TABLE SysLOG ([Id] INTEGER PRIMARY KEY,[fip] VARCHAR (15),[faddr] INTEGER,[fport] INTEGER, "
       "[fevent] INTEGER, [flevel] INTEGER,[ftime] datetime );",
       "INSERT INTO SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values (1,'10.0.0.1',0,0,1,0,'2026-03-01 "
       "08:00:00')",
       "select Id,fip,faddr,fport,fevent,flevel,ftime from SysLOG order by Id", [](tClientDb&) {},
       [](tClientDb& db, const std::string& site) {
         // Each write adds one row whose site is the given text; an empty text is the main site.
         db.log().add({"10.0.0.2", 0, 0, 2, 0, tDateTime{2026, 3, 1, 9, 0, 0}, site});
       },
       [](tClientDb& db) {
         tsyslogs logs;
         tLogSites sites;
         // getlogbytime with tSiteFilter::all() fills sites in step with logs, one entry per row.
         db.log().getlogbytime("", logs, sites, tDateTime{2026, 1, 1}, tDateTime{2026, 12, 31},
                               tSiteFilter::all());
         return sites;
       }},
      {"SysAudit",
       "CREATE TABLE IF NOT EXISTS SysAudit ([Id] INTEGER PRIMARY KEY,[ftime] datetime,[fuser] VARCHAR (50),"
       "[faction] VARCHAR (40),[fobject] VARCHAR (100),[fdetails] TEXT);",
       "INSERT INTO SysAudit(Id,ftime,fuser,faction,fobject,fdetails) values (1,'2026-03-01 "
       "08:00:00','admin','Login','admin','')",
       "select Id,ftime,fuser,faction,fobject,fdetails from SysAudit order by Id",
       [](tClientDb& db) { tAuditTrail trail(db); },
       [](tClientDb& db, const std::string& site) {
         // The fixed clock keeps the row's time inside the read range; an empty site uses the
         // overload without a site argument.
         tAuditTrail trail(db, [] { return tDateTime{2026, 3, 1, 9, 0, 0}; });
         ASSERT_TRUE(site.empty() ? trail.write("admin", "Rule saved", "10.0.0.2")
                                  : trail.write(site, "admin", "Rule saved", "10.0.0.2", ""));
       },
       [](tClientDb& db) {
         std::vector<std::string> sites;
         for (const tAuditRow& r : tAuditTrail(db).read(tDateTime{2026, 1, 1}, tDateTime{2026, 12, 31}))
           sites.push_back(r.site);
         return sites;
       }},
      {"LOGrule", olderRuleTable(),
       "insert into LOGrule (Id, devid, curvlaue_1, curpre_1) values (1, 3, 500, 20)",
       "select Id, devid, curvlaue_1, curpre_1, powpre_16 from LOGrule order by Id", [](tClientDb&) {},
       [](tClientDb& db, const std::string& site) { db.rules().insert(ruleOf(4, 400), site); },
       [](tClientDb& db) {
         std::vector<std::string> sites;
         // siteOf reads the fsite column of the current row; the older row's NULL comes back as
         // "".
         for (tDbResult r = db.query("select fsite from LOGrule order by Id"); !r.eof(); r.next())
           sites.push_back(siteOf(r));
         return sites;
       }},
      {"AlarmShelf",
       "CREATE TABLE IF NOT EXISTS AlarmShelf ([Id] INTEGER PRIMARY KEY,[faddress] VARCHAR (50),"
       "[fcause] INTEGER,[fa] INTEGER,[fk] INTEGER,[fname] VARCHAR (50),[fcondition] TEXT,"
       "[fuser] VARCHAR (50),[freason] TEXT,[funtil] INTEGER,[fat] INTEGER,"
       "UNIQUE (faddress,fcause,fa,fk));",
       "INSERT INTO AlarmShelf(Id,faddress,fcause,fa,fk,fname,fcondition,fuser,freason,funtil,fat) values "
       "(1,'10.0.0.1',4,1,2,'Rack','no signal','admin','works',NULL,500)",
       "select Id,faddress,fcause,fa,fk,fname,fcondition,fuser,freason,funtil,fat from AlarmShelf order by "
       "Id",
       [](tClientDb& db) { tShelfStore store(db); },
       // The same address and cause as the older row: another site's condition, or the main
       // site's own row replaced.
       [](tClientDb& db, const std::string& site) {
         tShelfRecord r = shelfOf(site.empty() ? "10.0.0.9" : "10.0.0.1", site);
         ASSERT_TRUE(tShelfStore(db).save(std::vector{r}));
       },
       [](tClientDb& db) {
         std::vector<std::string> sites;
         for (const tShelfRecord& r : tShelfStore(db).all()) sites.push_back(r.site);
         return sites;
       }},
      {"MaintenanceWindow",
       "CREATE TABLE IF NOT EXISTS MaintenanceWindow ([Id] INTEGER PRIMARY KEY,[freason] TEXT,[fkind] "
       "INTEGER,[fstart] VARCHAR (16),[fminutes] INTEGER,[fweekdays] INTEGER,[fdevices] TEXT);",
       "INSERT INTO MaintenanceWindow(Id,freason,fkind,fstart,fminutes,fweekdays,fdevices) values "
       "(1,'works',0,'2026-03-01 22:00',60,0,'10.0.0.1')",
       "select Id,freason,fkind,fstart,fminutes,fweekdays,fdevices from MaintenanceWindow order by Id",
       [](tClientDb& db) { tMaintenanceTable table(db); },
       [](tClientDb& db, const std::string& site) {
         tMaintenanceRow row;
         row.reason = "fibre";
         row.start = "2026-03-02 22:00";
         row.minutes = 30;
         row.addresses = {"10.0.0.1"};
         row.site = site;
         tMaintenanceTable(db).insert(row);
       },
       [](tClientDb& db) {
         std::vector<std::string> sites;
         for (const tMaintenanceRow& r : tMaintenanceTable(db).all()) sites.push_back(r.site);
         return sites;
       }},
  };
}

TEST_F(SiteColumns, AnOlderFileGainsTheSiteColumnAndKeepsEverythingElse) {
  // Each table is checked alone, in a file that holds only that table as the older program made
  // it.
  for (const tOlderTable& c : olderTables()) {
    SCOPED_TRACE(c.table);
    // Removing the file lets each table start from a file with nothing else in it.
    fs::remove(path());
    size_t oldColumnCount = 0;
    {
      // A plain tSqliteDb opens the file without anything tClientDb does on open, so the table
      // stays in its old form.
      tSqliteDb old(path());  // as the older program left it
      old.exec(c.create);
      old.exec(c.oldRow);
      oldColumnCount = old.query("PRAGMA table_info(" + c.table + ")").count();
    }
    {
      // Before any migration, the reader that knows only the old columns finds the one row.
      tSqliteDb old(path());
      tDbResult r = old.query(c.oldColumns);
      ASSERT_EQ(r.count(), 1u);
    }
    tClientDb db(path(), seed);
    // For SysLOG and LOGrule open does nothing, so their column must come from opening tClientDb;
    // the other three come from building their classes.
    c.open(db);
    std::vector<std::string> columns = columnsOf(db, c.table);
    // Exactly one column is added, and it is added last.
    ASSERT_EQ(columns.size(), oldColumnCount + 1);
    EXPECT_EQ(columns.back(), "fsite");
    EXPECT_EQ(c.sites(db), std::vector<std::string>{""}) << "the older row is the main site's";

    c.write(db, "");
    c.write(db, "east");
    // Sites in Id order: the older row, the main-site write and the east write.
    EXPECT_EQ(c.sites(db), (std::vector<std::string>{"", "", "east"}));
    // A main-site write stores NULL, as the older row has, so a select for NULL finds both.
    EXPECT_EQ(db.query("select Id from " + c.table + " where fsite IS NULL").count(), 2u)
        << "the main site is stored as NULL, not as an empty text";
    EXPECT_EQ(db.query("select Id from " + c.table + " where fsite = 'east'").count(), 1u);

    // A program that knows only the old columns reads every row, the older one unchanged.
    tDbResult old = db.query(c.oldColumns);
    // All three rows are read through the old columns, and the first is the older row with Id 1.
    ASSERT_EQ(old.count(), 3u);
    EXPECT_EQ(old.fieldAsInteger("Id"), 1);

    // Opening again adds nothing.
    c.open(db);
    // A second open leaves the column count at old plus one.
    EXPECT_EQ(columnsOf(db, c.table).size(), oldColumnCount + 1);
  }
}

// On a newly created file each table must have exactly one fsite column.
TEST_F(SiteColumns, ANewFileHasTheSiteColumnInEveryTable) {
  tClientDb db(path(), seed);
  for (const tOlderTable& c : olderTables()) {
    c.open(db);
    const std::vector<std::string> columns = columnsOf(db, c.table);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "fsite"), 1) << c.table;
  }
}

TEST_F(SiteColumns, SiteKeysAreCheckedBeforeAnythingIsStored) {
  struct tCase {
    std::string key;
    bool valid;
  };
  // Keys of up to 32 characters from letters, digits, '_' and '-' are valid; longer keys, spaces,
  // '@', quotes, non-ASCII text and the exact word main are not.
  const tCase cases[] = {{"east", true},
                         {"Site_2-b", true},
                         {std::string(32, 'a'), true},
                         {std::string(33, 'a'), false},
                         {"main", false},
                         {"Main", true},  // only the exact word is the main site's name
                         {"", false},
                         {"a b", false},
                         {"a@b", false},
                         {"a'b", false},
                         {"é", false}};
  tClientDb db(path(), seed);
  tAuditTrail trail(db);
  for (const tCase& c : cases) {
    EXPECT_EQ(isSiteKey(c.key), c.valid) << c.key;
    if (c.key.empty()) continue;  // the main site: valid to store, not a key
    // The count taken before the add shows that a rejected add stores nothing.
    const int64_t rows = db.getcountbytable("SysLOG");
    if (c.valid) {
      EXPECT_NO_THROW(db.log().add({"x", 0, 0, 1, 0, tDateTime{2026, 3, 1}, c.key})) << c.key;
      EXPECT_EQ(db.getcountbytable("SysLOG"), rows + 1);
    } else {
      EXPECT_THROW(db.log().add({"x", 0, 0, 1, 0, tDateTime{2026, 3, 1}, c.key}), tDbError) << c.key;
      EXPECT_EQ(db.getcountbytable("SysLOG"), rows) << c.key;
      // The audit trail and the shelf store report a rejected key by returning false instead of
      // throwing.
      EXPECT_FALSE(trail.write(c.key, "admin", "Login", "admin", "")) << c.key;
      EXPECT_FALSE(tShelfStore(db).save(std::vector{shelfOf("10.0.0.1", c.key)})) << c.key;
    }
  }
}

TEST_F(SiteColumns, TheLogQueriesChooseAndReportTheSite) {
  tClientDb db(path(), seed);
  const tDateTime t{2026, 3, 1, 8, 0, 0};
  // The same chassis address and the same event at three sites, and one more main-site row.
  db.log().addRows(std::vector<tLogRow>{{"10.0.0.3", 5000000, 1, 22, 0, t, ""},
                                        {"10.0.0.3", 6000000, 1, 22, 0, t, "east"},
                                        {"10.0.0.3", 7000000, 1, 22, 0, t, "west"},
                                        {"10.0.0.4", 0, 0, 1, 0, t.addDays(1), ""}});
  struct tCase {
    const char* what;
    std::string fip;
    tSiteFilter filter;
    std::vector<int32_t> ids;
    std::vector<std::string> sites;
  };
  // Rows get Ids 1 to 4 in insertion order; only("") picks the same rows as main(), and a valid
  // key with no rows gives empty lists.
  const tCase cases[] = {
      {"all sites", "", tSiteFilter::all(), {1, 2, 3, 4}, {"", "east", "west", ""}},
      {"main", "", tSiteFilter::main(), {1, 4}, {"", ""}},
      {"one key", "", tSiteFilter::only("west"), {3}, {"west"}},
      {"main as the empty key", "", tSiteFilter::only(""), {1, 4}, {"", ""}},
      {"a key without rows", "", tSiteFilter::only("north"), {}, {}},
      {"one object, all sites", "10.0.0.3", tSiteFilter::all(), {1, 2, 3}, {"", "east", "west"}},
      {"one object of one site", "10.0.0.3", tSiteFilter::only("east"), {2}, {"east"}},
      {"one object of main", "10.0.0.4", tSiteFilter::main(), {4}, {""}},
  };
  for (const tCase& c : cases) {
    tsyslogs logs;
    // sites starts with one stale entry, so the expected lists show the call replaces the vector
    // instead of appending.
    tLogSites sites{"stale"};
    db.log().getlogbytime(c.fip, logs, sites, tDateTime{2026, 3, 1}, tDateTime{2026, 3, 3}, c.filter);
    std::vector<int32_t> ids;
    for (const tsyslog& l : logs) ids.push_back(l.fId);
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(sites, c.sites) << c.what;
  }
  // The query without a site keeps its rows: every site's.
  tsyslogs logs;
  // The overload without a filter or sites returns all four rows, across every site.
  db.getlogbytime("", logs, tDateTime{2026, 3, 1}, tDateTime{2026, 3, 3});
  EXPECT_EQ(logs.size(), 4u);
  tLogSites sites;
  // "no such" holds a space, which the key check rejects, so the query throws.
  EXPECT_THROW(db.log().getlogbytime("", logs, sites, tDateTime{2026, 3, 1}, tDateTime{2026, 3, 3},
                                     tSiteFilter::only("no such")),
               tDbError);

  // The period scan (reports) and a port's alarm rows (trend marks) choose the same way.
  std::vector<std::string> scanned;
  db.log().scanPeriod(
      "2026-03-01", "2026-03-03", [&](const tDbRow& r) { scanned.emplace_back(r.text(6)); },
      tSiteFilter::all());
  // Column 6 of each scanned row carries the site, in the same order as the log rows.
  EXPECT_EQ(scanned, (std::vector<std::string>{"", "east", "west", ""}));
  scanned.clear();
  db.log().scanPeriod(
      "2026-03-01", "2026-03-03", [&](const tDbRow& r) { scanned.emplace_back(r.text(0)); },
      tSiteFilter::only("east"));
  // Column 0 carries fip; only the east row is scanned.
  EXPECT_EQ(scanned, std::vector<std::string>{"10.0.0.3"});
  const auto faddrs = [&](const tSiteFilter& f) {
    std::vector<int64_t> out;
    for (const tPowerEventRow& r : db.log().powerEvents("10.0.0.3", 1, "2026-03-01", 22, 27, f))
      out.push_back(r.faddr);
    return out;
  };
  EXPECT_EQ(faddrs(tSiteFilter::all()), (std::vector<int64_t>{5000000, 6000000, 7000000}));
  EXPECT_EQ(faddrs(tSiteFilter::main()), std::vector<int64_t>{5000000});
  EXPECT_EQ(faddrs(tSiteFilter::only("west")), std::vector<int64_t>{7000000});
}

TEST_F(SiteColumns, RulesAreLoadedPerSiteThoughDeviceIdsOverlap) {
  {
    tSqliteDb old(path());
    old.exec(olderRuleTable());
    // The older row has no fsite column value, so after migration it counts as the main site's
    // rule.
    old.exec("insert into LOGrule (Id, devid, curvlaue_1) values (1, 3, 100)");  // an older main-site rule
  }
  tClientDb db(path(), seed);
  db.rules().insert(ruleOf(3, 200), "east");
  db.rules().insert(ruleOf(3, 300), "west");
  db.rules().insert(ruleOf(7, 400), "");
  // The overload without a site stores the rule as the main site's, the same as passing "".
  db.rules().insert(ruleOf(7, 500));  // the call every current caller makes: the main site
  const auto nominals = [&](const std::string* site) {
    std::vector<tboxpowalarm> rules;
    if (site)
      db.rules().load(*site, rules);
    else
      db.rules().load(rules);
    std::vector<std::pair<int32_t, double>> out;
    for (const tboxpowalarm& r : rules) out.emplace_back(r.devid, r.fpowalarms[0].alarm_power_Current_v);
    return out;
  };
  const std::string main, east = "east", west = "west", north = "north";
  // Rules for the main site load in Id order: the older row first, then the two devid 7 rules.
  const std::vector<std::pair<int32_t, double>> mainRules{{3, 100}, {7, 400}, {7, 500}};
  EXPECT_EQ(nominals(nullptr), mainRules);
  EXPECT_EQ(nominals(&main), mainRules);
  EXPECT_EQ(nominals(&east), (std::vector<std::pair<int32_t, double>>{{3, 200}}));
  EXPECT_EQ(nominals(&west), (std::vector<std::pair<int32_t, double>>{{3, 300}}));
  EXPECT_TRUE(nominals(&north).empty());
  std::vector<tboxpowalarm> viaDb;
  // initrules loads the same three main-site rules that load() without a site returns.
  db.initrules(viaDb);
  EXPECT_EQ(viaDb.size(), 3u) << "the start-up load is the main site's";

  // Rewriting a rule keeps its site.
  std::vector<tboxpowalarm> eastRules;
  db.rules().load("east", eastRules);
  tboxpowalarm changed = eastRules.at(0);
  changed.fpowalarms[0].alarm_power_Current_v = 250;
  // update writes the changed values but keeps the east site, so the main site's rules are
  // unchanged.
  db.rules().update(changed);
  EXPECT_EQ(nominals(&east), (std::vector<std::pair<int32_t, double>>{{3, 250}}));
  EXPECT_EQ(nominals(nullptr), mainRules);
  std::vector<tboxpowalarm> none;
  // "main" is not a valid key, so asking for it by name throws instead of returning the main site.
  EXPECT_THROW(db.rules().load("main", none), tDbError);
}

TEST_F(SiteColumns, ShelvesOfTheSameAddressAtTwoSitesStayApart) {
  tClientDb db(path(), seed);
  tShelfStore store(db);
  const tShelfRecord mainShelf = shelfOf("10.0.0.1", "");
  tShelfRecord eastShelf = shelfOf("10.0.0.1", "east");
  eastShelf.reason = "east works";
  ASSERT_TRUE(store.save(std::vector{mainShelf, eastShelf}));
  // Both shelves share address, cause, a and k; only the site keeps them as two rows.
  EXPECT_EQ(store.all(), (std::vector{mainShelf, eastShelf}));
  // An older program finds no chassis of its own under the other site's row.
  EXPECT_EQ(db.query("select faddress from AlarmShelf where fsite IS NULL").fieldAsString("faddress"),
            "10.0.0.1");
  // The east row's faddress holds something other than the plain address, so a query by address
  // alone finds only the main site's row.
  EXPECT_NE(db.query("select faddress from AlarmShelf where fsite = 'east'").fieldAsString("faddress"),
            "10.0.0.1");

  // Removing by record removes only the row of the record's site.
  ASSERT_TRUE(store.remove(std::vector{eastShelf}));
  EXPECT_EQ(store.all(), std::vector{mainShelf});
  ASSERT_TRUE(store.save(std::vector{eastShelf}));
  ASSERT_TRUE(store.remove(std::vector{mainShelf}));
  // Both shelves were set at 1000 with no end time, so with a limit of 3600 the east shelf is
  // still current at 1001.
  EXPECT_EQ(store.loadCurrent(1001, 3600), std::vector{eastShelf});
}

TEST_F(SiteColumns, MaintenanceWindowsAndAuditRowsKeepTheirSite) {
  tClientDb db(path(), seed);
  tMaintenanceTable table(db);
  tMaintenanceRow row;
  row.reason = "fibre";
  row.start = "2026-03-02 22:00";
  row.minutes = 30;
  row.addresses = {"10.0.0.1"};
  row.site = "east";
  row.id = table.insert(row);
  EXPECT_EQ(table.all(), std::vector{row});
  // Moving the row to the main site stores NULL in fsite, as the count that follows checks.
  row.site = "";
  ASSERT_TRUE(table.update(row));
  EXPECT_EQ(table.all(), std::vector{row});
  EXPECT_EQ(db.query("select Id from MaintenanceWindow where fsite IS NULL").count(), 1u);

  tAuditTrail trail(db, [] { return tDateTime{2026, 3, 1, 9, 0, 0}; });
  ASSERT_TRUE(trail.write("admin", "Login", "admin"));
  ASSERT_TRUE(trail.write("east", "admin", "Rule saved", "10.0.0.3", "new rule"));
  const auto sitesOf = [&](const tSiteFilter& f) {
    std::vector<std::string> out;
    // The read covers one day with no other condition ({}), and chooses rows by the given site
    // filter.
    for (const tAuditRow& r : trail.read(tDateTime{2026, 3, 1}, tDateTime{2026, 3, 1}, {}, f))
      out.push_back(r.action + "@" + r.site);
    return out;
  };
  EXPECT_EQ(sitesOf(tSiteFilter::all()), (std::vector<std::string>{"Login@", "Rule saved@east"}));
  EXPECT_EQ(sitesOf(tSiteFilter::main()), std::vector<std::string>{"Login@"});
  EXPECT_EQ(sitesOf(tSiteFilter::only("east")), std::vector<std::string>{"Rule saved@east"});
}

}  // namespace
