// The wall display without a browser: the JSON text (escaping), the messages and
// the diff of successive states (applied the way the page applies them), the
// token check, the paths and views, and the HTTP side: methods, security
// headers, the token, the viewer limit, and a viewer that does not read.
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
#include <string>
#include <thread>

#include "JsonText.h"
#include "WallJson.h"
#include "tMetricsServer.h"
#include "tWallStream.h"
#include "tWallWeb.h"

namespace {

using namespace std::chrono_literals;

QJsonObject parse(const std::string& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  return doc.object();
}

// ------------------------------------------------------------------ JSON text

TEST(WallJsonText, EscapesWhatMustNotReachAPageAsIs) {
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
  for (const Case& c : cases) {
    const std::string json = pageJsonString(c.in);
    EXPECT_EQ(json, c.json) << c.in;
    const QJsonObject o = parse("{\"v\":" + json + "}");
    EXPECT_EQ(o["v"].toString().toStdString(), c.decoded) << c.in;
    // Nothing a browser could take for markup or a line end is left raw.
    EXPECT_EQ(json.find_first_of("<>&\n\r"), std::string::npos) << c.in;
  }
}

TEST(WallJsonText, IdsTravelAsRuns) {
  EXPECT_EQ(wallIdRuns({}), "[]");
  EXPECT_EQ(wallIdRuns({1, 2, 3, 7, 9, 10}), "[[1,3],[7,1],[9,2]]");
  EXPECT_EQ(wallIdRuns({5, 4}), "[[5,1],[4,1]]");
  EXPECT_EQ(wallIdRuns({2147483647, -2147483647 - 1}), "[[2147483647,1],[-2147483648,1]]");
}

// ------------------------------------------------------------------ messages and diffs

tWallAlarm alarm(uint64_t id, std::string state, std::string chassis = "EOC16-01") {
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

tWallState fleet(int n) {
  tWallState s;
  s.version = 1;
  s.nowMs = 1700000000000;
  s.monitoring = true;
  s.linkUp = true;
  s.server = "127.0.0.1";
  for (int i = 0; i < n; ++i) {
    s.ids.push_back(i + 1);
    s.cells.push_back(wallcell::kOnline);
  }
  s.counts.online = n;
  s.alarms = {alarm(2, "acknowledged"), alarm(1, "unacknowledged")};
  s.alarmTotal = 2;
  tWallChassis c;
  c.id = 3;
  c.name = "EOC4-03";
  c.state = wallcell::kOnline;
  c.lamps = {{"C-LINK", true, true}, {"POC 1", true, true}};
  c.ports = 4;
  c.current = {1000, 2000, 3000, 4000};
  c.voltage = {8000, 8500, 9000, 9500};
  s.chassis.emplace(3, c);
  return s;
}

// What the page keeps, updated from messages the way app.js does it.
struct tPageModel {
  QJsonObject site;
  QJsonArray ids;
  std::string cells;
  std::map<qint64, QJsonObject> alarms;
  QJsonValue chassis = QJsonValue::Undefined;

  void apply(const std::string& message) {
    const QJsonObject m = parse(message);
    if (m["full"].toBool()) {
      alarms.clear();
      chassis = QJsonValue::Undefined;
    }
    if (m.contains("site")) site = m["site"].toObject();
    if (m.contains("ids")) ids = m["ids"].toArray();
    if (m.contains("cells")) cells = m["cells"].toString().toStdString();
    for (const QJsonValue& c : m["cellChanges"].toArray())
      cells.at(static_cast<size_t>(c[0].toInt())) = c[1].toString().toStdString().at(0);
    for (const char* k : {"alarms", "alarmsSet"})
      for (const QJsonValue& a : m[k].toArray()) alarms[a["id"].toInteger()] = a.toObject();
    for (const QJsonValue& id : m["alarmsDrop"].toArray()) alarms.erase(id.toInteger());
    if (m.contains("chassis")) chassis = m["chassis"];
  }
  bool operator==(const tPageModel&) const = default;
};

TEST(WallMessage, FullStateCarriesThePagePartOnly) {
  const tWallState s = fleet(5);
  const QJsonObject overview = parse(wallMessage(nullptr, s, {}));
  EXPECT_TRUE(overview["full"].toBool());
  EXPECT_EQ(overview["site"]["key"].toString(), "main");
  EXPECT_EQ(overview["site"]["online"].toInt(), 5);
  EXPECT_EQ(overview["cells"].toString(), "ooooo");
  EXPECT_EQ(QJsonDocument(overview["ids"].toArray()).toJson(QJsonDocument::Compact), "[[1,5]]");
  EXPECT_FALSE(overview.contains("alarms"));
  EXPECT_FALSE(overview.contains("chassis"));

  const QJsonObject alarms = parse(wallMessage(nullptr, s, {tWallView::Page::Alarms, 0}));
  ASSERT_EQ(alarms["alarms"].toArray().size(), 2);
  EXPECT_EQ(alarms["alarms"][0]["state"].toString(), "acknowledged");
  EXPECT_FALSE(alarms.contains("cells"));

  const QJsonObject chassis = parse(wallMessage(nullptr, s, {tWallView::Page::Chassis, 3}));
  EXPECT_EQ(chassis["chassis"]["name"].toString(), "EOC4-03");
  EXPECT_EQ(chassis["chassis"]["lamps"].toArray().size(), 2);
  ASSERT_EQ(chassis["chassis"]["ports"].toArray().size(), 4);
  EXPECT_DOUBLE_EQ(chassis["chassis"]["ports"][0][0].toDouble(), 122.1);  // 1000 counts of 122.07 uA
  EXPECT_DOUBLE_EQ(chassis["chassis"]["ports"][0][1].toDouble(), 46.68);  // 8000 counts of 5.835 mV
  EXPECT_TRUE(parse(wallMessage(nullptr, s, {tWallView::Page::Chassis, 99}))["chassis"].isNull());
}

TEST(WallMessage, LargestFleetFullStateStaysSmall) {
  const tWallState s = fleet(65535);
  const std::string full = wallMessage(nullptr, s, {});
  EXPECT_LT(full.size(), 70000u);
  EXPECT_EQ(parse(full)["cells"].toString().size(), 65535);
}

// Each change, sent as a diff after the state before it, leaves the page as a full state would.
TEST(WallMessage, DiffBringsThePageToTheNewState) {
  using Change = void (*)(tWallState&);
  const struct {
    const char* what;
    Change change;
    const char* key;  // the part the diff must carry
  } cases[] = {
      {"one chassis lost", [](tWallState& s) { s.cells[2] = wallcell::kLost; }, "cellChanges"},
      {"most chassis change", [](tWallState& s) { s.cells.assign(s.cells.size(), wallcell::kUnknown); },
       "cells"},
      {"a chassis added", [](tWallState& s) { s.ids.push_back(40), s.cells.push_back(wallcell::kLost); },
       "ids"},
      {"counts", [](tWallState& s) { s.counts.lost = 1; }, "site"},
      {"link down", [](tWallState& s) { s.linkUp = false, s.linkSinceMs = 5; }, "site"},
      {"alarm raised", [](tWallState& s) { s.alarms.insert(s.alarms.begin(), alarm(3, "unacknowledged")); },
       "alarmsSet"},
      {"alarm acknowledged",
       [](tWallState& s) { s.alarms[1].state = "acknowledged", s.alarms[1].ackBy = "op"; }, "alarmsSet"},
      {"alarm cleared", [](tWallState& s) { s.alarms.pop_back(); }, "alarmsDrop"},
      {"chassis renamed", [](tWallState& s) { s.chassis[3].name = "</script>"; }, "chassis"},
      {"lamp off", [](tWallState& s) { s.chassis[3].lamps[1].healthy = false; }, "chassis"},
      {"reading", [](tWallState& s) { s.chassis[3].current[0] = 1; }, "chassis"},
      {"chassis gone", [](tWallState& s) { s.chassis.clear(); }, "chassis"},
  };
  const tWallView views[] = {{}, {tWallView::Page::Alarms, 0}, {tWallView::Page::Chassis, 3}};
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
      if (!diff.empty()) {
        EXPECT_FALSE(parse(diff)["full"].toBool());
        carried = carried || parse(diff).contains(c.key);
        page.apply(diff);
      }
      tPageModel fresh;
      fresh.apply(wallMessage(nullptr, now, v));
      EXPECT_TRUE(page == fresh) << c.what << " on page " << int(v.page);
    }
    EXPECT_TRUE(carried) << c.what;
  }
}

TEST(WallMessage, NothingChangedIsNoMessageAndOtherPagesAreNotTold) {
  const tWallState before = fleet(10);
  tWallState now = before;
  now.version = 2;
  now.nowMs += 1000;
  for (const tWallView& v :
       {tWallView{}, tWallView{tWallView::Page::Alarms, 0}, tWallView{tWallView::Page::Chassis, 3}})
    EXPECT_EQ(wallMessage(&before, now, v), "");
  now.chassis[3].current[1] = 7;  // only the chassis page shows it
  EXPECT_EQ(wallMessage(&before, now, {}), "");
  EXPECT_EQ(wallMessage(&before, now, {tWallView::Page::Alarms, 0}), "");
  EXPECT_NE(wallMessage(&before, now, {tWallView::Page::Chassis, 3}), "");
}

// The rows as the console's page lists them: newest first, suppressed ones folded under their cause
// and counted there, states by the same precedence as the alarm counts.
TEST(WallState, AlarmRowsFromTheActiveAlarms) {
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  tActiveAlarms active([&] { return now; });
  active.setConditions(7, tAlarmCause::DeviceLost, {"<b>x</b>", "10.0.0.7"},
                       {{{7, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  now += std::chrono::seconds(5);
  active.setConditions(8, tAlarmCause::DeviceLost, {"EOC8-08", "10.0.0.8"},
                       {{{8, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  active.acknowledge({2}, "op", "truck on site");
  tWallState s;
  s.collectAlarms(active, nullptr);
  ASSERT_EQ(s.alarms.size(), 2u);
  EXPECT_EQ(s.alarms[0].chassis, "EOC8-08");  // newest first
  EXPECT_EQ(s.alarms[0].state, "acknowledged");
  EXPECT_EQ(s.alarms[0].ackBy, "op");
  EXPECT_EQ(s.alarms[0].comment, "truck on site");
  EXPECT_EQ(s.alarms[1].chassis, "<b>x</b>");
  EXPECT_EQ(s.alarms[1].state, "unacknowledged");
  EXPECT_EQ(s.alarms[1].sinceMs, 1700000000000);
  EXPECT_EQ(s.linkAlarmSinceMs, 0);

  now += std::chrono::seconds(5);
  active.setServerLink(true, {"", "127.0.0.1"}, "Server Offline");
  s.collectAlarms(active, nullptr);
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
  for (const auto& c : cases) EXPECT_EQ(tWallWeb::tokenMatches(c.expected, c.given), c.match) << c.given;
}

TEST(WallWeb, PathsAndViews) {
  using P = tWallView::Page;
  const struct {
    const char* path;
    std::optional<tWallView> page;
  } pages[] = {
      {"/", tWallView{}},
      {"/alarms", tWallView{P::Alarms, 0}},
      {"/chassis/main/3", tWallView{P::Chassis, 3}},
      {"/chassis/main/65535", tWallView{P::Chassis, 65535}},
      {"/chassis/other/3", std::nullopt},
      {"/chassis/main/", std::nullopt},
      {"/chassis/main/3x", std::nullopt},
      {"/chassis/main/-1", std::nullopt},
      {"/chassis/main/99999999999", std::nullopt},
      {"/alarms/", std::nullopt},
  };
  for (const auto& c : pages) EXPECT_EQ(tWallWeb::pageOf(c.path), c.page) << c.path;
  const struct {
    const char* query;
    std::optional<tWallView> view;
  } views[] = {
      {"", tWallView{}},
      {"view=alarms&token=x", tWallView{P::Alarms, 0}},
      {"view=chassis&site=main&id=7", tWallView{P::Chassis, 7}},
      {"view=chassis&id=7", tWallView{P::Chassis, 7}},
      {"view=chassis&site=north&id=7", std::nullopt},
      {"view=chassis", std::nullopt},
      {"view=settings", std::nullopt},
  };
  for (const auto& c : views) EXPECT_EQ(tWallWeb::viewOf(c.query), c.view) << c.query;
  EXPECT_EQ(tWallWeb::queryValue("a=1&token=%3Cx%3E+y%2", "token"), "<x> y%2");
  EXPECT_EQ(tWallWeb::queryValue("tokenx=1", "token"), std::nullopt);
  EXPECT_EQ(tWallWeb::queryValue("token", "token"), "");
}

TEST(WallWeb, OnlyItsOwnPathsAreTakenFromTheMetricsServer) {
  for (const char* p : {"/", "/alarms", "/chassis/main/1", "/app.js", "/app.css", "/events"})
    EXPECT_TRUE(tWallWeb::owns(p)) << p;
  for (const char* p : {"/metrics", "/favicon.ico", "/index.html", "/eventsx", ""})
    EXPECT_FALSE(tWallWeb::owns(p)) << p;
}

// ------------------------------------------------------------------ over HTTP

int connectTo(uint16_t port) {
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
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && (until.empty() || got.find(until) == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// One request on a connection of its own; the whole answer up to the close.
std::string ask(uint16_t port, const std::string& request) {
  const int fd = connectTo(port);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string r = readUntil(fd, {});
  ::close(fd);
  return r;
}

std::string get(const std::string& target, const std::string& headers = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n";
}

class WallServer : public ::testing::Test {
 protected:
  void start(std::string token, int clients = 64, std::chrono::milliseconds stall = 15000ms) {
    tWallWeb::Options o;
    o.token = std::move(token);
    o.limits.clients = clients;
    o.limits.gap = 100ms;
    o.limits.stall = stall;
    o.limits.maxQueued = size_t{1} << 20;
    web = std::make_shared<tWallWeb>(o);
    server = std::make_unique<tMetricsServer>([] { return tMetricsSnapshot{}; });
    server->setWeb(web);
    std::string error;
    port = server->listen(QHostAddress::LocalHost, 0, error);
    ASSERT_NE(port, 0) << error;
  }
  void TearDown() override {
    server.reset();
    web.reset();
  }
  std::shared_ptr<tWallWeb> web;
  std::unique_ptr<tMetricsServer> server;
  uint16_t port = 0;
};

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
  for (const char* method : {"POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH"}) {
    const std::string r =
        ask(port, std::string(method) + " / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(r.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u) << method;
    EXPECT_NE(r.find("Allow: GET\r\n"), std::string::npos) << method;
  }
  for (const char* path : {"/chassis/other/3", "/chassis/main/x", "/alarms/x"})
    EXPECT_EQ(ask(port, get(path)).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << path;
  EXPECT_EQ(ask(port, get("/events?view=chassis&site=north&id=1")).rfind("HTTP/1.1 400 ", 0), 0u);
  // The metrics stay what they were.
  EXPECT_EQ(ask(port, get("/metrics")).rfind("HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4", 0),
            0u);
  EXPECT_EQ(ask(port, "HEAD /metrics HTTP/1.1\r\nConnection: close\r\n\r\n").rfind("HTTP/1.1 200 OK\r\n", 0),
            0u);
}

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

  web->stream().publish(std::make_shared<tWallState>(fleet(3)));
  const int fd = connectTo(port);
  const std::string request = get("/events?view=overview", "X-Tarvelion-Token: open sesame\r\n");
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const std::string r = readUntil(fd, "}\n\n");
  ::close(fd);
  EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream", 0), 0u) << r;
  const size_t data = r.find("data: ");
  ASSERT_NE(data, std::string::npos) << r;
  const QJsonObject first = parse(r.substr(data + 6, r.find("\n\n", data) - data - 6));
  EXPECT_TRUE(first["full"].toBool());
  EXPECT_EQ(first["cells"].toString(), "ooo");
}

// A viewer connection, its request sent and its response head read.
int viewer(uint16_t port, const std::string& query = "view=overview") {
  const int fd = connectTo(port);
  const std::string request = get("/events?" + query);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_NE(readUntil(fd, "retry: 2000\n\n").find("200 OK"), std::string::npos);
  return fd;
}

TEST_F(WallServer, ViewersAreBoundedAndDoNotHoldTheScrapeWorkers) {
  start("", 3);
  std::vector<int> fds;
  for (int i = 0; i < 3; ++i) fds.push_back(viewer(port));
  EXPECT_EQ(web->stream().viewers(), 3u);
  EXPECT_EQ(ask(port, get("/events")).rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
  // More viewers than there are scrape workers (4), and scrapes still get through.
  EXPECT_EQ(ask(port, get("/metrics")).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  ::close(fds.back());
  fds.pop_back();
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
  start("", 8, 600ms);
  // A screenful of alarms with long comments: every change of them all is a message of about 1 MB.
  tWallState s = fleet(10);
  s.alarms.clear();
  for (uint64_t id = 1; id <= 1000; ++id) {
    s.alarms.push_back(alarm(id, "acknowledged"));
    s.alarms.back().comment = std::string(1000, 'c');
  }
  web->stream().publish(std::make_shared<tWallState>(s));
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
  readUntil(fast, "]}\n\n");  // its full state
  for (int round = 0; round < 12; ++round) {
    s.version += 1;
    for (tWallAlarm& row : s.alarms) row.ackBy = "op" + std::to_string(round);
    web->stream().publish(std::make_shared<tWallState>(s));
    const std::string mark = "\"ackBy\":\"op" + std::to_string(round) + "\"";
    const std::string got = readUntil(fast, mark, 2000);
    EXPECT_NE(got.find(mark), std::string::npos) << "round " << round;
    readUntil(fast, "]}\n\n", 2000);
  }
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (web->stream().dropped() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(web->stream().dropped(), 1u);
  EXPECT_EQ(web->stream().viewers(), 1u);
  ::close(slow);
  ::close(fast);
}

TEST_F(WallServer, AtMostOneUpdateAGapCarryingTheNewestState) {
  start("");
  tWallState s = fleet(10);
  web->stream().publish(std::make_shared<tWallState>(s));
  const int fd = viewer(port);
  readUntil(fd, "}\n\n");
  // Twenty states in a burst, far faster than the gap.
  for (int i = 0; i < 20; ++i) {
    s.version += 1;
    s.counts.lost = i + 1;
    web->stream().publish(std::make_shared<tWallState>(s));
    std::this_thread::sleep_for(2ms);
  }
  const std::string got = readUntil(fd, "\"lost\":20,", 3000);
  ::close(fd);
  size_t messages = 0;
  for (size_t at = got.find("data: "); at != std::string::npos; at = got.find("data: ", at + 1)) ++messages;
  EXPECT_NE(got.find("\"lost\":20,"), std::string::npos);
  // 40 ms of states with a 100 ms gap: one or two messages (a heartbeat never comes this soon).
  EXPECT_GE(messages, 1u);
  EXPECT_LE(messages, 2u) << got;
}

}  // namespace
