// The wall display without a browser: the JSON text (escaping), the messages and
// the diff of successive states (applied the way the page applies them), several
// sites whose chassis ids overlap, the token check, the paths and views, and the
// HTTP side: methods, security headers, the token, the viewer limit, a viewer
// that does not read, and a viewer of a further site's chassis.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "JsonText.h"
#include "WallJson.h"
#include "tMetricsServer.h"
#include "tWallStream.h"
#include "tWallWeb.h"

namespace {

using namespace std::chrono_literals;

// Parses one message as a JSON object. A parse error fails the current test and names the
// offending text, but the function still returns Qt's object, which is empty after a failed parse,
// so callers keep running without crashing.
QJsonObject parse(const std::string& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  return doc.object();
}

// ------------------------------------------------------------------ JSON text

TEST(WallJsonText, EscapesWhatMustNotReachAPageAsIs) {
  // Each case pairs the raw bytes given to pageJsonString with the exact JSON text expected and
  // the UTF-8 a parser decodes from it. The decoded text differs from the input only where invalid
  // UTF-8 became U+FFFD.
  struct Case {
    std::string in;
    std::string json;     // exact text
    std::string decoded;  // what a JSON parser makes of it (UTF-8)
  };
  const Case cases[] = {
      {"plain", "\"plain\"", "plain"},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"<img src=x onerror=alert(1)>", "\"\\u003cimg src=x onerror=alert(1)\\u003e\"",
       "<img src=x onerror=alert(1)>"},
      {"</script>&", "\"\\u003c/script\\u003e\\u0026\"", "</script>&"},
      {std::string("\x01\x1f\x7f\n\r\t", 6), "\"\\u0001\\u001f\\u007f\\n\\r\\t\"",
       std::string("\x01\x1f\x7f\n\r\t", 6)},
      {std::string("a\0b", 3), "\"a\\u0000b\"", std::string("a\0b", 3)},
      {"Grüße 中文 😀", "\"Grüße 中文 😀\"", "Grüße 中文 😀"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", "\"line\\u2028sep\\u2029\"", "line\xE2\x80\xA8sep\xE2\x80\xA9"},
      // Not UTF-8: a GBK name, a lone continuation byte, overlong and surrogate forms, a cut sequence,
      // beyond U+10FFFF. Each bad byte becomes one U+FFFD and the rest survives.
      {"\xD6\xD0", "\"\\ufffd\\ufffd\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\x80z", "\"a\\ufffdz\"", "a\xEF\xBF\xBDz"},
      {"\xC0\x80", "\"\\ufffd\\ufffd\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"x\xE2\x82", "\"x\\ufffd\\ufffd\"", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xFF", "\"\\ufffd\"", "\xEF\xBF\xBD"},
  };
  // Each case is checked three ways: its exact text, a round trip through Qt's parser, and the
  // absence of raw markup or line-end characters.
  for (const Case& c : cases) {
    const std::string json = pageJsonString(c.in);
    EXPECT_EQ(json, c.json) << c.in;
    // The string is wrapped in an object because the parse helper reads the top level as an
    // object.
    const QJsonObject o = parse("{\"v\":" + json + "}");
    EXPECT_EQ(o["v"].toString().toStdString(), c.decoded) << c.in;
    // Nothing a browser could take for markup or a line end is left raw.
    EXPECT_EQ(json.find_first_of("<>&\n\r"), std::string::npos) << c.in;
  }
}

// Runs are [start, length] pairs of consecutive ascending ids. {1,2,3,7,9,10} gives [1,3], [7,1]
// and [9,2]. A descending step such as 5 then 4 starts a new run. INT_MAX followed by INT_MIN also
// stays two runs, so the check for the next id must not wrap around.
TEST(WallJsonText, IdsTravelAsRuns) {
  EXPECT_EQ(wallIdRuns({}), "[]");
  EXPECT_EQ(wallIdRuns({1, 2, 3, 7, 9, 10}), "[[1,3],[7,1],[9,2]]");
  EXPECT_EQ(wallIdRuns({5, 4}), "[[5,1],[4,1]]");
  EXPECT_EQ(wallIdRuns({2147483647, -2147483647 - 1}), "[[2147483647,1],[-2147483648,1]]");
}

// ------------------------------------------------------------------ messages and diffs

tWallAlarm alarm(uint64_t id, std::string state, std::string chassis = "EOC16-01") {
  // sinceMs is offset by the id so that every row has its own start time. The device, address and
  // condition are fixed, so rows differ only in id, state, chassis and whatever the caller sets
  // afterwards.
  tWallAlarm a;
  a.id = id;
  a.device = 1;
  a.chassis = std::move(chassis);
  a.address = "192.168.1.1";
  a.condition = "Device Offline";
  a.sinceMs = 1700000000000 + static_cast<int64_t>(id);
  a.state = std::move(state);
  return a;
}

// One site's part: n chassis 1..n on line, two alarm rows, chassis 3 open.
tWallSite siteOf(std::string key, int n, std::string name = {}) {
  // Builds a consistent site: the ids, cells and online count all agree with n, so a diff test
  // that changes one of them sees only that change.
  tWallSite s;
  s.key = std::move(key);
  s.name = std::move(name);
  s.monitoring = true;
  s.linkUp = true;
  s.server = "127.0.0.1";
  // Ids run 1..n, which wallIdRuns sends as the single run [[1,n]].
  for (int i = 0; i < n; ++i) {
    s.ids.push_back(i + 1);
    s.cells.push_back(wallcell::kOnline);
  }
  s.counts.online = n;
  // The acknowledged row with id 2 comes first. WallMessage checks that the rows keep this order
  // on the alarms page.
  s.alarms = {alarm(2, "acknowledged"), alarm(1, "unacknowledged")};
  s.alarmTotal = 2;
  // Chassis 3 is the only chassis with detail. A chassis page for 3 therefore gets data, and a
  // page for any other id, such as 99, gets null.
  tWallChassis c;
  c.id = 3;
  c.name = "EOC4-03";
  c.state = wallcell::kOnline;
  c.lamps = {{"C-LINK", true, true}, {"POC 1", true, true}};
  c.ports = 4;
  // There is one current and one voltage reading for each of the four ports. The message turns
  // each pair into a [current, voltage] entry of "ports".
  c.current = {1000, 2000, 3000, 4000};
  c.voltage = {8000, 8500, 9000, 9500};
  s.chassis.emplace(3, c);
  return s;
}

// A single site "main" at version 1. Tests copy this state and bump the copy to version 2 to make
// the state that follows it.
tWallState fleet(int n) {
  tWallState s;
  s.version = 1;
  s.nowMs = 1700000000000;
  s.sites.push_back(siteOf("main", n));
  return s;
}

// Two sites with the same chassis ids (1..n) and the same alarm ids, told apart by names.
tWallState twoSites(int n) {
  // North reuses main's chassis ids 1..n and alarm ids 1 and 2. Only its name, server, port,
  // chassis 3 name and alarm chassis text differ, so any mix-up between the two sites shows in
  // those fields.
  tWallState s = fleet(n);
  tWallSite north = siteOf("north", n, "North Hub");
  north.server = "127.0.0.2";
  north.port = 9000;
  north.chassis[3].name = "north-03";
  for (tWallAlarm& a : north.alarms) a.chassis = "north-" + a.chassis;
  s.sites.push_back(north);
  return s;
}

// What the page keeps, updated from messages the way app.js does it.
struct tPageModel {
  // summary keeps every key outside the six cell and row keys, so each summary field is replaced
  // on its own while cells and rows follow their own update rules. The defaulted == lets a page
  // built from diffs be compared with one built from a single full message.
  struct Site {
    QJsonObject summary;
    QJsonArray ids;
    std::string cells;
    std::map<qint64, QJsonObject> rows;
    bool operator==(const Site&) const = default;
  };
  // chassis starts Undefined, so a model that never received "chassis" differs from one that
  // received null.
  QJsonArray order;
  std::map<QString, Site> sites;
  QJsonValue chassis = QJsonValue::Undefined;

  // The steps run in a fixed order: "full" resets everything, "order" prunes sites, each site part
  // merges, and "chassis" is applied last. The same message applied to a fresh model or to an
  // older one must end in the same place.
  void apply(const std::string& message) {
    const QJsonObject m = parse(message);
    if (m["full"].toBool()) {
      order = {};
      sites.clear();
      chassis = QJsonValue::Undefined;
    }
    // Sites left out of the new order are removed. Without this, a diff that drops a site would
    // leave a stale entry behind, and comparing with a fresh model would fail.
    if (m.contains("order")) {
      order = m["order"].toArray();
      std::erase_if(sites, [&](const auto& kv) { return !order.contains(kv.first); });
    }
    for (const QJsonValue& part : m["sites"].toArray()) {
      // operator[] creates the site the first time it is mentioned, so a diff that introduces a
      // site merges into an empty Site.
      Site& site = sites[part["key"].toString()];
      const QJsonObject o = part.toObject();
      for (auto it = o.begin(); it != o.end(); ++it)
        if (!QStringList{"ids", "cells", "cellChanges", "rows", "rowsSet", "rowsDrop"}.contains(it.key()))
          site.summary[it.key()] = it.value();
      if (o.contains("ids")) site.ids = o["ids"].toArray();
      if (o.contains("cells")) site.cells = o["cells"].toString().toStdString();
      // A cellChanges entry is an [index, character] pair. string::at throws when the index is
      // beyond the current cells, or when the character string is empty, so a malformed diff fails
      // the test instead of corrupting memory.
      for (const QJsonValue& c : o["cellChanges"].toArray())
        site.cells.at(static_cast<size_t>(c[0].toInt())) = c[1].toString().toStdString().at(0);
      // A "rows" list replaces all rows and is applied before "rowsSet", which inserts or replaces
      // rows by id. "rowsDrop" then removes rows by id.
      if (o.contains("rows")) site.rows.clear();
      for (const char* k : {"rows", "rowsSet"})
        for (const QJsonValue& a : o[k].toArray()) site.rows[a["id"].toInteger()] = a.toObject();
      for (const QJsonValue& id : o["rowsDrop"].toArray()) site.rows.erase(id.toInteger());
    }
    // A present "chassis" value replaces the old one even when it is null, which is how a chassis
    // page learns that its chassis is gone.
    if (m.contains("chassis")) chassis = m["chassis"];
  }
  // at() throws when the key is absent, so asking for a site the messages never named fails
  // loudly.
  const Site& site(const char* key) const { return sites.at(key); }
  bool operator==(const tPageModel&) const = default;
};

// The one site's object of a message.
QJsonObject firstSite(const QJsonObject& m) {
  // Only sites[0] is read. With two sites this is the first part in the message, which need not be
  // the first site in the order.
  return m["sites"][0].toObject();
}

// A default view is the overview. The three views below show which parts each page receives: the
// overview gets cells and ids, the alarms page gets rows and the count, and the chassis page gets
// the chassis object.
TEST(WallMessage, FullStateCarriesThePagePartOnly) {
  const tWallState s = fleet(5);
  const QJsonObject overview = parse(wallMessage(nullptr, s, {}));
  EXPECT_TRUE(overview["full"].toBool());
  EXPECT_EQ(QJsonDocument(overview["order"].toArray()).toJson(QJsonDocument::Compact), "[\"main\"]");
  const QJsonObject site = firstSite(overview);
  EXPECT_EQ(site["key"].toString(), "main");
  EXPECT_EQ(site["online"].toInt(), 5);
  EXPECT_EQ(site["cells"].toString(), "ooooo");
  EXPECT_EQ(QJsonDocument(site["ids"].toArray()).toJson(QJsonDocument::Compact), "[[1,5]]");
  EXPECT_FALSE(site.contains("rows"));
  EXPECT_FALSE(overview.contains("chassis"));

  // The alarms page still receives the site summary, so "alarms" carries the count even though
  // cells are left out.
  const QJsonObject alarms = firstSite(parse(wallMessage(nullptr, s, {tWallView::Page::Alarms, 0, {}})));
  ASSERT_EQ(alarms["rows"].toArray().size(), 2);
  EXPECT_EQ(alarms["rows"][0]["state"].toString(), "acknowledged");
  EXPECT_EQ(alarms["alarms"].toInt(), 2);  // the count of the summary
  EXPECT_FALSE(alarms.contains("cells"));

  const QJsonObject chassis = parse(wallMessage(nullptr, s, {tWallView::Page::Chassis, 3, "main"}));
  EXPECT_FALSE(firstSite(chassis).contains("cells"));
  EXPECT_EQ(chassis["chassis"]["name"].toString(), "EOC4-03");
  EXPECT_EQ(chassis["chassis"]["lamps"].toArray().size(), 2);
  ASSERT_EQ(chassis["chassis"]["ports"].toArray().size(), 4);
  EXPECT_DOUBLE_EQ(chassis["chassis"]["ports"][0][0].toDouble(), 122.1);  // 1000 counts of 122.07 uA
  EXPECT_DOUBLE_EQ(chassis["chassis"]["ports"][0][1].toDouble(), 46.68);  // 8000 counts of 5.835 mV
  // Id 99 has no detail at main, and chassis 3 asked for at the absent site "north" is not taken
  // from main. Both give a null chassis rather than no key.
  EXPECT_TRUE(parse(wallMessage(nullptr, s, {tWallView::Page::Chassis, 99, "main"}))["chassis"].isNull());
  EXPECT_TRUE(parse(wallMessage(nullptr, s, {tWallView::Page::Chassis, 3, "north"}))["chassis"].isNull());
}

TEST(WallMessage, LargestFleetFullStateStaysSmall) {
  // 65535 chassis, all online: cells take one character each and ids collapse to the single run
  // [[1,65535]], so the full message stays below 70000 bytes.
  const tWallState s = fleet(65535);
  const std::string full = wallMessage(nullptr, s, {});
  EXPECT_LT(full.size(), 70000u);
  EXPECT_EQ(firstSite(parse(full))["cells"].toString().size(), 65535);
}

// Each change, sent as a diff after the state before it, leaves the page as a full state would.
TEST(WallMessage, DiffBringsThePageToTheNewState) {
  using Change = void (*)(tWallState&);
  // key names the field the diff must carry, either at top level or in the site part. One lost
  // cell out of 40 travels as cellChanges, while all 40 changing sends the whole cells string
  // instead.
  const struct {
    const char* what;
    Change change;
    const char* key;  // the part the diff must carry
  } cases[] = {
      {"one chassis lost", [](tWallState& s) { s.sites[0].cells[2] = wallcell::kLost; }, "cellChanges"},
      {"most chassis change",
       [](tWallState& s) { s.sites[0].cells.assign(s.sites[0].cells.size(), wallcell::kUnknown); }, "cells"},
      {"a chassis added",
       [](tWallState& s) { s.sites[0].ids.push_back(40), s.sites[0].cells.push_back(wallcell::kLost); },
       "ids"},
      {"counts", [](tWallState& s) { s.sites[0].counts.lost = 1; }, "online"},
      {"link down", [](tWallState& s) { s.sites[0].linkUp = false, s.sites[0].linkSinceMs = 5; }, "link"},
      {"alarm raised",
       [](tWallState& s) { s.sites[0].alarms.insert(s.sites[0].alarms.begin(), alarm(3, "unacknowledged")); },
       "rowsSet"},
      {"alarm acknowledged",
       [](tWallState& s) { s.sites[0].alarms[1].state = "acknowledged", s.sites[0].alarms[1].ackBy = "op"; },
       "rowsSet"},
      {"alarm cleared", [](tWallState& s) { s.sites[0].alarms.pop_back(); }, "rowsDrop"},
      {"chassis renamed", [](tWallState& s) { s.sites[0].chassis[3].name = "</script>"; }, "chassis"},
      {"lamp off", [](tWallState& s) { s.sites[0].chassis[3].lamps[1].healthy = false; }, "chassis"},
      {"reading", [](tWallState& s) { s.sites[0].chassis[3].current[0] = 1; }, "chassis"},
      {"chassis gone", [](tWallState& s) { s.sites[0].chassis.clear(); }, "chassis"},
      {"site renamed", [](tWallState& s) { s.sites[0].name = "Head end"; }, "name"},
      {"server moved", [](tWallState& s) { s.sites[0].port = 8089; }, "port"},
  };
  // The views are the overview, the alarms page, and chassis 3 of main.
  const tWallView views[] = {{}, {tWallView::Page::Alarms, 0, {}}, {tWallView::Page::Chassis, 3, "main"}};
  // Each case starts from a fresh pair of states. For every view, a page built from the full
  // "before" message plus the diff must equal a page built from the full "now" message.
  for (const auto& c : cases) {
    const tWallState before = fleet(40);
    tWallState now = before;
    now.version = 2;
    c.change(now);
    bool carried = false;
    for (const tWallView& v : views) {
      tPageModel page;
      page.apply(wallMessage(nullptr, before, v));
      const std::string diff = wallMessage(&before, now, v);
      // An empty diff means this view shows nothing of the change, so the page is left as it was
      // and must still match the fresh page.
      if (!diff.empty()) {
        EXPECT_FALSE(parse(diff)["full"].toBool());
        // carried must become true on at least one view, which proves the change travels in the
        // expected form and not only through some other field.
        carried = carried || parse(diff).contains(c.key) || firstSite(parse(diff)).contains(c.key);
        page.apply(diff);
      }
      tPageModel fresh;
      fresh.apply(wallMessage(nullptr, now, v));
      EXPECT_TRUE(page == fresh) << c.what << " on page " << int(v.page);
    }
    EXPECT_TRUE(carried) << c.what;
  }
}

// Only the version and the clock move, and every view gets an empty string: the time alone is not
// a change to send.
TEST(WallMessage, NothingChangedIsNoMessageAndOtherPagesAreNotTold) {
  const tWallState before = fleet(10);
  tWallState now = before;
  now.version = 2;
  now.nowMs += 1000;
  for (const tWallView& v : {tWallView{}, tWallView{tWallView::Page::Alarms, 0, {}},
                             tWallView{tWallView::Page::Chassis, 3, "main"}})
    EXPECT_EQ(wallMessage(&before, now, v), "");
  // A port reading appears only in the chassis detail, so the overview and alarms diffs stay empty
  // and only the chassis view gets a message.
  now.sites[0].chassis[3].current[1] = 7;  // only the chassis page shows it
  EXPECT_EQ(wallMessage(&before, now, {}), "");
  EXPECT_EQ(wallMessage(&before, now, {tWallView::Page::Alarms, 0, {}}), "");
  EXPECT_NE(wallMessage(&before, now, {tWallView::Page::Chassis, 3, "main"}), "");
}

// Two sites both have chassis 3 and alarm row 1: each message names the site of every part, and a
// chassis page shows the chassis of its own site only.
TEST(WallSites, OverlappingIdsStayWithTheirSite) {
  // Both sites have chassis 3 and alarm rows 1 and 2. The checks below show that each part is
  // filed under its own site key.
  const tWallState s = twoSites(4);
  tPageModel overview;
  overview.apply(wallMessage(nullptr, s, {}));
  EXPECT_EQ(QJsonDocument(overview.order).toJson(QJsonDocument::Compact), "[\"main\",\"north\"]");
  EXPECT_EQ(overview.site("north").summary["name"].toString(), "North Hub");
  EXPECT_EQ(overview.site("north").summary["server"].toString(), "127.0.0.2");
  EXPECT_EQ(overview.site("north").summary["port"].toInt(), 9000);
  EXPECT_EQ(overview.site("main").summary["server"].toString(), "127.0.0.1");
  EXPECT_EQ(overview.site("main").cells, "oooo");
  EXPECT_EQ(overview.site("north").cells, "oooo");

  tPageModel alarms;
  alarms.apply(wallMessage(nullptr, s, {tWallView::Page::Alarms, 0, {}}));
  // Row id 1 exists at both sites, and each keeps its own chassis text because rows are kept per
  // site.
  EXPECT_EQ(alarms.site("main").rows.at(1)["chassis"].toString(), "EOC16-01");
  EXPECT_EQ(alarms.site("north").rows.at(1)["chassis"].toString(), "north-EOC16-01");

  const struct {
    const char* site;
    QJsonValue name;
  } pages[] = {{"main", "EOC4-03"}, {"north", "north-03"}, {"south", QJsonValue::Null}};
  // "south" does not exist, so its chassis page gets null rather than another site's chassis 3.
  for (const auto& p : pages) {
    const QJsonObject m = parse(wallMessage(nullptr, s, {tWallView::Page::Chassis, 3, p.site}));
    EXPECT_EQ(m["chassis"].isNull() ? QJsonValue(QJsonValue::Null) : m["chassis"]["name"], p.name) << p.site;
  }

  // The same change at either site reaches that site's part alone.
  for (size_t at : {size_t{0}, size_t{1}}) {
    // The same three changes are made at one site only. Each diff must name exactly that site and
    // leave out "order", because the list of sites did not change.
    tWallState now = s;
    now.version = 2;
    now.sites[at].cells[2] = wallcell::kLost;
    now.sites[at].alarms.pop_back();
    now.sites[at].chassis[3].name = "renamed";
    for (const tWallView& v : {tWallView{}, tWallView{tWallView::Page::Alarms, 0, {}}}) {
      const QJsonObject diff = parse(wallMessage(&s, now, v));
      ASSERT_EQ(diff["sites"].toArray().size(), 1) << at;
      EXPECT_EQ(diff["sites"][0]["key"].toString(), QString::fromStdString(s.sites[at].key));
      EXPECT_FALSE(diff.contains("order"));
    }
    const std::string key = s.sites[at].key;
    const std::string other = s.sites[1 - at].key;
    // Only the changed site's own chassis page receives a "chassis" value.
    EXPECT_TRUE(parse(wallMessage(&s, now, {tWallView::Page::Chassis, 3, key})).contains("chassis"));
    // Nothing the other site's chassis page shows changed (its summaries neither): no message at all.
    EXPECT_EQ(wallMessage(&s, now, {tWallView::Page::Chassis, 3, other}), "");
  }
}

// Sites that come, go or change places: after each diff the page holds what a full state would give.
TEST(WallSites, DiffFollowsTheListOfSites) {
  using Change = void (*)(tWallState&);
  // Every case changes the site list or a whole site. The page model's pruning by "order" and its
  // replacement of rows and ids must reproduce a fresh page exactly.
  const struct {
    const char* what;
    Change change;
  } cases[] = {
      {"a site added", [](tWallState& s) { s.sites.push_back(siteOf("south", 2, "South")); }},
      {"a site gone", [](tWallState& s) { s.sites.pop_back(); }},
      {"the first site alone left", [](tWallState& s) { s.sites.erase(s.sites.begin() + 1); }},
      {"sites swapped", [](tWallState& s) { std::swap(s.sites[0], s.sites[1]); }},
      {"a site restarted with other chassis and rows",
       [](tWallState& s) {
         // A restart with 6 chassis instead of 20 changes the length of ids and cells, and it
         // changes the first row's condition under the same alarm id.
         s.sites[1] = siteOf("north", 6, "North Hub");
         s.sites[1].alarms[0].condition = "Server Offline";
       }},
      {"one site's link down",
       [](tWallState& s) {
         s.sites[1].linkUp = false;
         s.sites[1].cells.assign(s.sites[1].cells.size(), wallcell::kUnknown);
       }},
  };
  // The chassis page looks at north, the second site, so removing, moving or replacing that site
  // must reach its chassis value.
  const tWallView views[] = {{}, {tWallView::Page::Alarms, 0, {}}, {tWallView::Page::Chassis, 3, "north"}};
  for (const auto& c : cases) {
    const tWallState before = twoSites(20);
    tWallState now = before;
    now.version = 2;
    c.change(now);
    for (const tWallView& v : views) {
      tPageModel page;
      page.apply(wallMessage(nullptr, before, v));
      const std::string diff = wallMessage(&before, now, v);
      // Each of these changes shows on every view, so an empty diff here would mean a lost update.
      ASSERT_FALSE(diff.empty()) << c.what;
      page.apply(diff);
      tPageModel fresh;
      fresh.apply(wallMessage(nullptr, now, v));
      EXPECT_TRUE(page == fresh) << c.what << " on page " << int(v.page);
    }
  }
}

// The rows as the console's page lists them: newest first, suppressed ones folded under their cause
// and counted there, states by the same precedence as the alarm counts.
TEST(WallState, AlarmRowsFromTheActiveAlarms) {
  // The clock lambda captures now by reference, so advancing now moves the time that the active
  // alarms record.
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  tActiveAlarms active([&] { return now; });
  // Device 7 is raised at 1700000000 s, and device 8 five seconds later.
  active.setConditions(7, tAlarmCause::DeviceLost, {"<b>x</b>", "10.0.0.7"},
                       {{{7, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  now += std::chrono::seconds(5);
  active.setConditions(8, tAlarmCause::DeviceLost, {"EOC8-08", "10.0.0.8"},
                       {{{8, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  // Alarm id 2 is device 8's row, the second one raised. It is acknowledged by "op" with a
  // comment.
  active.acknowledge({2}, "op", "truck on site");
  tWallSite s;
  // Rows are listed newest first, so device 8 comes before device 7 even though device 7 has the
  // lower id.
  s.collectAlarms(active, nullptr);
  ASSERT_EQ(s.alarms.size(), 2u);
  EXPECT_EQ(s.alarms[0].chassis, "EOC8-08");  // newest first
  EXPECT_EQ(s.alarms[0].state, "acknowledged");
  EXPECT_EQ(s.alarms[0].ackBy, "op");
  EXPECT_EQ(s.alarms[0].comment, "truck on site");
  EXPECT_EQ(s.alarms[1].chassis, "<b>x</b>");
  EXPECT_EQ(s.alarms[1].state, "unacknowledged");
  // Device 7's start time, 1700000000 s, is given in milliseconds.
  EXPECT_EQ(s.alarms[1].sinceMs, 1700000000000);
  EXPECT_EQ(s.linkAlarmSinceMs, 0);

  now += std::chrono::seconds(5);
  // The server link goes down 10 s after the start, which gives linkAlarmSinceMs 1700000010000.
  active.setServerLink(true, {"", "127.0.0.1"}, "Server Offline");
  s.collectAlarms(active, nullptr);
  // The link row is the only one shown. Its suppressed count of 2 and alarmTotal of 3 still count
  // both hidden chassis rows, and those two are counted in the Suppressed state.
  ASSERT_EQ(s.alarms.size(), 1u);  // the chassis rows hide under the link's
  EXPECT_EQ(s.alarms[0].condition, "Server Offline");
  EXPECT_EQ(s.alarms[0].device, 0);
  EXPECT_EQ(s.alarms[0].suppressed, 2u);
  EXPECT_EQ(s.alarmTotal, 3u);
  EXPECT_EQ(s.alarmStates[static_cast<size_t>(tAlarmState::Suppressed)], 2u);
  EXPECT_EQ(s.linkAlarmSinceMs, 1700000010000);
}

// ------------------------------------------------------------------ token, paths, views

TEST(WallWeb, TokenMatchesOnlyExactly) {
  // A given token is rejected if it is a prefix, an extension, a single changed or case-changed
  // character, or a copy with an embedded or trailing NUL. An empty expected token matches only an
  // empty given one.
  const struct {
    std::string expected, given;
    bool match;
  } cases[] = {
      {"s3cret", "s3cret", true},
      {"s3cret", "s3cres", false},
      {"s3cret", "s3cre", false},
      {"s3cret", "s3crett", false},
      {"s3cret", "", false},
      {"s3cret", "S3CRET", false},
      {"", "", true},
      {"", "x", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
      {"abc", std::string("abc\0", 4), false},
  };
  // Both values are passed as std::string, so embedded NULs take part in the comparison.
  for (const auto& c : cases) EXPECT_EQ(tWallWeb::tokenMatches(c.expected, c.given), c.match) << c.given;
}

TEST(WallWeb, PathsAndViews) {
  using P = tWallView::Page;
  // A site key is accepted up to 32 characters of letters, digits, '-' and '_'; 33 characters is
  // rejected. Percent escapes, "..", an empty segment, a missing or non-numeric id, a negative id
  // and one too large for a chassis id are all rejected, as is a trailing slash on /alarms.
  const struct {
    const char* path;
    std::optional<tWallView> page;
  } pages[] = {
      {"/", tWallView{}},
      {"/alarms", tWallView{P::Alarms, 0, {}}},
      {"/chassis/main/3", tWallView{P::Chassis, 3, "main"}},
      {"/chassis/main/65535", tWallView{P::Chassis, 65535, "main"}},
      {"/chassis/north-2_B/3", tWallView{P::Chassis, 3, "north-2_B"}},
      {"/chassis/abcdefghijklmnopqrstuvwxyz012345/3",
       tWallView{P::Chassis, 3, "abcdefghijklmnopqrstuvwxyz012345"}},
      {"/chassis/abcdefghijklmnopqrstuvwxyz0123456/3", std::nullopt},  // longer than a key may be
      {"/chassis//3", std::nullopt},
      {"/chassis/no%20such/3", std::nullopt},
      {"/chassis/../3", std::nullopt},
      {"/chassis/main/", std::nullopt},
      {"/chassis/main/3x", std::nullopt},
      {"/chassis/main/-1", std::nullopt},
      {"/chassis/main/99999999999", std::nullopt},
      {"/alarms/", std::nullopt},
  };
  for (const auto& c : pages) EXPECT_EQ(tWallWeb::pageOf(c.path), c.page) << c.path;
  // Other parameters such as token are ignored. A chassis view without a site means "main", while
  // an empty or invalid site, a missing id and an unknown view give nullopt.
  const struct {
    const char* query;
    std::optional<tWallView> view;
  } views[] = {
      {"", tWallView{}},
      {"view=alarms&token=x", tWallView{P::Alarms, 0, {}}},
      {"view=chassis&site=main&id=7", tWallView{P::Chassis, 7, "main"}},
      {"view=chassis&id=7", tWallView{P::Chassis, 7, "main"}},
      {"view=chassis&site=north&id=7", tWallView{P::Chassis, 7, "north"}},
      {"view=chassis&site=no%20such&id=7", std::nullopt},
      {"view=chassis&site=&id=7", std::nullopt},
      {"view=chassis", std::nullopt},
      {"view=settings", std::nullopt},
  };
  for (const auto& c : views) EXPECT_EQ(tWallWeb::viewOf(c.query), c.view) << c.query;
  // Values are percent-decoded with '+' read as a space, and the incomplete escape "%2" at the end
  // is kept as it is. The name must match whole, and a name without '=' yields an empty string
  // rather than nullopt.
  EXPECT_EQ(tWallWeb::queryValue("a=1&token=%3Cx%3E+y%2", "token"), "<x> y%2");
  EXPECT_EQ(tWallWeb::queryValue("tokenx=1", "token"), std::nullopt);
  EXPECT_EQ(tWallWeb::queryValue("token", "token"), "");
}

// Only exact paths are claimed, so /eventsx, /index.html and /metrics stay with the metrics
// server.
TEST(WallWeb, OnlyItsOwnPathsAreTakenFromTheMetricsServer) {
  for (const char* p : {"/", "/alarms", "/chassis/main/1", "/app.js", "/app.css", "/events"})
    EXPECT_TRUE(tWallWeb::owns(p)) << p;
  for (const char* p : {"/metrics", "/favicon.ico", "/index.html", "/eventsx", ""})
    EXPECT_FALSE(tWallWeb::owns(p)) << p;
}

// ------------------------------------------------------------------ over HTTP

int connectTo(uint16_t port) {
  // Makes a blocking connect to loopback. A failure is recorded as a test failure, but the
  // descriptor is returned anyway.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Reads until the text holds `until` (or the peer closes, or `ms` pass).
std::string readUntil(int fd, std::string_view until, int ms = 5000) {
  // With an empty until, it reads until the peer closes or ms pass. The 50 ms poll keeps the
  // deadline checked while no data arrives.
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && (until.empty() || got.find(until) == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed and a negative value means an error; either one ends the read.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// One request on a connection of its own; the whole answer up to the close.
std::string ask(uint16_t port, const std::string& request) {
  // Relies on the server closing the connection after its answer. get() asks for that with
  // "Connection: close", and without it this waits the full 5 s.
  const int fd = connectTo(port);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string r = readUntil(fd, {});
  ::close(fd);
  return r;
}

std::string get(const std::string& target, const std::string& headers = {}) {
  // The caller's headers must each end in CRLF. The final CRLF ends the header block.
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n";
}

class WallServer : public ::testing::Test {
 protected:
  // The gap of 100 ms and the stall time are the timings the stream tests depend on. Listening on
  // port 0 lets the system pick a free port, which the test reads back.
  void start(std::string token, int clients = 64, std::chrono::milliseconds stall = 15000ms) {
    tWallWeb::Options o;
    o.token = std::move(token);
    o.limits.clients = clients;
    o.limits.gap = 100ms;
    o.limits.stall = stall;
    o.limits.maxQueued = size_t{1} << 20;
    web = std::make_shared<tWallWeb>(o);
    // The metrics snapshot is empty, since only the display paths and the plain /metrics status
    // are checked here.
    server = std::make_unique<tMetricsServer>([] { return tMetricsSnapshot{}; });
    server->setWeb(web);
    std::string error;
    port = server->listen(QHostAddress::LocalHost, 0, error);
    ASSERT_NE(port, 0) << error;
  }
  // The server is reset first, then the web object it was given.
  void TearDown() override {
    server.reset();
    web.reset();
  }
  std::shared_ptr<tWallWeb> web;
  std::unique_ptr<tMetricsServer> server;
  uint16_t port = 0;
};

// Every display page and asset answers 200 with the policy and nosniff headers, and the HTML page
// holds no inline script.
TEST_F(WallServer, PagesAreGetOnlyAndCarryTheSecurityHeaders) {
  start("");
  for (const char* path : {"/", "/alarms", "/chassis/main/3", "/app.js", "/app.css"}) {
    const std::string r = ask(port, get(path));
    EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << path;
    EXPECT_NE(r.find("Content-Security-Policy: default-src 'none'; script-src 'self'"), std::string::npos)
        << path;
    EXPECT_NE(r.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << path;
  }
  EXPECT_NE(ask(port, get("/")).find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(ask(port, get("/app.js")).find("Content-Type: text/javascript"), std::string::npos);
  // No script inside the page itself: the policy would refuse it anyway.
  EXPECT_EQ(ask(port, get("/")).find("<script>"), std::string::npos);
  // These methods get 405 with "Allow: GET" on the display paths, while HEAD on /metrics further
  // down still answers 200.
  for (const char* method : {"POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH"}) {
    const std::string r =
        ask(port, std::string(method) + " / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(r.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u) << method;
    EXPECT_NE(r.find("Allow: GET\r\n"), std::string::npos) << method;
  }
  for (const char* path : {"/chassis/no%20such/3", "/chassis/main/x", "/alarms/x"})
    EXPECT_EQ(ask(port, get(path)).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << path;
  // An invalid site in the events query is a bad request (400), unlike an invalid page path, which
  // is 404.
  EXPECT_EQ(ask(port, get("/events?view=chassis&site=no%2Fsuch&id=1")).rfind("HTTP/1.1 400 ", 0), 0u);
  // North's chassis page answers 200 although no state is published: the page is static and its
  // data comes over /events.
  EXPECT_EQ(ask(port, get("/chassis/north/3")).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // The metrics stay what they were.
  EXPECT_EQ(ask(port, get("/metrics")).rfind("HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4", 0),
            0u);
  EXPECT_EQ(ask(port, "HEAD /metrics HTTP/1.1\r\nConnection: close\r\n\r\n").rfind("HTTP/1.1 200 OK\r\n", 0),
            0u);
}

// Without a web object the server answers display paths exactly as before, including the 10-byte
// "Not Found\n" body.
TEST_F(WallServer, WithoutTheDisplayItsPathsAreNotFoundAsBefore) {
  server = std::make_unique<tMetricsServer>([] { return tMetricsSnapshot{}; });
  std::string error;
  port = server->listen(QHostAddress::LocalHost, 0, error);
  EXPECT_EQ(ask(port, get("/")),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: "
            "close\r\n\r\nNot "
            "Found\n");
  EXPECT_EQ(ask(port, get("/events")).rfind("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n", 0), 0u);
}

// The token is accepted from the query, with '+' or %20 decoding to a space, or from a header.
// probe=1 answers 204 once the token is right, without opening a stream.
TEST_F(WallServer, EventsAskForTheToken) {
  start("open sesame");
  const auto status = [&](const std::string& request) { return ask(port, request).substr(0, 12); };
  EXPECT_EQ(status(get("/events")), "HTTP/1.1 401");
  EXPECT_EQ(status(get("/events?token=open")), "HTTP/1.1 401");
  EXPECT_EQ(status(get("/events", "X-Tarvelion-Token: open sesamE\r\n")), "HTTP/1.1 401");
  EXPECT_EQ(status(get("/events?probe=1&token=open+sesame")), "HTTP/1.1 204");
  EXPECT_EQ(status(get("/events?probe=1&token=open%20sesame")), "HTTP/1.1 204");
  // The pages themselves hold no data and come without it.
  EXPECT_EQ(status(get("/")), "HTTP/1.1 200");

  // A state is published before the viewer connects, so its first event is the full state.
  web->stream().publish(std::make_shared<tWallState>(fleet(3)));
  const int fd = connectTo(port);
  const std::string request = get("/events?view=overview", "X-Tarvelion-Token: open sesame\r\n");
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // A JSON object event ends with "}\n\n", so the read stops after the first message.
  const std::string r = readUntil(fd, "}\n\n");
  ::close(fd);
  EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream", 0), 0u) << r;
  const size_t data = r.find("data: ");
  ASSERT_NE(data, std::string::npos) << r;
  // The JSON runs from just past "data: " to the blank line that ends the event.
  const QJsonObject first = parse(r.substr(data + 6, r.find("\n\n", data) - data - 6));
  EXPECT_TRUE(first["full"].toBool());
  EXPECT_EQ(firstSite(first)["cells"].toString(), "ooo");
}

// A viewer connection, its request sent and its response head read.
int viewer(uint16_t port, const std::string& query = "view=overview") {
  // Waits for "retry: 2000\n\n", which ends the stream's opening. The descriptor is returned with
  // the stream still open, and the caller must close it.
  const int fd = connectTo(port);
  const std::string request = get("/events?" + query);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_NE(readUntil(fd, "retry: 2000\n\n").find("200 OK"), std::string::npos);
  return fd;
}

TEST_F(WallServer, ViewersAreBoundedAndDoNotHoldTheScrapeWorkers) {
  // Allows at most three viewers.
  start("", 3);
  std::vector<int> fds;
  for (int i = 0; i < 3; ++i) fds.push_back(viewer(port));
  EXPECT_EQ(web->stream().viewers(), 3u);
  // The fourth viewer is refused with 503 while three streams are held open.
  EXPECT_EQ(ask(port, get("/events")).rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
  // More viewers than there are scrape workers (4), and scrapes still get through.
  EXPECT_EQ(ask(port, get("/metrics")).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  ::close(fds.back());
  fds.pop_back();
  // The server notices a closed viewer on its own schedule, so the count is polled for up to 5 s.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (web->stream().viewers() > 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(web->stream().viewers(), 2u);
  fds.push_back(viewer(port));
  EXPECT_EQ(web->stream().viewers(), 3u);
  for (int fd : fds) ::close(fd);
}

// One viewer reads nothing while large states keep coming: the other goes on getting every change
// within its gap, and the silent one is dropped once it has taken nothing for the stall time.
TEST_F(WallServer, ASlowViewerDelaysNobodyAndIsDropped) {
  // The stall time of 600 ms lets the silent viewer be dropped within the 5 s wait below.
  start("", 8, 600ms);
  // A screenful of alarms with long comments: every change of them all is a message of about 1 MB.
  tWallState s = fleet(10);
  std::vector<tWallAlarm>& rows = s.sites[0].alarms;
  rows.clear();
  // 1000 rows, each with a 1000-character comment, make each alarms message about a megabyte.
  for (uint64_t id = 1; id <= 1000; ++id) {
    rows.push_back(alarm(id, "acknowledged"));
    rows.back().comment = std::string(1000, 'c');
  }
  web->stream().publish(std::make_shared<tWallState>(s));
  // The receive buffer is shrunk before connecting and the socket is never read, so the server's
  // sends to it back up quickly.
  const int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int size = 4096;
  ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(slow, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  const std::string request = get("/events?view=alarms");
  ::send(slow, request.data(), request.size(), MSG_NOSIGNAL);
  const int fast = viewer(port, "view=alarms");
  // The fast viewer takes in its full state first, so each round below reads only that round's
  // diff.
  readUntil(fast, "]}\n\n");  // its full state
  // Every round changes ackBy on all rows. The fast viewer must see that round's mark within 2 s
  // while the slow one holds a backlog.
  for (int round = 0; round < 12; ++round) {
    s.version += 1;
    for (tWallAlarm& row : rows) row.ackBy = "op" + std::to_string(round);
    web->stream().publish(std::make_shared<tWallState>(s));
    const std::string mark = "\"ackBy\":\"op" + std::to_string(round) + "\"";
    const std::string got = readUntil(fast, mark, 2000);
    EXPECT_NE(got.find(mark), std::string::npos) << "round " << round;
    // Drains the rest of this round's message so the next search starts clean.
    readUntil(fast, "]}\n\n", 2000);
  }
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (web->stream().dropped() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  // Exactly one viewer, the silent one, is dropped, and the fast viewer is still counted.
  EXPECT_EQ(web->stream().dropped(), 1u);
  EXPECT_EQ(web->stream().viewers(), 1u);
  ::close(slow);
  ::close(fast);
}

// A viewer of north's chassis 3 asks the next state for it (not main's chassis 3), waits for it
// rather than being told it does not exist, and is then sent north's.
TEST_F(WallServer, AChassisPageOfAFurtherSite) {
  start("");
  tWallState s = twoSites(5);
  // With no chassis detail in the published state, the viewer's request can only be met by a later
  // state.
  for (tWallSite& site : s.sites) site.chassis.clear();  // nobody asked yet
  web->stream().publish(std::make_shared<tWallState>(s));
  const int fd = viewer(port, "view=chassis&site=north&id=3");
  const auto wanted = [&] { return web->stream().wantedChassis(); };
  // The open viewer registers north's chassis 3 as wanted, and it is filed under north, not main.
  EXPECT_EQ(wanted(), (std::map<std::string, std::set<int32_t>>{{"north", {3}}}));
  // For 400 ms no "chassis" key arrives: the viewer is not sent null while its chassis is still
  // wanted.
  EXPECT_EQ(readUntil(fd, "\"chassis\":", 400).find("\"chassis\":"), std::string::npos);
  // The new state carries chassis 3 at both sites, and only north's name may reach the viewer.
  s = twoSites(5);
  s.version = 2;
  web->stream().publish(std::make_shared<tWallState>(s));
  const std::string got = readUntil(fd, "}\n\n");
  EXPECT_NE(got.find("\"name\":\"north-03\""), std::string::npos) << got;
  EXPECT_EQ(got.find("\"name\":\"EOC4-03\""), std::string::npos) << got;
  ::close(fd);
  // Once the viewer closes, its wish is removed, so later states need not build that chassis.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!wanted().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(wanted().empty());
}

TEST_F(WallServer, AtMostOneUpdateAGapCarryingTheNewestState) {
  start("");
  tWallState s = fleet(10);
  web->stream().publish(std::make_shared<tWallState>(s));
  // Reads past the full state, so only the burst's messages are counted.
  const int fd = viewer(port);
  readUntil(fd, "}\n\n");
  // Twenty states in a burst, far faster than the gap.
  for (int i = 0; i < 20; ++i) {
    s.version += 1;
    s.sites[0].counts.lost = i + 1;
    web->stream().publish(std::make_shared<tWallState>(s));
    std::this_thread::sleep_for(2ms);
  }
  // The last state sets lost to 20, so waiting for it makes sure the newest state was delivered.
  const std::string got = readUntil(fd, "\"lost\":20,", 3000);
  ::close(fd);
  size_t messages = 0;
  // Each event begins with "data: ", so counting occurrences counts messages.
  for (size_t at = got.find("data: "); at != std::string::npos; at = got.find("data: ", at + 1)) ++messages;
  EXPECT_NE(got.find("\"lost\":20,"), std::string::npos);
  // 40 ms of states with a 100 ms gap: one or two messages (a heartbeat never comes this soon).
  EXPECT_GE(messages, 1u);
  EXPECT_LE(messages, 2u) << got;
}

}  // namespace
