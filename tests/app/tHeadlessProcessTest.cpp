// The installed program itself: --headless against the simulator on 127.0.0.1,
// ended by a signal with every row on disk; the single-instance guard across
// modes; the answers to --help, --version and bad options.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tApp.h"
#include "tCoreTestSupport.h"
#include "tSimServer.h"

namespace {

struct Row {
  std::string fip;
  int64_t faddr, fport, fevent, flevel;
};

std::vector<Row> readRows(const std::filesystem::path& db) {
  std::vector<Row> rows;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return rows;
  }
  sqlite3_busy_timeout(h, 2000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, "select fip,faddr,fport,fevent,flevel from SysLOG order by Id", -1, &st,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      rows.push_back({t ? t : "", sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                      sqlite3_column_int64(st, 3), sqlite3_column_int64(st, 4)});
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

// SQLite's verdict on the file, opened read-only ("ok" when sound).
std::string integrityCheck(const std::filesystem::path& db) {
  std::string verdict = "cannot open";
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "pragma integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      verdict = t ? t : "";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return verdict;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(50);
  }
  return true;
}

class HeadlessProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    tSimOptions opt;
    opt.port = 0;
    opt.devices = 8;
    opt.cardEvery = 0;
    sim = std::make_unique<tSimServer>(opt);
    const uint16_t port = sim->start();
    {
      // The folder as an operator leaves it: database pointing at the server, server address in sys.ini.
      tApp app(dir.path());
      app.setLocalParams(port, 3, 10000, 1);
    }
    // The database is held exclusively while the program runs; its progress is watched through
    // its metrics endpoint, on a port the program picks and names on stderr, and the rows are read
    // once it has ended.
    writeFileText(dir / "sys.ini", "[sys]\nServerIP=127.0.0.1\n[metrics]\nport=0\n");
  }

  // The metrics port the latest program named on stderr (0: none yet).
  uint16_t metricsPort() const {
    const std::string text = errors();
    const std::string key = "metrics: listening on 127.0.0.1:";
    const size_t at = text.rfind(key);
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::atoi(text.c_str() + at + key.size()));
  }

  // The running program's metrics text (empty: no answer).
  QByteArray metrics() const {
    const uint16_t port = metricsPort();
    if (port == 0) return {};
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import urllib.request,sys\n"
                             "print(urllib.request.urlopen(sys.argv[1],timeout=5).read().decode())"),
              QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)});
    if (!py.waitForFinished(10000) || py.exitCode() != 0) return {};
    return py.readAllStandardOutput();
  }

  // Events logged so far of one kind, as the running program reports them (-1: no answer).
  int eventsLogged(const char* kind) const {
    const QByteArray key = QByteArray("tarvelion_events_logged_total{kind=\"") + kind + "\"} ";
    const QByteArray text = metrics();
    const qsizetype at = text.indexOf(key);
    if (at < 0) return -1;
    const qsizetype end = text.indexOf('\n', at);
    return text.mid(at + key.size(), end - at - key.size()).toInt();
  }

  // Chassis that have reported at least once (their first status is in) and still report.
  int chassisReporting() const {
    int n = 0;
    for (const QByteArray& line : metrics().split('\n'))
      n += line.startsWith("tarvelion_device_online{") && line.endsWith("} 1");
    return n;
  }

  QProcess* start(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.path().string()));  // own lock
    env.remove(QStringLiteral("TARVELION_PER_USER_DATA"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QString::fromStdString(dir.path().string()));
    p->setStandardErrorFile(QString::fromStdString((dir / "stderr.txt").string()), QIODevice::Append);
    p->start(QStringLiteral(TARVELION_BIN), args);
    EXPECT_TRUE(p->waitForStarted(5000));
    procs.push_back(std::move(p));
    return procs.back().get();
  }

  // Sends `signo` and returns the milliseconds until the process ended (-1: it did not within 10 s).
  static qint64 stopWith(QProcess& p, int signo) {
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(p.processId()), signo);
    if (!p.waitForFinished(10000)) return -1;
    return t.elapsed();
  }

  bool logged(const char* kind, int atLeast, int ms = 20000) const {
    return waitUntil([&] { return eventsLogged(kind) >= atLeast; }, ms);
  }
  std::string errors() const { return readFileText(dir / "stderr.txt"); }

  tTempDir dir;
  std::unique_ptr<tSimServer> sim;
  std::vector<std::unique_ptr<QProcess>> procs;
};

bool hasServiceStart(const std::vector<Row>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const Row& r) { return r.fevent == 0 && r.fip == "service"; });
}

}  // namespace

TEST_F(HeadlessProcess, RecordsEventsAndEndsCleanlyOnSigterm) {
  QProcess* p = start({QStringLiteral("--headless")});
  ASSERT_TRUE(logged("login", 1)) << errors();
  ASSERT_TRUE(waitUntil([&] { return sim->clientConnected(); }, 10000));
  // Every chassis reports once (first contact writes no row) before one of them changes.
  ASSERT_TRUE(waitUntil([&] { return chassisReporting() == 8; }, 20000)) << errors();

  // A link of chassis 1 goes down: the service writes the same status row the console would.
  const int before = eventsLogged("eoc");
  ASSERT_GE(before, 0);
  tSimEvent lose;
  lose.kind = tSimEventKind::LoseLink;
  lose.id = 1;
  lose.port = 0;
  sim->inject(lose);
  const auto lossLogged = [](const std::vector<Row>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const Row& r) {
      return r.fip == "192.168.1.1" && (r.fevent == 17 || r.fevent == 18 || r.fevent == 21) && r.flevel == 0;
    });
  };
  ASSERT_TRUE(logged("eoc", before + 1)) << errors();

  const qint64 ms = stopWith(*p, SIGTERM);
  EXPECT_GE(ms, 0) << "did not end";
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p->exitCode(), 0) << errors();
  // Closed cleanly: the last connection checkpointed the write-ahead log into the file and removed
  // it, and what is on disk passes SQLite's own check.
  EXPECT_FALSE(std::filesystem::exists(dir / "SysDb.dat-wal"));
  EXPECT_EQ(integrityCheck(dir / "SysDb.dat"), "ok");
  const std::vector<Row> rows = readRows(dir / "SysDb.dat");
  EXPECT_TRUE(hasServiceStart(rows));
  EXPECT_TRUE(lossLogged(rows));
}

TEST_F(HeadlessProcess, SigintEndsItTooAndTheGuardHoldsAcrossModes) {
  QProcess* p = start({QStringLiteral("--headless")});
  ASSERT_TRUE(logged("login", 1)) << errors();

  // A second service says why and fails; a second console ends silently as it always did.
  QProcess* second = start({QStringLiteral("--headless")});
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitCode(), 1);
  EXPECT_NE(errors().find("already running"), std::string::npos);
  QProcess* console = start({QStringLiteral("-platform"), QStringLiteral("offscreen")});
  ASSERT_TRUE(console->waitForFinished(10000));
  EXPECT_EQ(console->exitCode(), 0);
  EXPECT_EQ(errors().find("QELSYSSoftx"), std::string::npos);

  const qint64 ms = stopWith(*p, SIGINT);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(p->exitCode(), 0);
  // The service is gone: the lock is free again for the next start.
  QProcess* again = start({QStringLiteral("--headless")});
  ASSERT_TRUE(logged("login", 1)) << errors();
  EXPECT_GE(stopWith(*again, SIGTERM), 0);
  EXPECT_EQ(again->exitCode(), 0);
  const std::vector<Row> rows = readRows(dir / "SysDb.dat");
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.fevent == 0; }), 2);
}

TEST_F(HeadlessProcess, OptionAnswers) {
  struct Case {
    QStringList args;
    int code;
    QByteArray out;
    QByteArray err;
  };
  const std::vector<Case> cases = {
      {{QStringLiteral("--help")}, 0, "--headless", ""},
      {{QStringLiteral("--version")}, 0, "tarvelion 1.0", ""},
      {{QStringLiteral("--bogus")}, 2, "", "unknown option '--bogus'"},
      {{QStringLiteral("--headless"), QStringLiteral("now")}, 2, "", "unexpected argument 'now'"},
  };
  for (const Case& c : cases) {
    QProcess* p = start(c.args);
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), c.code) << c.args.join(' ').toStdString();
    const QByteArray out = p->readAllStandardOutput();
    const QByteArray err = QByteArray::fromStdString(errors());
    if (!c.out.isEmpty()) {
      EXPECT_NE(out.indexOf(c.out), -1) << out.toStdString();
    }
    if (!c.err.isEmpty()) {
      EXPECT_NE(err.indexOf(c.err), -1) << err.toStdString();
    }
  }
  // None of them touched the folder.
  EXPECT_EQ(readRows(dir / "SysDb.dat").size(), 0u);
}
