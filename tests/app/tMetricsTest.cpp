// The /metrics endpoint: its text through the reference parser (label values
// with quotes, backslashes and line feeds included), the exact values, the
// settings in sys.ini, and failures that must not stop the program.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <cmath>
#include <thread>

#include "EventKinds.h"
#include "tAlarmControl.h"
#include "tApp.h"
#include "tCoreTestSupport.h"
#include "tMetricsServer.h"
#include "tMonitor.h"
#include "tMonitoringFeeds.h"
#include "tSimServer.h"
#include "tobjBoxMen.h"

namespace {

// A steady clock that moves only when told, readable from the server's threads.
class tFakeSteady {
 public:
  tMetricsServer::Clock fn() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(fnow.load())); };
  }
  void advance(std::chrono::nanoseconds by) { fnow += by.count(); }

 private:
  std::atomic<int64_t> fnow{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
};

// A connection to 127.0.0.1:port that has sent `bytes` (maybe nothing) and then stays silent.
int idleConnection(uint16_t port, const std::string& bytes = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  if (!bytes.empty()) {
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  return fd;
}

// Whether the server closes `fd` within `ms` (what it sends before that is read and dropped).
bool closedWithin(int fd, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

struct Sample {
  std::string name;
  QJsonObject labels;
  double value;
};

// Runs the checker (Python's reference parser) on http://127.0.0.1:port/metrics with `options`;
// its output, or a failure of the test when it cannot fetch or parse.
QByteArray runChecker(uint16_t port, const QStringList& options = {}) {
  QProcess py;
  // Debian's interpreter, which has the python3-prometheus-client package.
  py.start(
      QStringLiteral("/usr/bin/python3"),
      QStringList{QStringLiteral(CHECK_METRICS_PY), QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)} +
          options);
  EXPECT_TRUE(py.waitForFinished(90000));
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  return py.readAllStandardOutput();
}

// Scrapes `port` with the Python reference parser; fails the test when it cannot parse.
std::vector<Sample> scrape(uint16_t port, QByteArray* contentType = nullptr) {
  std::vector<Sample> out;
  for (const QByteArray& line : runChecker(port).split('\n')) {
    if (line.isEmpty()) continue;
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.contains(QStringLiteral("content_type"))) {
      if (contentType) *contentType = o.value(QStringLiteral("content_type")).toString().toUtf8();
      continue;
    }
    out.push_back({o.value(QStringLiteral("name")).toString().toStdString(),
                   o.value(QStringLiteral("labels")).toObject(),
                   o.value(QStringLiteral("value")).toDouble()});
  }
  return out;
}

const Sample* find(const std::vector<Sample>& s, const std::string& name,
                   const std::vector<std::pair<QString, QString>>& labels = {}) {
  for (const Sample& x : s) {
    if (x.name != name) continue;
    bool all = true;
    for (const auto& [k, v] : labels) all = all && x.labels.value(k).toString() == v;
    if (all) return &x;
  }
  return nullptr;
}

// The sample's value, or NaN when there is no such sample.
double valueOf(const std::vector<Sample>& s, const std::string& name,
               const std::vector<std::pair<QString, QString>>& labels = {}) {
  const Sample* x = find(s, name, labels);
  return x ? x->value : std::nan("");
}

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

tMetricsDevice device(int32_t id, std::string name, std::string address, int ports) {
  tMetricsDevice d;
  d.id = id;
  d.name = std::move(name);
  d.address = std::move(address);
  d.ports = ports;
  return d;
}

}  // namespace

TEST(MetricsText, EscapesLabelValues) {
  EXPECT_EQ(escapeLabel("plain"), "plain");
  EXPECT_EQ(escapeLabel("a\"b"), "a\\\"b");
  EXPECT_EQ(escapeLabel("a\\b"), "a\\\\b");
  EXPECT_EQ(escapeLabel("a\nb"), "a\\nb");
  EXPECT_EQ(escapeLabel("\\\"\n"), "\\\\\\\"\\n");
}

// Every alarm state has its series, zero or not, and the two counters follow.
TEST(MetricsServer, AlarmStatesAndCounters) {
  tMetricsSnapshot snap;
  snap.registry = true;
  snap.alarms.states[static_cast<size_t>(tAlarmState::Unacknowledged)] = 2;
  snap.alarms.states[static_cast<size_t>(tAlarmState::Suppressed)] = 65535;
  snap.alarms.states[static_cast<size_t>(tAlarmState::Chattering)] = 1;
  snap.alarms.raised = 70000;
  snap.alarms.floods = 3;
  tMetricsServer server([snap] { return snap; });
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;
  const std::vector<Sample> s = scrape(port);
  const std::vector<std::pair<QString, double>> want = {{"unacknowledged", 2}, {"acknowledged", 0},
                                                        {"shelved", 0},        {"suppressed", 65535},
                                                        {"chattering", 1},     {"maintenance", 0}};
  for (const auto& [state, n] : want) {
    const Sample* x = find(s, "tarvelion_alarms", {{"state", state}});
    ASSERT_NE(x, nullptr) << state.toStdString();
    EXPECT_EQ(x->value, n) << state.toStdString();
  }
  EXPECT_EQ(valueOf(s, "tarvelion_alarms_raised_total"), 70000);
  EXPECT_EQ(valueOf(s, "tarvelion_alarm_floods_total"), 3);
}

TEST(MetricsServer, HostileNamesAndExactValuesSurviveTheReferenceParser) {
  tMetricsSnapshot snap;
  snap.registry = true;
  snap.sites = {{"main", true}};
  const std::string hostile = "Hall \"B\" \\rack\\ 3\nlower";
  tMetricsDevice a = device(7, hostile, "10.0.0.7", 4);
  a.online = true;
  a.activeAlarms = 3;
  a.readingTimeMs = 1700000000123;
  a.current[0] = 1000;   // 1000 x 122.07 uA = 0.12207 A
  a.voltage[0] = 8226;   // 8226 x 5.835 mV = 47.99871 V
  a.current[3] = 65535;  // the largest counts still come out exact
  a.voltage[3] = 65535;
  tMetricsDevice b = device(9, "\xE6\xB5\x8B\xE8\xAF\x95 back\\slash", "10.0.0.9", 16);  // no reading yet
  tMetricsDevice gbk = device(11, "\xB2\xE2\xCA\xD4-11", "10.0.0.11", 4);  // a name typed in GBK, not UTF-8
  snap.devices = {a, b, gbk};
  snap.eventsLogged[entBoxOff] = 5;

  tMetricsServer server([snap] { return snap; });
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;
  QByteArray ctype;
  const std::vector<Sample> s = scrape(port, &ctype);
  EXPECT_TRUE(ctype.startsWith("text/plain; version=0.0.4")) << ctype.toStdString();

  const QString name = QString::fromStdString(hostile);
  const Sample* online = find(s, "tarvelion_device_online", {{"name", name}});
  ASSERT_NE(online, nullptr) << "the hostile name did not come back intact";
  EXPECT_EQ(online->value, 1);
  EXPECT_EQ(online->labels.value("device_id").toString(), "7");
  EXPECT_EQ(online->labels.value("address").toString(), "10.0.0.7");
  EXPECT_EQ(valueOf(s, "tarvelion_device_active_alarms", {{"device_id", "7"}}), 3);
  EXPECT_EQ(
      valueOf(s, "tarvelion_device_info", {{"device_id", "7"}, {"name", name}, {"address", "10.0.0.7"}}), 1);
  // Port series join the chassis' name and address through the info series by device_id.
  const Sample* current = find(s, "tarvelion_poc_current_amperes", {{"device_id", "7"}, {"port", "1"}});
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->labels.size(), 3);
  EXPECT_EQ(current->labels.value("site").toString(), "main");
  EXPECT_EQ(online->labels.value("site").toString(), "main");
  ASSERT_NE(find(s, "tarvelion_device_online",
                 {{"name", QString::fromUtf8("\xE6\xB5\x8B\xE8\xAF\x95 back\\slash")}}),
            nullptr);

  const auto port1 = [&](const char* metric, const char* p) {
    const Sample* x = find(s, metric, {{"device_id", "7"}, {"port", p}});
    return x ? x->value : -1.0;
  };
  EXPECT_DOUBLE_EQ(port1("tarvelion_poc_current_amperes", "1"), 0.12207);
  EXPECT_DOUBLE_EQ(port1("tarvelion_poc_voltage_volts", "1"), 47.99871);
  EXPECT_DOUBLE_EQ(port1("tarvelion_poc_power_watts", "1"), 0.12207 * 47.99871);
  EXPECT_DOUBLE_EQ(port1("tarvelion_poc_current_amperes", "4"), 65535 * 122.07e-6);
  EXPECT_DOUBLE_EQ(port1("tarvelion_poc_power_watts", "4"), 65535 * 122.07e-6 * 65535 * 5.835e-3);
  EXPECT_EQ(port1("tarvelion_poc_current_amperes", "5"), -1.0) << "a 4-port chassis has no port 5";
  EXPECT_DOUBLE_EQ(valueOf(s, "tarvelion_poc_reading_timestamp_seconds", {{"device_id", "7"}}),
                   1700000000.123);
  // A chassis without a reading has no reading series at all, rather than zeros.
  EXPECT_EQ(find(s, "tarvelion_poc_current_amperes", {{"device_id", "9"}}), nullptr);
  EXPECT_EQ(find(s, "tarvelion_poc_reading_timestamp_seconds", {{"device_id", "9"}}), nullptr);
  EXPECT_EQ(valueOf(s, "tarvelion_events_logged_total", {{"kind", "box_off"}}), 5);
  EXPECT_EQ(valueOf(s, "tarvelion_events_logged_total", {{"kind", "login"}}), 0);
  EXPECT_EQ(valueOf(s, "tarvelion_server_link_up"), 1);
}

namespace {

// A fleet of `chassis` with 4, 8 and 16 ports, a hostile name now and then and
// every seventh chassis still without a reading: its text runs to many pieces.
tMetricsSnapshot fleetOf(int chassis) {
  tMetricsSnapshot snap;
  snap.registry = true;
  snap.sites = {{"main", true}};
  for (int i = 0; i < chassis; ++i) {
    const int ports = i % 3 == 0 ? 4 : (i % 3 == 1 ? 8 : 16);
    tMetricsDevice d = device(i + 1, "EOC-" + std::to_string(i + 1) + (i % 97 == 0 ? " \"B\"\\x\ny" : ""),
                              "10.1." + std::to_string(i / 256) + '.' + std::to_string(i % 256), ports);
    d.online = i % 5 != 0;
    d.activeAlarms = static_cast<uint32_t>(i % 4);
    d.readingTimeMs = i % 7 == 0 ? 0 : 1765000000000 + i;
    for (size_t p = 0; p < 16; ++p) {
      d.current[p] = static_cast<uint16_t>((i * 31 + static_cast<int>(p) * 977) % 65536);
      d.voltage[p] = static_cast<uint16_t>((i * 17 + static_cast<int>(p) * 4099) % 65536);
    }
    snap.devices.push_back(d);
  }
  snap.eventsLogged[entBoxOn] = 12;
  return snap;
}

}  // namespace

TEST(MetricsServer, AcceptEncodingDecidesGzip) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"gzip", true},
      {"GZip", true},
      {"x-gzip", true},
      {"deflate, gzip;q=0.5", true},
      {"br ,  gzip ; q=1.0 , deflate", true},
      {"*", true},
      {"identity, *;q=0.1", true},
      {"", false},
      {"identity", false},
      {"deflate, br", false},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // named and refused: the wildcard does not bring it back
      {"gzipx, xgzip", false},
  };
  for (const auto& [header, gzip] : cases) EXPECT_EQ(tMetricsServer::acceptsGzip(header), gzip) << header;
}

TEST(MetricsServer, GzipScrapeUnzipsToExactlyThePlainText) {
  const tMetricsSnapshot snap = fleetOf(2000);  // about 7 MB: the body spans many pieces and chunks
  const QByteArray text = renderMetrics(snap);
  ASSERT_GT(static_cast<size_t>(text.size()), 8 * tMetricsText::kPiece);
  tMetricsServer server([snap] { return snap; });
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;

  const QJsonObject o = QJsonDocument::fromJson(runChecker(port, {QStringLiteral("--compare")})).object();
  EXPECT_EQ(o.value("gzip_encoding").toString(), "gzip");
  EXPECT_EQ(o.value("plain_encoding").toString(), "");
  EXPECT_TRUE(o.value("same").toBool()) << "the gzip body does not unzip to the plain body";
  EXPECT_EQ(o.value("plain_bytes").toDouble(), static_cast<double>(text.size()));
  EXPECT_EQ(o.value("gzip_bytes").toDouble(), static_cast<double>(text.size()));
}

TEST(MetricsServer, LargeFleetScrapeIsCompleteAndParses) {
  constexpr int kChassis = 5000;
  const tMetricsSnapshot snap = fleetOf(kChassis);
  double readings = 0;
  double ports = 0;
  for (const tMetricsDevice& d : snap.devices) {
    if (d.readingTimeMs == 0) continue;
    readings += 1;
    ports += d.ports;
  }
  tMetricsServer server([snap] { return snap; });
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;

  // As Prometheus scrapes: gzip asked for, the body unzipped strictly, then parsed.
  const QList<QByteArray> lines =
      runChecker(port, {QStringLiteral("--gzip"), QStringLiteral("--count")}).split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("content_encoding").toString(), "gzip");
  const QJsonObject summary = QJsonDocument::fromJson(lines[1]).object();
  const QJsonObject counts = summary.value("counts").toObject();
  const std::vector<std::pair<QString, double>> expected = {
      {"tarvelion_server_link_up", 1},
      {"tarvelion_devices", 1},
      {"tarvelion_device_info", kChassis},
      {"tarvelion_device_online", kChassis},
      {"tarvelion_device_active_alarms", kChassis},
      {"tarvelion_poc_reading_timestamp_seconds", readings},
      {"tarvelion_poc_current_amperes", ports},
      {"tarvelion_poc_voltage_volts", ports},
      {"tarvelion_poc_power_watts", ports},
      {"tarvelion_events_logged_total", 28},
      {"process_open_fds", 1},
      {"process_start_time_seconds", 1},
  };
  for (const auto& [name, n] : expected) EXPECT_EQ(counts.value(name).toDouble(), n) << name.toStdString();

  // The very last port line of the body made it, whole and exact.
  const tMetricsDevice& last = snap.devices.back();
  ASSERT_NE(last.readingTimeMs, 0);
  const QJsonObject power = summary.value("last").toObject().value("tarvelion_poc_power_watts").toObject();
  EXPECT_EQ(power.value("labels").toObject().value("device_id").toString(), QString::number(kChassis));
  EXPECT_EQ(power.value("labels").toObject().value("port").toString(), QString::number(last.ports));
  const auto i = static_cast<size_t>(last.ports - 1);
  EXPECT_DOUBLE_EQ(power.value("value").toDouble(),
                   (last.current[i] * 122.07e-6) * (last.voltage[i] * 5.835e-3));
  EXPECT_EQ(summary.value("last")
                .toObject()
                .value("tarvelion_events_logged_total")
                .toObject()
                .value("value")
                .toDouble(),
            0);
}

namespace {

// What comes back on a raw connection for `request`, until the server closes it (bounded).
QByteArray rawExchange(uint16_t port, const QByteArray& request, bool* closed) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  *closed = false;
  if (!s.waitForConnected(5000)) return {};
  s.write(request);
  QByteArray got;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 20000) {
    s.waitForReadyRead(200);
    got += s.readAll();
    if (s.state() == QAbstractSocket::UnconnectedState) {
      got += s.readAll();
      *closed = true;
      break;
    }
  }
  return got;
}

}  // namespace

namespace {

// The body of an HTTP/1.0 scrape (no chunks: the text as it is, ended by the close).
QByteArray plainBody(uint16_t port) {
  bool closed = false;
  const QByteArray got = rawExchange(port, "GET /metrics HTTP/1.0\r\n\r\n", &closed);
  const qsizetype split = got.indexOf("\r\n\r\n");
  return closed && split > 0 ? got.mid(split + 4) : QByteArray();
}

}  // namespace

TEST(MetricsServer, RenamedOrMovedChassisShowTheirNewLabelsAtTheNextScrape) {
  // Each scrape sees the next generation: a name or an address changed, or an id renumbered.
  const std::vector<tMetricsSnapshot> generations = [] {
    std::vector<tMetricsSnapshot> g(4, fleetOf(400));
    g[1].devices[10].name = "renamed \"10\"";
    g[2].devices[10].name = g[1].devices[10].name;
    g[2].devices[399].address = "192.0.2.99";
    g[3] = g[2];
    g[3].devices[0].id = 4001;
    g[3].devices.pop_back();
    return g;
  }();
  std::atomic<size_t> next{0};
  // A body is sent again for a second; the next scrape after that renders the new state.
  tFakeSteady clock;
  tMetricsServer server([&] { return generations[std::min(next.load(), generations.size() - 1)]; }, {},
                        clock.fn());
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;
  for (size_t i = 0; i < generations.size(); ++i) {
    next = i;
    EXPECT_TRUE(plainBody(port) == renderMetrics(generations[i])) << "generation " << i;
    clock.advance(std::chrono::seconds(1));
  }
}

TEST(MetricsServer, ConcurrentScrapesEachGetTheWholeText) {
  const tMetricsSnapshot snap = fleetOf(1500);
  const QByteArray text = renderMetrics(snap);
  tMetricsServer server([snap] { return snap; });
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;
  std::array<QByteArray, 3> bodies;
  std::vector<std::thread> scrapers;
  for (QByteArray& body : bodies) scrapers.emplace_back([&body, port] { body = plainBody(port); });
  for (std::thread& t : scrapers) t.join();
  for (const QByteArray& body : bodies) EXPECT_TRUE(body == text) << body.size() << " of " << text.size();
}

TEST(MetricsServer, StopsPromptlyAfterScrapes) {
  // The headless service has 5 s from SIGTERM to its exit; the endpoint must not eat them.
  for (const QHostAddress& at :
       {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::AnyIPv4)}) {
    auto server = std::make_unique<tMetricsServer>([] { return fleetOf(50); });
    std::string error;
    const uint16_t port = server->listen(at, 0, error);
    ASSERT_NE(port, 0) << error;
    EXPECT_FALSE(plainBody(port).isEmpty());
    QElapsedTimer t;
    t.start();
    server.reset();
    EXPECT_LT(t.elapsed(), 1000) << at.toString().toStdString();
  }
}

TEST(MetricsServer, AnIpv6AddressListensOrSaysWhyNot) {
  tMetricsServer server([] { return tMetricsSnapshot{}; });
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHostIPv6, 0, error);
  if (port == 0) {
    // A machine without IPv6 loopback: the reason is given.
    EXPECT_NE(error.find("cannot listen on ::1"), std::string::npos) << error;
  } else {
    EXPECT_TRUE(error.empty()) << error;
  }
}

TEST(MetricsServer, ClosesWhenTheClientAsksAndServesHttp10UntilClose) {
  const tMetricsSnapshot snap = fleetOf(300);
  const QByteArray text = renderMetrics(snap);
  tMetricsServer server([snap] { return snap; });
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;

  // HTTP/1.0 knows no chunks: the body is the text as it is, ended by the close.
  bool closed = false;
  QByteArray got = rawExchange(port, "GET /metrics HTTP/1.0\r\n\r\n", &closed);
  EXPECT_TRUE(closed);
  qsizetype split = got.indexOf("\r\n\r\n");
  ASSERT_GT(split, 0);
  EXPECT_TRUE(got.startsWith("HTTP/1.0 200")) << got.left(40).toStdString();
  EXPECT_FALSE(got.left(split).toLower().contains("transfer-encoding"));
  EXPECT_TRUE(got.mid(split + 4) == text)
      << "body of " << got.size() - split - 4 << " bytes, text " << text.size();

  // HTTP/1.1 with "Connection: close": chunked, the last chunk, then the server closes.
  got = rawExchange(port, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &closed);
  EXPECT_TRUE(closed) << "the server kept the connection open";
  split = got.indexOf("\r\n\r\n");
  ASSERT_GT(split, 0);
  EXPECT_TRUE(got.left(split).toLower().contains("transfer-encoding: chunked"));
  EXPECT_TRUE(got.endsWith("\r\n0\r\n\r\n"));

  // Only GET and HEAD; other paths are not found.
  got = rawExchange(
      port, "POST /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", &closed);
  EXPECT_TRUE(got.startsWith("HTTP/1.1 405")) << got.left(40).toStdString();
  got = rawExchange(port, "GET /other HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &closed);
  EXPECT_TRUE(got.startsWith("HTTP/1.1 404")) << got.left(40).toStdString();
}

// Idle or trickling clients wait for their request without holding a worker, so a scrape made while
// they are connected is answered at once.
TEST(MetricsServer, EightIdleConnectionsDoNotHoldUpAScrape) {
  const tMetricsSnapshot snap = fleetOf(300);
  const QByteArray text = renderMetrics(snap);
  tMetricsServer::tLimits limits;
  limits.reuse = std::chrono::milliseconds(0);  // both scrapes render: the two figures compare
  tMetricsServer server([snap] { return snap; }, limits);
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;
  QElapsedTimer alone;  // the same scrape with no other client: the figure's baseline
  alone.start();
  EXPECT_TRUE(plainBody(port) == text);
  const qint64 baseline = alone.elapsed();
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(idleConnection(port, i % 2 ? "GET /metrics HTTP/1.1\r\n" : ""));
  QElapsedTimer t;
  t.start();
  const QByteArray body = plainBody(port);  // gives up after 20 s
  const qint64 ms = t.elapsed();
  EXPECT_TRUE(body == text) << body.size() << " of " << text.size();
  EXPECT_LT(ms, 10000);
  std::printf("scrape with 8 idle connections open: %lld ms (alone: %lld ms)\n", static_cast<long long>(ms),
              static_cast<long long>(baseline));
  for (int fd : idle) ::close(fd);
}

TEST(MetricsServer, HeadersNotCompleteInTimeAndSurplusConnectionsAreClosed) {
  tMetricsServer::tLimits limits;
  limits.headerTime = std::chrono::milliseconds(300);
  tMetricsServer slowHeaders([] { return fleetOf(5); }, limits);
  std::string error;
  uint16_t port = slowHeaders.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;
  int fd = idleConnection(port, "GET /metrics HTTP/1.1\r\nHost: x\r\n");
  EXPECT_TRUE(closedWithin(fd, 10000)) << "headers never completed, yet the connection stays";
  ::close(fd);

  // Four may wait from one address: the fifth and sixth close the two oldest.
  tMetricsServer server([] { return fleetOf(5); });
  port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;
  std::vector<int> fds;
  for (int i = 0; i < 6; ++i) fds.push_back(idleConnection(port));  // accepted in this order
  EXPECT_TRUE(closedWithin(fds[0], 10000));
  EXPECT_TRUE(closedWithin(fds[1], 10000));
  for (size_t i = 2; i < fds.size(); ++i) EXPECT_FALSE(closedWithin(fds[i], 200)) << i;
  for (int f : fds) ::close(f);
  // A header block that never ends is refused, not collected without limit.
  fd = idleConnection(port, "GET /metrics HTTP/1.1\r\nX: " + std::string(20000, 'a'));
  EXPECT_TRUE(closedWithin(fd, 10000));
  ::close(fd);
}

TEST(MetricsServer, ARenderedBodyIsSentAgainForASecondThenLetGo) {
  std::atomic<int> collected{0};
  tFakeSteady clock;
  tMetricsServer server(
      [&] {
        ++collected;
        return fleetOf(40 + collected.load());
      },
      {}, clock.fn());
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  ASSERT_NE(port, 0) << error;
  const QByteArray first = plainBody(port);
  ASSERT_FALSE(first.isEmpty());
  clock.advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(plainBody(port) == first);
  EXPECT_EQ(collected.load(), 1);
  EXPECT_EQ(server.renders(), 1u);
  EXPECT_EQ(server.keptBytes(), static_cast<size_t>(first.size()));
  clock.advance(std::chrono::milliseconds(1));
  // Past its time the body is dropped without waiting for another scrape (the server looks at
  // least once a second).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.keptBytes() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.keptBytes(), 0u);
  const QByteArray second = plainBody(port);
  EXPECT_EQ(collected.load(), 2);
  EXPECT_TRUE(second == renderMetrics(fleetOf(42)));
}

class Feeds : public ::testing::Test {
 protected:
  std::unique_ptr<tApp> appWith(const std::string& ini) {
    writeFileText(dir / "sys.ini", ini);
    return std::make_unique<tApp>(dir.path());
  }
  tTempDir dir;
};

TEST_F(Feeds, OffByDefault) {
  auto app = appWith("[sys]\nServerIP=127.0.0.1\n");
  tMonitoringFeeds feeds(*app);
  EXPECT_EQ(feeds.metricsPort(), 0);
  EXPECT_FALSE(feeds.syslogOn());
}

TEST_F(Feeds, BadValuesTurnTheFeedOffWithOneMessage) {
  struct Case {
    std::string ini;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[metrics]\nport=abc\n", "port='abc'"},
      {"[metrics]\nport=70000\n", "port='70000'"},
      {"[metrics]\nport=65536\n", "port='65536'"},
      {"[metrics]\nport=-5\n", "port='-5'"},
      {"[metrics]\nport=9100x\n", "port='9100x'"},
      {"[metrics]\nport=0\nbind=not-an-address\n", "bind='not-an-address'"},
      {"[syslog]\nenabled=yes\n", "enabled='yes'"},
  };
  for (const Case& c : cases) {
    auto app = appWith(c.ini);
    tMonitoringFeeds feeds(*app);
    std::vector<std::string> said;
    feeds.setProblemSink([&](const std::string& t) { said.push_back(t); });
    pump(50);
    EXPECT_EQ(feeds.metricsPort(), 0) << c.ini;
    EXPECT_FALSE(feeds.syslogOn()) << c.ini;
    ASSERT_EQ(said.size(), 1u) << c.ini;
    EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(" off"), std::string::npos) << said[0];
  }
}

// The whole answer to one GET with Connection: close (the status line first).
std::string answerTo(uint16_t port, const std::string& target) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!s.waitForConnected(5000)) return {};
  s.write(QByteArray::fromStdString("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  QByteArray got;
  QElapsedTimer t;
  t.start();
  while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000) {
    s.waitForReadyRead(100);
    got += s.readAll();
  }
  return (got + s.readAll()).toStdString();
}

// The wall display is off unless [web] enabled=1, and then needs the metrics endpoint it shares;
// a bad value is said once and turns it off, never the metrics.
TEST_F(Feeds, WallDisplaySettings) {
  struct Case {
    std::string ini;
    bool metrics;
    bool web;
    std::string message;  // empty: none
  };
  const std::vector<Case> cases = {
      {"[metrics]\nport=0\n", true, false, ""},
      {"[metrics]\nport=0\n[web]\nenabled=0\n", true, false, ""},
      {"[metrics]\nport=0\n[web]\nenabled=yes\n", true, false,
       "web: enabled='yes' is not 0 or 1; wall display off"},
      {"[web]\nenabled=1\n", false, false, "wall display off"},
      {"[metrics]\nport=0\n[web]\nenabled=1\n", true, true, ""},
      {"[metrics]\nport=0\n[web]\nenabled= 1 \ntoken= s3cret \n", true, true, ""},
  };
  for (const Case& c : cases) {
    auto app = appWith(c.ini);
    testing::internal::CaptureStderr();
    tMonitoringFeeds feeds(*app);
    testing::internal::GetCapturedStderr();
    std::vector<std::string> said;
    feeds.setProblemSink([&](const std::string& t) { said.push_back(t); });
    pump(50);
    EXPECT_EQ(feeds.metricsPort() != 0, c.metrics) << c.ini;
    EXPECT_EQ(feeds.webOn(), c.web) << c.ini;
    if (c.message.empty()) {
      EXPECT_TRUE(said.empty()) << c.ini << said.front();
    } else {
      ASSERT_EQ(said.size(), 1u) << c.ini;
      EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
    }
    if (!c.metrics) continue;
    const std::string page = answerTo(feeds.metricsPort(), "/");
    EXPECT_EQ(page.rfind(c.web ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n", 0), 0u)
        << c.ini << page;
    const bool token = c.ini.find("token") != std::string::npos;
    if (c.web) {
      EXPECT_EQ(answerTo(feeds.metricsPort(), "/events?probe=1").substr(0, 12),
                token ? "HTTP/1.1 401" : "HTTP/1.1 204")
          << c.ini;
    }
    if (token) {
      EXPECT_EQ(answerTo(feeds.metricsPort(), "/events?probe=1&token=s3cret").substr(0, 12), "HTTP/1.1 204");
    }
  }
}

// A viewer who comes after the last one left is sent the fleet as it is now, not the first state ever
// made for a viewer (the states are dropped while nobody watches and made afresh).
TEST_F(Feeds, AViewerAfterTheLastLeftIsSentTheStateOfNow) {
  auto app = appWith("[metrics]\nport=0\n[web]\nenabled=1\n");
  testing::internal::CaptureStderr();
  tMonitoringFeeds feeds(*app);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(feeds.webOn());
  // The first message a new viewer is sent, read while the feeds run on this thread.
  auto firstMessage = [&] {
    const int fd =
        idleConnection(feeds.metricsPort(), "GET /events?view=overview HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got;
    QElapsedTimer t;
    t.start();
    size_t at = std::string::npos;
    while (t.elapsed() < 5000) {
      pump(20);
      char buf[65536];
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      at = got.find("data: {");
      if (at != std::string::npos && got.find("\n\n", at) != std::string::npos) break;
    }
    ::close(fd);
    return at == std::string::npos ? std::string() : got.substr(at, got.find("\n\n", at) - at);
  };
  const std::string first = firstMessage();
  ASSERT_NE(first.find("\"full\":true"), std::string::npos) << first;
  pump(400);  // the viewer's end is seen and, with nobody watching, the state dropped
  const std::string second = firstMessage();
  ASSERT_NE(second.find("\"full\":true"), std::string::npos) << second;
  // Made 400 ms later, the state says so (its time), where the old one's message would be sent as it was.
  EXPECT_NE(second, first);
}

// Port 0 takes a port the system picks, and says which: nobody has to pick a free one first and race
// other programs for it.
TEST_F(Feeds, PortZeroListensOnAFreePortAndSaysWhich) {
  auto app = appWith("[metrics]\nport=0\n");
  testing::internal::CaptureStderr();
  tMonitoringFeeds feeds(*app);
  const std::string said = testing::internal::GetCapturedStderr();
  const uint16_t port = feeds.metricsPort();
  ASSERT_NE(port, 0);
  EXPECT_NE(said.find("metrics: listening on 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos)
      << said;
  EXPECT_EQ(valueOf(scrape(port), "tarvelion_devices"), 0);
}

TEST_F(Feeds, PortInUseIsReportedOnceAndTheProgramGoesOn) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
  auto app = appWith("[metrics]\nport=" + std::to_string(holder.serverPort()) + "\n");
  tMonitoringFeeds feeds(*app);
  std::vector<std::string> said;
  feeds.setProblemSink([&](const std::string& t) { said.push_back(t); });
  app->addlog("10.0.0.1", 0, 0, entBoxOff, 0);  // logging still works
  pump(100);
  EXPECT_EQ(feeds.metricsPort(), 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("cannot listen"), std::string::npos) << said[0];
  EXPECT_EQ(app->logRowCount(), 1);
}

// The feeds read the counts of the alarms they watch. (One scrape: a body is sent again to the
// scrapes of the next second.)
TEST_F(Feeds, AlarmCountsOfTheWatchedAlarms) {
  auto app = appWith("[metrics]\nport=0\n");
  testing::internal::CaptureStderr();
  tMonitoringFeeds feeds(*app);
  testing::internal::GetCapturedStderr();
  const uint16_t port = feeds.metricsPort();
  ASSERT_NE(port, 0);
  tMonitor monitor(*app);
  feeds.watchAlarms(monitor.alarms());
  tActiveAlarms& a = monitor.alarms().alarms();
  a.setConditions(5, tAlarmCause::StatusEntry, {"dev5", "10.0.0.5"},
                  {{{5, tAlarmCause::StatusEntry, 4, 1}, "POW 1 no signal"}});
  a.setServerLink(true, {"", "127.0.0.1"}, "Server Offline");
  const std::vector<Sample> s = scrape(port);
  EXPECT_EQ(valueOf(s, "tarvelion_alarms", {{"state", "unacknowledged"}}), 1);
  EXPECT_EQ(valueOf(s, "tarvelion_alarms", {{"state", "suppressed"}}), 1);
  EXPECT_EQ(valueOf(s, "tarvelion_alarms", {{"state", "acknowledged"}}), 0);
  EXPECT_EQ(valueOf(s, "tarvelion_alarms_raised_total"), 2);
  EXPECT_EQ(valueOf(s, "tarvelion_alarm_floods_total"), 0);
}

TEST_F(Feeds, ScrapeOfTheRunningRegistryAgainstTheSimulator) {
  tSimOptions opt;
  opt.port = 0;
  opt.devices = 8;
  opt.cardEvery = 0;
  tSimServer sim(opt);
  const uint16_t simPort = sim.start();
  auto app = appWith("[sys]\nServerIP=127.0.0.1\n[metrics]\nport=0\n");
  app->setLocalParams(simPort, 3, 10000, 1);
  tMonitoringFeeds feeds(*app);
  const uint16_t port = feeds.metricsPort();
  ASSERT_NE(port, 0);

  // Before the monitoring starts the endpoint already answers, with no chassis.
  std::vector<Sample> s = scrape(port);
  EXPECT_EQ(valueOf(s, "tarvelion_devices"), 0);

  app->addlog("service", 0, 0, entLogin, 0);
  tobjBoxMen& reg = app->createRegistry();
  app->start();
  QElapsedTimer t;
  t.start();
  const auto listed = [&] {
    auto lock = reg.lock();
    return reg.count() == 8;
  };
  while (!listed() && t.elapsed() < 20000) pump(50);
  ASSERT_TRUE(listed());
  pump(300);  // the registry watch publishes the registry

  s = scrape(port);
  EXPECT_EQ(valueOf(s, "tarvelion_devices"), 8);
  EXPECT_EQ(valueOf(s, "tarvelion_server_link_up"), 1);
  const Sample* first = find(s, "tarvelion_device_online", {{"device_id", "1"}});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->labels.value("name").toString(), "EOC16-01");
  EXPECT_EQ(first->labels.value("address").toString(), "192.168.1.1");
  EXPECT_EQ(valueOf(s, "tarvelion_events_logged_total", {{"kind", "login"}}), 1);
  EXPECT_GT(valueOf(s, "process_resident_memory_bytes"), 1e6);
  EXPECT_GT(valueOf(s, "process_open_fds"), 2);
  EXPECT_GT(valueOf(s, "process_cpu_seconds_total"), 0);
  EXPECT_LT(std::abs(valueOf(s, "process_start_time_seconds") - static_cast<double>(std::time(nullptr))),
            600);
  app.reset();
  sim.stop();
}
