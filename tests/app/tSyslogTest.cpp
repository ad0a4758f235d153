// Event rows to the local syslog: RFC 5424 lines read back from a datagram
// socket standing in for /dev/log, and a missing socket reported once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <cctype>

#include "EventKinds.h"
#include "tApp.h"
#include "tCoreTestSupport.h"
#include "tMonitoringFeeds.h"
#include "tSyslogSender.h"

namespace {

// A bound unix datagram socket; receive() waits at most a second.
class tLogSocket {
 public:
  // Binds a datagram socket at `path` so the sender can reach it there. The zeroed sockaddr and
  // the copy of at most sizeof sun_path - 1 bytes keep the path zero-terminated. A failed bind
  // fails the test instead of throwing.
  explicit tLogSocket(const std::filesystem::path& path) {
    ffd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(ffd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The one-second receive timeout makes receive() give up and return nothing when no line was
    // sent, so the test does not block.
    timeval tv{1, 0};
    ::setsockopt(ffd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~tLogSocket() { ::close(ffd); }
  // One datagram is one syslog line. A timeout or error (-1) or an empty datagram gives nullopt,
  // and bytes past 4096 are cut off.
  std::optional<std::string> receive() {
    char buf[4096];
    const ssize_t n = ::recv(ffd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }

 private:
  // The descriptor is owned by this object and closed by the destructor.
  int ffd = -1;
};

// The parts of one RFC 5424 line. Only one structured-data element is kept: its id goes in sdid
// and its parameters in params. pri stays -1 until it is parsed.
struct Parsed {
  int pri = -1;
  std::string timestamp, host, app, procid, msgid, sdid, msg;
  std::map<std::string, std::string> params;
};

// The next space-free header field starting at `i`, which then points past its blank.
std::optional<std::string> field(const std::string& line, size_t& i) {
  // A field must be non-empty and followed by a blank. For "ab cd" from i = 0 it gives "ab" and
  // leaves i at 3; a last field with no blank after it fails.
  const size_t end = line.find(' ', i);
  if (end == std::string::npos || end == i) return std::nullopt;
  std::string f = line.substr(i, end - i);
  i = end + 1;
  return f;
}

// RFC 5424: <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID [SD-ID PARAM="VALUE"...] MSG
std::optional<Parsed> parse(const std::string& line) {
  // PRI is one to three digits between '<' and '>', so '>' must sit at index 2, 3 or 4; "<30>" has
  // it at 3, while "<>" and "<1234>" are refused.
  const size_t close = line.find('>');
  if (line.empty() || line[0] != '<' || close == std::string::npos || close < 2 || close > 4)
    return std::nullopt;
  Parsed p;
  for (size_t k = 1; k < close; ++k)
    if (!std::isdigit(static_cast<unsigned char>(line[k]))) return std::nullopt;
  // The digits were checked and there are at most three, so stoi gets a plain small number.
  p.pri = std::stoi(line.substr(1, close - 1));
  // VERSION must be "1" and a blank; the five header fields follow directly.
  if (line.compare(close + 1, 2, "1 ") != 0) return std::nullopt;
  size_t i = close + 3;
  // Pointers to the five header members let one loop fill them in order; the first missing field
  // rejects the line.
  std::string* fields[] = {&p.timestamp, &p.host, &p.app, &p.procid, &p.msgid};
  for (std::string* f : fields) {
    auto v = field(line, i);
    if (!v) return std::nullopt;
    *f = *v;
  }
  // Only a bracketed structured-data element is accepted, so a line whose structured data is the
  // nil value '-' fails here.
  if (i >= line.size() || line[i] != '[') return std::nullopt;
  ++i;
  while (i < line.size() && line[i] != ' ' && line[i] != ']') p.sdid += line[i++];
  // Each parameter is preceded by exactly one blank. The loop ends at the first character after a
  // value that is not a blank, which must be ']'.
  while (i < line.size() && line[i] == ' ') {
    ++i;
    std::string name;
    while (i < line.size() && line[i] != '=') name += line[i++];
    // A name must be followed by =" ; a name that runs to the end of the line fails here.
    if (line.compare(i, 2, "=\"") != 0) return std::nullopt;
    i += 2;
    std::string value;
    // A backslash is dropped and the character after it kept as is, so the sent text a\"b reads
    // back as a"b.
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;  // an escaped '"', '\' or ']'
      value += line[i];
    }
    // A value with no closing quote rejects the line.
    if (i >= line.size()) return std::nullopt;
    ++i;  // closing quote
    // A repeated parameter name keeps its last value.
    p.params[name] = value;
  }
  // Structured data must end with ']' and one blank; the whole rest of the line is the free-text
  // MSG.
  if (line.compare(i, 2, "] ") != 0) return std::nullopt;
  p.msg = line.substr(i + 2);
  return p;
}

}  // namespace

// Each case logs one row and reads exactly one datagram, so lines and cases pair up in order.
TEST(Syslog, EveryRowIsSentAsRfc5424WithStructuredData) {
  tTempDir dir;
  const auto sock = dir / "log.sock";
  tLogSocket log(sock);
  // The ini is written into the app's directory before tApp is built on it.
  writeFileText(dir / "sys.ini", "[syslog]\nenabled=1\n");
  tApp app(dir.path());
  tMonitoringFeeds feeds(app, {sock.string()});
  ASSERT_TRUE(feeds.syslogOn());

  struct Case {
    std::string fip;
    int64_t faddr;
    int32_t fport;
    uint8_t kind;
    uint16_t level;
    int severity;
    std::string msgid;
    std::string site = {};  // empty: the first site
  };
  // The cases cover the service as device, device-level and port-level rows, EoC at level 0 and 1
  // (severity 4 and 5), a device name with '"', ']' and '\' that must round-trip through escaping,
  // and one named site.
  const std::vector<Case> cases = {
      {"service", 0, 0, entLogin, 0, 6, "login"},
      {"192.168.1.4", 0, 0, entBoxOff, 0, 4, "box_off"},
      {"192.168.1.4", 0, 0, entBoxOn, 0, 5, "box_on"},
      {"192.168.1.5", 4, 3, entEoc, 0, 4, "eoc"},
      {"192.168.1.5", 4, 3, entEoc, 1, 5, "eoc"},
      {"192.168.1.6", 1250000000, 12, entpow_c, 0, 4, "pow_current"},
      {"192.168.1.6", 1250000000, 12, entpow_c_r, 0, 5, "pow_current_r"},
      {"weird \"] \\ name", 1, 1, entServerOff, 0, 4, "server_off"},
      {"192.168.1.4", 0, 0, entBoxOff, 0, 4, "box_off", "north-2"},
  };
  for (const Case& c : cases) {
    // No events are processed between logging and receive(), so the line must be sent within the
    // one-second receive timeout.
    app.addlog(tLogRow{c.fip, c.faddr, c.fport, c.kind, c.level, {}, c.site});
    const std::optional<std::string> line = log.receive();
    ASSERT_TRUE(line) << "nothing arrived for " << c.msgid;
    std::optional<Parsed> p = parse(*line);
    ASSERT_TRUE(p) << *line;
    // PRI is facility times eight plus severity, with facility 3 expected: severity 6 gives 30 and
    // severity 4 gives 28.
    EXPECT_EQ(p->pri, 3 * 8 + c.severity) << *line;
    EXPECT_EQ(p->app, "tarvelion");
    // The app runs in the test process, so PROCID is this process's id.
    EXPECT_EQ(p->procid, std::to_string(::getpid()));
    EXPECT_EQ(p->msgid, c.msgid);
    // RFC 3339 with milliseconds and a zone: 2026-12-13T11:53:22.123+01:00 or ...Z
    const QDateTime stamp = QDateTime::fromString(QString::fromStdString(p->timestamp), Qt::ISODateWithMs);
    EXPECT_TRUE(stamp.isValid()) << p->timestamp;
    // The zone is either 'Z' or a numeric offset such as +01:00, whose sign sits six characters
    // from the end.
    EXPECT_TRUE(p->timestamp.ends_with('Z') || p->timestamp[p->timestamp.size() - 6] == '+' ||
                p->timestamp[p->timestamp.size() - 6] == '-')
        << p->timestamp;
    // The stamp is taken when the row is sent, so it must be within five seconds of now.
    EXPECT_LT(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(p->sdid, "tarvelion@32473");
    EXPECT_EQ(p->params["device"], c.fip);
    EXPECT_EQ(p->params["address"], std::to_string(c.faddr));
    EXPECT_EQ(p->params["port"], std::to_string(c.fport));
    EXPECT_EQ(p->params["kind"], std::to_string(c.kind));
    EXPECT_EQ(p->params["kindName"], c.msgid);
    EXPECT_EQ(p->params["level"], std::to_string(c.level));
    // An empty site in the row is reported as "main".
    EXPECT_EQ(p->params["site"], c.site.empty() ? "main" : c.site);
    // MSG only has to contain the kind name; its other wording is not checked.
    EXPECT_NE(p->msg.find(c.msgid), std::string::npos);
  }
  // Sending to syslog does not replace storing: every case also left a row.
  EXPECT_EQ(app.logRowCount(), static_cast<int64_t>(cases.size()));
}

TEST(Syslog, MissingSocketIsReportedOnceAndLoggingGoesOn) {
  tTempDir dir;
  writeFileText(dir / "sys.ini", "[syslog]\nenabled=1\n");
  tApp app(dir.path());
  // Nothing is bound at this path yet, so every send fails until the block below.
  tMonitoringFeeds feeds(app, {(dir / "absent.sock").string()});
  std::vector<std::string> said;
  feeds.setProblemSink([&](const std::string& t) { said.push_back(t); });
  // Five failed sends in a row must produce a single report.
  for (int i = 0; i < 5; ++i) app.addlog("10.0.0.1", 0, 0, entBoxOff, 0);
  // Queued work runs so that any report is delivered to the sink before the counts are checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(app.logRowCount(), 5);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("absent.sock"), std::string::npos);

  // Once the socket exists messages flow again; a later loss is reported anew.
  {
    // Binding creates the socket file at the configured path. The sender must reach it now, rather
    // than stay off after its earlier failures.
    tLogSocket log(dir / "absent.sock");
    app.addlog("10.0.0.1", 0, 0, entBoxOn, 0);
    EXPECT_TRUE(log.receive());
  }
  // The socket file stays on disk after the descriptor is closed; removing it makes the path
  // missing again, and that must be reported a second time.
  std::filesystem::remove(dir / "absent.sock");
  app.addlog("10.0.0.1", 0, 0, entBoxOff, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(said.size(), 2u);
}

// The feeds object is built and destroyed at once; logging afterwards must still store the row.
TEST(Syslog, RowsLoggedAfterTheFeedsEndAreSafe) {
  tTempDir dir;
  writeFileText(dir / "sys.ini", "[syslog]\nenabled=1\n");
  tApp app(dir.path());
  { tMonitoringFeeds feeds(app, {(dir / "none.sock").string()}); }
  app.addlog("10.0.0.1", 0, 0, entBoxOff, 0);  // the observer outlives the feeds object
  EXPECT_EQ(app.logRowCount(), 1);
}
