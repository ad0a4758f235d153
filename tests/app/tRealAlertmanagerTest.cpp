// The alarms reach a real Alertmanager (Debian's prometheus-alertmanager), started
// by the fixture on a free loopback port and stopped by it: each alarm appears
// through Alertmanager's own API with its labels, and resolves when it clears.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Notification.h"
#include "ProblemLog.h"
#include "tActiveAlarms.h"
#include "tAlarmControl.h"
#include "tAlertmanagerFeed.h"
#include "tAlertmanagerSender.h"
#include "tApp.h"
#include "tCoreTestSupport.h"
#include "tMonitor.h"
#include "tMonitoringFeeds.h"
#include "tSimServer.h"

namespace {

// The fixture skips every test when this file is absent.
constexpr const char* kAlertmanager = "/usr/bin/prometheus-alertmanager";

// One GET over HTTP/1.0 on loopback; the status (0 when there was no answer) and the body.
std::pair<int, QByteArray> httpGet(uint16_t port, const QByteArray& path) {
  // Sends HTTP/1.0 with Connection: close, so the end of the reply is the server closing. Reading
  // stops at that close or after 5 s.
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!s.waitForConnected(2000)) return {0, {}};
  s.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  QByteArray reply;
  QElapsedTimer t;
  t.start();
  while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000) {
    s.waitForReadyRead(200);
    reply += s.readAll();
  }
  // Picks up bytes that arrived together with the close.
  reply += s.readAll();
  const int end = reply.indexOf("\r\n\r\n");
  if (!reply.startsWith("HTTP/1.") || end < 0) return {0, {}};
  // In "HTTP/1.1 200 OK" the characters at offsets 9 to 11 are "200". The body starts after the
  // blank line.
  return {reply.mid(9, 3).toInt(), reply.mid(end + 4)};
}

// Owns the temporary folder that holds the configuration and storage, the Alertmanager process and
// its port. Each test fixture gets its own instance.
class RealAlertmanager {
 public:
  // Sends a terminate request first, waits up to 10 s, and only then kills the process.
  ~RealAlertmanager() {
    if (fproc.state() == QProcess::NotRunning) return;
    fproc.terminate();
    if (!fproc.waitForFinished(10000)) {
      fproc.kill();
      fproc.waitForFinished(5000);
    }
  }

  // Started and answering /-/ready; `why` says what went wrong otherwise. A port taken between
  // choosing it and the start is tried again with another.
  bool start(std::string& why) {
    // The configuration is written once and reused by every attempt below.
    const QString config = fdir.filePath("alertmanager.yml");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return (why = "cannot write the configuration", false);
    // A single receiver with no integrations, so nothing is delivered anywhere, yet alerts stay
    // visible through the API. The one-second group timings keep changes quick to show.
    f.write(
        "route:\n"
        "  receiver: nobody\n"
        "  group_wait: 1s\n"
        "  group_interval: 1s\n"
        "  repeat_interval: 1h\n"
        "receivers:\n"
        "  - name: nobody\n");
    f.close();
    // freePort() releases its probe before Alertmanager binds, so another process may grab the
    // port in between. Up to three ports are tried for that reason.
    for (int attempt = 0; attempt < 3; ++attempt) {
      fport = freePort();
      // Forwards Alertmanager's stderr, so its warnings appear in the test output.
      fproc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      fproc.start(kAlertmanager, {"--config.file=" + config, "--storage.path=" + fdir.filePath("data"),
                                  "--web.listen-address=127.0.0.1:" + QString::number(fport),
                                  "--cluster.listen-address=", "--log.level=warn"});
      if (!fproc.waitForStarted(10000)) return (why = "did not start", false);
      if (waitReady()) return true;
      // A process that is still running but never became ready is a hard failure. Only an exit
      // counts as a lost port and leads to another try.
      if (fproc.state() != QProcess::NotRunning) return (why = "not ready within 30 s", false);
    }
    return (why = "exited at start three times", false);
  }

  uint16_t port() const { return fport; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(fport); }

  // The alerts Alertmanager holds now (resolved ones are not listed).
  QJsonArray alerts() const {
    // An unanswered or non-200 query also yields an empty array.
    const auto [status, body] = httpGet(fport, "/api/v2/alerts");
    if (status != 200) return {};
    return QJsonDocument::fromJson(body).array();
  }

 private:
  // Port 0 makes the kernel pick a free loopback port. The probe closes when the function returns,
  // which frees the port.
  static uint16_t freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
  }
  // Polls /-/ready for up to 30 s. waitForFinished(100) serves both as the pause between polls and
  // as the check for an exit.
  bool waitReady() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
      if (httpGet(fport, "/-/ready").first == 200) return true;
      if (fproc.waitForFinished(100)) return false;  // ended (its port taken): start again
    }
    return false;
  }

  QTemporaryDir fdir;
  QProcess fproc;
  uint16_t fport = 0;
};

// Delivers posted events and processes pending ones three times over, so queued work that posts
// further work still gets done between polls.
void pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Waits for `pred` on Alertmanager's current alerts, pumping the event loop; false at the deadline.
bool waitForAlerts(const RealAlertmanager& am, const std::function<bool(const QJsonArray&)>& pred,
                   int timeoutMs = 20000) {
  // Polls every 100 ms or so, pumping events before each query, so the tested objects can act
  // between checks.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    pump();
    if (pred(am.alerts())) return true;
    QThread::msleep(100);
  }
  return false;
}

// Returns the first alert whose labels.alertname matches, or an empty object, which callers test
// with isEmpty().
QJsonObject findAlert(const QJsonArray& alerts, const QString& name) {
  for (const auto& v : alerts)
    if (v.toObject()["labels"].toObject()["alertname"].toString() == name) return v.toObject();
  return {};
}

class RealAlertmanagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFile::exists(kAlertmanager))
      GTEST_SKIP() << kAlertmanager << " is missing (scripts/setup installs it)";
    std::string why;
    ASSERT_TRUE(am.start(why)) << "Alertmanager: " << why;
  }
  RealAlertmanager am;
};

// Drives the sender and feed directly: alarms appear with their labels, a lost server link
// replaces the chassis alerts, acknowledgement adds annotations, and clearing conditions resolves
// each alert in turn.
TEST_F(RealAlertmanagerTest, AlarmsAppearWithTheirLabelsAndResolve) {
  tActiveAlarms alarms;
  ProblemLog problems;
  tAlertmanagerSender::Options options;
  // A short timeout and a 200 ms first retry let a failed post be retried well within the 20 s
  // waits.
  options.timeout = std::chrono::seconds(5);
  options.firstRetry = std::chrono::milliseconds(200);
  tAlertmanagerSender sender(tAlertmanagerSender::parseTargets(am.url(), {}), problems.sink(), options);
  tAlertmanagerFeed feed(alarms, sender, {});

  // The two subjects differ in name and address, so each alert's labels can be told apart.
  const tAlarmSubject device{"EOC16-01", "192.168.1.7"};
  const tAlarmSubject other{"EOC16-02", "192.168.1.8"};
  // Texts from the server are not to be trusted: quotes, a line break, a byte that is not UTF-8.
  const std::string hostile = "The current of POC-3 is \"9999.0mA\"\n and Abnormal. \xFF}";
  // According to the checks below, DeviceLost becomes ChassisLost with critical severity and no
  // port label. The Power condition with last value 3 becomes PocOutOfBand with port "3".
  alarms.setConditions(7, tAlarmCause::DeviceLost, device,
                       {{{7, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  alarms.setConditions(8, tAlarmCause::Power, other, {{{8, tAlarmCause::Power, 0, 3}, hostile}});

  ASSERT_TRUE(waitForAlerts(am, [](const QJsonArray& a) { return a.size() == 2; }))
      << QJsonDocument(am.alerts()).toJson().toStdString();
  const QJsonArray now = am.alerts();
  const QJsonObject lost = findAlert(now, "ChassisLost")["labels"].toObject();
  EXPECT_EQ(lost["site"].toString(), "main");
  EXPECT_EQ(lost["device"].toString(), "EOC16-01");
  EXPECT_EQ(lost["address"].toString(), "192.168.1.7");
  EXPECT_EQ(lost["severity"].toString(), "critical");
  EXPECT_FALSE(lost.contains("port"));
  const QJsonObject poc = findAlert(now, "PocOutOfBand");
  EXPECT_EQ(poc["labels"].toObject()["port"].toString(), "3");
  EXPECT_EQ(poc["labels"].toObject()["quantity"].toString(), "current");
  EXPECT_EQ(poc["labels"].toObject()["severity"].toString(), "warning");
  // Quotes and the line break arrive unchanged. The byte 0xFF arrives as U+FFFD, written here in
  // its UTF-8 form.
  EXPECT_EQ(poc["annotations"].toObject()["condition"].toString(),
            QString::fromUtf8("The current of POC-3 is \"9999.0mA\"\n and Abnormal. \xEF\xBF\xBD}"));

  // Without the link nothing is known of the chassis: their alerts resolve under the link's.
  alarms.setServerLink(true, {"", "10.0.0.1"}, "Server Offline");
  ASSERT_TRUE(waitForAlerts(am, [](const QJsonArray& a) {
    return a.size() == 1 && !findAlert(a, "ServerLinkDown").isEmpty();
  })) << QJsonDocument(am.alerts()).toJson().toStdString();
  const QJsonObject link = findAlert(am.alerts(), "ServerLinkDown")["labels"].toObject();
  EXPECT_EQ(link["address"].toString(), "10.0.0.1");
  EXPECT_FALSE(link.contains("device"));
  // With the link back, both chassis alerts are sent again.
  alarms.setServerLink(false, {"", "10.0.0.1"}, "Server Offline");
  EXPECT_TRUE(waitForAlerts(am, [](const QJsonArray& a) {
    return a.size() == 2 && !findAlert(a, "ChassisLost").isEmpty() && !findAlert(a, "PocOutOfBand").isEmpty();
  })) << QJsonDocument(am.alerts()).toJson().toStdString();

  // The acknowledgement reaches Alertmanager as the acknowledged_by and comment annotations.
  alarms.acknowledgeAll("alice", "crew on site");
  EXPECT_TRUE(waitForAlerts(am, [](const QJsonArray& a) {
    const QJsonObject notes = findAlert(a, "ChassisLost")["annotations"].toObject();
    return notes["acknowledged_by"].toString() == "alice" && notes["comment"].toString() == "crew on site";
  }));

  // Resolved alerts are not listed, so clearing subject 7 drops the count to one.
  alarms.setConditions(7, tAlarmCause::DeviceLost, device, {});
  EXPECT_TRUE(waitForAlerts(am, [](const QJsonArray& a) {
    return a.size() == 1 && findAlert(a, "ChassisLost").isEmpty();
  })) << QJsonDocument(am.alerts()).toJson().toStdString();

  alarms.setConditions(8, tAlarmCause::Power, other, {});
  EXPECT_TRUE(waitForAlerts(am, [](const QJsonArray& a) { return a.isEmpty(); }))
      << QJsonDocument(am.alerts()).toJson().toStdString();
  // Nothing in the whole sequence may have been reported as a problem.
  EXPECT_TRUE(problems.said().empty());
}

// The service's way: sys.ini names Alertmanager, the feeds follow the monitor's alarms.
TEST_F(RealAlertmanagerTest, MonitorFeedsItThroughTheSettings) {
  // Runs the service path: sys.ini names Alertmanager, tMonitoringFeeds reads it, and the
  // monitor's alarms feed it.
  tTempDir dir;
  // A bound socket that never listens: the workers' connections are refused and they stay quiet.
  const int quiet = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(quiet, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Reads back the port the kernel assigned.
  ASSERT_EQ(::getsockname(quiet, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // The first url entry is not http and must be reported. The second, with a trailing slash, must
  // still be used.
  writeFileText(dir / "sys.ini",
                "[sys]\nServerIP=127.0.0.1\n[alertmanager]\nurl=ftp://nowhere, " + am.url() + "/\n");
  { tApp(dir.path()).setLocalParams(ntohs(a.sin_port), 3600, 10000, 1); }
  {
    auto app = std::make_unique<tApp>(dir.path());
    app->setServiceUser("service");
    tMonitoringFeeds feeds(*app);
    std::vector<std::string> said;
    feeds.setProblemSink([&](const std::string& t) { said.push_back(t); });
    // True because one valid http entry remains after the ftp one is rejected.
    ASSERT_TRUE(feeds.alertmanagerOn());
    {
      tMonitor monitor(*app);
      monitor.alarms().setAudible(false);
      feeds.watchAlarms(monitor.alarms());
      monitor.start();
      // Per the waits below, value 0 reports the server link lost and value 1 reports it back.
      app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, 0, 0);
      ASSERT_TRUE(waitForAlerts(am, [](const QJsonArray& al) {
        const QJsonObject l = findAlert(al, "ServerLinkDown")["labels"].toObject();
        return al.size() == 1 && l["address"].toString() == "127.0.0.1" && l["site"].toString() == "main";
      })) << QJsonDocument(am.alerts()).toJson().toStdString();
      app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, 1, 0);
      EXPECT_TRUE(waitForAlerts(am, [](const QJsonArray& al) { return al.isEmpty(); }))
          << QJsonDocument(am.alerts()).toJson().toStdString();
    }
    // The monitor (and its alarms) ended first, as in the service; the feeds end after it safely.
    pump();
    // Exactly one problem is expected, the rejected ftp entry. Any send failure would add more.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("alertmanager: url entry 1 is not an http"), std::string::npos) << said[0];
  }
  ::close(quiet);
}

#ifdef TARVELION_BIN
// The program as the service unit starts it, against the simulator: the server going away is an
// alert, its return resolves it, and a stop signal still ends the program at once.
TEST_F(RealAlertmanagerTest, ServiceSendsServerLinkDownAndEndsPromptly) {
  // Runs the real program against the simulator, then checks that a stop signal still ends it
  // quickly with exit code 0.
  tTempDir dir;
  tSimOptions opt;
  // Port 0 lets the simulator pick its own port, which start() returns.
  opt.port = 0;
  opt.devices = 2;
  opt.cardEvery = 0;
  tSimServer sim(opt);
  const uint16_t simPort = sim.start();
  { tApp(dir.path()).setLocalParams(simPort, 3, 10000, 1); }
  writeFileText(dir / "sys.ini", "[sys]\nServerIP=127.0.0.1\n[alertmanager]\nurl=" + am.url() + "\n");

  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.path().string()));  // own lock
  // Without the flag the data folder is the working folder, which is set to dir below, where
  // sys.ini was written.
  env.remove(QStringLiteral("TARVELION_PER_USER_DATA"));
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  // Stderr goes to a file, which is read back into every failure message.
  p.setStandardErrorFile(QString::fromStdString((dir / "stderr.txt").string()));
  p.start(QStringLiteral(TARVELION_BIN), {QStringLiteral("--headless")});
  ASSERT_TRUE(p.waitForStarted(5000));
  const auto errors = [&] { return readFileText(dir / "stderr.txt"); };
  const auto linkDown = [](const QJsonArray& a) {
    const QJsonObject l = findAlert(a, "ServerLinkDown")["labels"].toObject();
    return l["address"].toString() == "127.0.0.1" && l["site"].toString() == "main";
  };

  QElapsedTimer t;
  t.start();
  while (!sim.clientConnected() && t.elapsed() < 20000) QThread::msleep(50);
  ASSERT_TRUE(sim.clientConnected()) << errors();
  // Stopping the simulator breaks the program's server link, and ServerLinkDown must appear within
  // 30 s.
  sim.stop();
  EXPECT_TRUE(waitForAlerts(am, linkDown, 30000)) << errors();
  sim.start();
  EXPECT_TRUE(waitForAlerts(
      am, [&](const QJsonArray& a) { return !linkDown(a); }, 30000))
      << errors();

  // Restarts the timer, so it measures only how long the shutdown takes.
  t.restart();
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(10000)) << errors();
  EXPECT_LT(t.elapsed(), 5000);
  EXPECT_EQ(p.exitCode(), 0) << errors();
  // The program writes alertmanager problems to stderr, so none may appear.
  EXPECT_EQ(errors().find("alertmanager:"), std::string::npos) << errors();
}
#endif

}  // namespace
