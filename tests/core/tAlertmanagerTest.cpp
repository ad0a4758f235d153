// The Alertmanager feed without Alertmanager: the JSON it posts, the queue between
// the monitor and the sender, the addresses it accepts, the alerts it makes of
// alarms, and the sender against a loopback HTTP stub that fails, recovers or hangs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AlertJson.h"
#include "AwaitOrAbort.h"
#include "ProblemLog.h"
#include "tActiveAlarms.h"
#include "tAlertQueue.h"
#include "tAlertmanagerFeed.h"
#include "tAlertmanagerSender.h"

using namespace std::chrono_literals;

namespace {

// Builds a firing alert with two labels, alertname and device, a summary annotation of the form
// "<name> on <device>", and a fixed startsAt of 1'700'000'000'000 ms. rfc3339 writes that start
// time as 2023-11-14T22:13:20.000Z, as the array test expects. endsAt is left empty.
tAlert alertNamed(const std::string& name, const std::string& device = "dev1") {
  tAlert a;
  a.labels = {{"alertname", name}, {"device", device}};
  a.annotations = {{"summary", name + " on " + device}};
  a.startsAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));
  return a;
}

// Parse failures are recorded as non-fatal expectations with the input text attached. The function
// still returns doc.array(), which is empty when the text is not an array, so callers keep going
// and their own size checks fail.
QJsonArray parsedArray(const std::string& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  EXPECT_TRUE(doc.isArray()) << json;
  return doc.array();
}

// ---------------------------------------------------------------- JSON

TEST(AlertJson, StringsAreEscapedAndMadeValidUtf8) {
  // Each row is checked twice: against the exact bytes jsonString writes, and against what a real
  // JSON reader (Qt) decodes from them. An escape that is well-formed but maps to the wrong
  // character therefore still fails.
  struct Case {
    const char* what;
    std::string in;
    std::string json;     // exactly what is written
    std::string decoded;  // what a JSON reader makes of it
  };
  // The rows below expect one fffd in place of each input byte that cannot stay. For example, the
  // three-byte surrogate row gives three and the four-byte row above the limit gives four.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain", "C-LINK 1~4 no signal", "\"C-LINK 1~4 no signal\"", "C-LINK 1~4 no signal"},
      {"empty", "", "\"\"", ""},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")", R"(a"b\c)"},
      {"line breaks and tab", "a\nb\r\tc", R"("a\nb\r\tc")", "a\nb\r\tc"},
      {"NUL", std::string("x\0y", 3), R"("x\u0000y")", std::string("x\0y", 3)},
      {"other controls and DEL", "\x01\x1f\x7f", R"("\u0001\u001f\u007f")", "\x01\x1f\x7f"},
      {"breaking out of the string", R"(x"},{"labels":{"alertname":"Fake"}},{"a":")",
       R"("x\"},{\"labels\":{\"alertname\":\"Fake\"}},{\"a\":\"")",
       R"(x"},{"labels":{"alertname":"Fake"}},{"a":")"},
      {"Chinese kept", "1号卡槽拔出", "\"1号卡槽拔出\"", "1号卡槽拔出"},
      {"four-byte character kept", "\xF0\x9F\x94\xA5", "\"\xF0\x9F\x94\xA5\"", "\xF0\x9F\x94\xA5"},
      {"line separators escaped",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       R"("a\u2028b\u2029")",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9"},
      {"stray byte", "a\xFFz", "\"a" + fffd + "z\"", "a" + fffd + "z"},
      {"cut sequence", "\xE5\x8F", "\"" + fffd + fffd + "\"", fffd + fffd},
      {"cut sequence at the end of a longer text", "ok\xF0\x9F", "\"ok" + fffd + fffd + "\"",
       "ok" + fffd + fffd},
      {"overlong slash", "\xC0\xAF", "\"" + fffd + fffd + "\"", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\"", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\"",
       fffd + fffd + fffd + fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string json = jsonString(c.in);
    EXPECT_EQ(json, c.json);
    // The single string is wrapped in brackets because parsedArray accepts only arrays. For rows
    // with invalid bytes the decoded value differs from the input.
    const QJsonArray round = parsedArray("[" + json + "]");
    ASSERT_EQ(round.size(), 1);
    EXPECT_EQ(round[0].toString().toStdString(), c.decoded);
  }
}

TEST(AlertJson, TimesAreRfc3339InUtcWithMilliseconds) {
  using std::chrono::milliseconds;
  using tp = std::chrono::system_clock::time_point;
  // Output is always UTC with a Z suffix and exactly three fractional digits; the epoch row shows
  // ".000" is written rather than dropped.
  EXPECT_EQ(rfc3339(tp(milliseconds(1'234'567'890'123))), "2009-02-13T23:31:30.123Z");
  EXPECT_EQ(rfc3339(tp(milliseconds(0))), "1970-01-01T00:00:00.000Z");
  // The last millisecond of a year must stay .999 in the same second, with no rounding carried
  // into the next year.
  EXPECT_EQ(rfc3339(tp(milliseconds(1'798'761'599'999))), "2026-12-31T23:59:59.999Z");
}

TEST(AlertJson, ArrayHoldsEachAlertWithItsTimesAndLeavesEmptyValuesOut) {
  tAlert firing = alertNamed("ChassisLost");
  // A label with an empty value must be left out entirely; the expected text below has no port
  // key.
  firing.labels.emplace_back("port", "");  // no port: no label
  // A quote in the device name checks escaping inside label values and inside the summary built
  // from them.
  tAlert ended = alertNamed("SignalLost", "dev\"2");
  // 90 s after the start: 22:13:20 + 90 s gives the 22:14:50 expected below.
  ended.endsAt = ended.startsAt + 90s;
  const std::vector<tAlert> alerts = {firing, ended};
  const std::string json = alertsJson(alerts);
  // The exact text pins the key order: labels, annotations, startsAt, then endsAt only when it is
  // set.
  EXPECT_EQ(
      json,
      R"([{"labels":{"alertname":"ChassisLost","device":"dev1"},"annotations":{"summary":"ChassisLost on dev1"},)"
      R"("startsAt":"2023-11-14T22:13:20.000Z"},)"
      R"({"labels":{"alertname":"SignalLost","device":"dev\"2"},"annotations":{"summary":"SignalLost on dev\"2"},)"
      R"("startsAt":"2023-11-14T22:13:20.000Z","endsAt":"2023-11-14T22:14:50.000Z"}])");
  // Parsing back confirms that the exact text above is valid JSON and carries the same values.
  const QJsonArray a = parsedArray(json);
  ASSERT_EQ(a.size(), 2);
  const QJsonObject first = a[0].toObject();
  EXPECT_FALSE(first["labels"].toObject().contains("port"));
  EXPECT_EQ(first["startsAt"].toString(), "2023-11-14T22:13:20.000Z");
  EXPECT_FALSE(first.contains("endsAt"));
  const QJsonObject second = a[1].toObject();
  EXPECT_EQ(second["labels"].toObject()["device"].toString(), "dev\"2");
  EXPECT_EQ(second["endsAt"].toString(), "2023-11-14T22:14:50.000Z");
  // An empty list is written as an empty JSON array, not as an empty string.
  EXPECT_EQ(alertsJson({}), "[]");
}

// ---------------------------------------------------------------- queue

TEST(AlertQueue, NewestStateOfAnAlarmWins) {
  // The queue holds one waiting state per alarm id. A second push for id 1 replaces A, and
  // pushCleared(2) replaces B with an empty state, so size counts distinct ids: 2.
  tAlertQueue q(8);
  EXPECT_TRUE(q.push(1, alertNamed("A")));
  EXPECT_TRUE(q.push(2, alertNamed("B")));
  EXPECT_TRUE(q.push(1, alertNamed("A2")));
  EXPECT_TRUE(q.pushCleared(2));
  EXPECT_EQ(q.size(), 2u);
  // A deadline of now makes take return at once with whatever is waiting.
  const tAlertQueue::Batch b = q.take(std::chrono::steady_clock::now());
  ASSERT_EQ(b.updates.size(), 2u);
  ASSERT_TRUE(b.updates.at(1).has_value());
  EXPECT_EQ(b.updates.at(1)->labels[0].second, "A2");
  // A cleared alarm arrives as an empty optional rather than being removed from the batch.
  EXPECT_FALSE(b.updates.at(2).has_value());
  EXPECT_EQ(b.dropped, 0u);
  // take hands over everything it holds, leaving the queue empty.
  EXPECT_EQ(q.size(), 0u);
}

TEST(AlertQueue, BoundedDropsNewAlarmsButStillTakesNewerStates) {
  // With capacity 2, ids 3 and 4 are new and refused (false), and both are counted in the batch's
  // dropped field. Replacing ids 1 and 2, which are already waiting, needs no new room and
  // succeeds.
  tAlertQueue q(2);
  EXPECT_TRUE(q.push(1, alertNamed("A")));
  EXPECT_TRUE(q.push(2, alertNamed("B")));
  EXPECT_FALSE(q.push(3, alertNamed("C")));
  EXPECT_FALSE(q.pushCleared(4));
  EXPECT_TRUE(q.push(1, alertNamed("A2")));  // an alarm already waiting is replaced, not added
  EXPECT_TRUE(q.pushCleared(2));
  const tAlertQueue::Batch b = q.take(std::chrono::steady_clock::now());
  EXPECT_EQ(b.updates.size(), 2u);
  EXPECT_EQ(b.dropped, 2u);
  EXPECT_FALSE(b.updates.contains(3));
  EXPECT_EQ(b.updates.at(1)->labels[0].second, "A2");
  // Taken: room again.
  EXPECT_TRUE(q.push(3, alertNamed("C")));
}

TEST(AlertQueue, SnapshotReplacesOlderStatesAndNewerOnesFollowIt) {
  // pushSnapshot discards the single states queued before it, so ids 1 and 2 appear nowhere. A
  // batch can carry both the snapshot (id 5 only) and the updates pushed after it (id 6).
  tAlertQueue q(8);
  q.push(1, alertNamed("A"));
  q.pushCleared(2);
  q.pushSnapshot({{5, alertNamed("E")}});
  q.push(6, alertNamed("F"));
  const tAlertQueue::Batch b = q.take(std::chrono::steady_clock::now());
  ASSERT_TRUE(b.snapshot.has_value());
  EXPECT_EQ(b.snapshot->size(), 1u);
  EXPECT_TRUE(b.snapshot->contains(5));
  ASSERT_EQ(b.updates.size(), 1u);
  EXPECT_TRUE(b.updates.contains(6));
}

// take returns on whichever comes first: a push, its deadline, or close.
TEST(AlertQueue, TakeWaitsForAPushOrTheDeadlineAndCloseEndsTheWait) {
  tAlertQueue q(8);
  // Nothing pushed: back at the deadline, empty.
  EXPECT_TRUE(q.take(std::chrono::steady_clock::now() + 20ms).empty());
  // A push from another thread ends a long wait.
  auto taken = std::async(std::launch::async, [&] { return q.take(std::chrono::steady_clock::now() + 60s); });
  // This push from the test thread must wake a take that would otherwise wait 60 s; awaitOrAbort
  // bounds the wait to 10 s.
  q.push(9, alertNamed("I"));
  awaitOrAbort(taken, 10s, "take after a push");
  EXPECT_TRUE(taken.get().updates.contains(9));
  auto closed =
      std::async(std::launch::async, [&] { return q.take(std::chrono::steady_clock::now() + 60s); });
  // close wakes a 60 s take with an empty batch, and pushes after close are refused.
  q.close();
  awaitOrAbort(closed, 10s, "take after close");
  EXPECT_TRUE(closed.get().empty());
  EXPECT_TRUE(q.closed());
  EXPECT_FALSE(q.push(10, alertNamed("J")));
}

// ---------------------------------------------------------------- addresses

TEST(AlertmanagerTargets, OnlyHttpAddressesAreTakenAndBadEntriesReportedOnce) {
  // problems lists, in order, a fragment that each reported message must contain; every message
  // must also begin with "alertmanager: url ".
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> endpoints;
    std::vector<std::string> problems;  // a part of each message, in order
  };
  // Blank entries are ignored without a message. Duplicates are kept once, in first-seen order. An
  // upper-case scheme is lower-cased. A trailing slash on a path prefix is not doubled when the
  // API path is appended. Bad entries are skipped with a message naming their 1-based position,
  // and good entries around them are kept.
  const std::vector<Case> cases = {
      {"empty", "", {}, {}},
      {"blank entries", " , ,", {}, {}},
      {"one", "http://127.0.0.1:9093", {"http://127.0.0.1:9093/api/v2/alerts"}, {}},
      {"prefix and slash", "https://am.example.org/am/", {"https://am.example.org/am/api/v2/alerts"}, {}},
      {"cluster",
       " http://am1:9093 ,http://am2:9093,http://am1:9093",
       {"http://am1:9093/api/v2/alerts", "http://am2:9093/api/v2/alerts"},
       {}},
      {"upper-case scheme", "HTTP://am:9093", {"http://am:9093/api/v2/alerts"}, {}},
      {"other scheme", "ftp://am:9093", {}, {"entry 1 is not an http:// or https:// address; skipped"}},
      {"no scheme", "am:9093", {}, {"entry 1 "}},
      {"file", "file:///etc/passwd", {}, {"entry 1 "}},
      {"query", "http://am:9093/?x=1", {}, {"entry 1 has a query or fragment"}},
      {"space inside", "http://am 1:9093", {}, {"entry 1 contains spaces"}},
      {"good ones kept around a bad one",
       "http://a:1, javascript:alert(1), http://b:2",
       {"http://a:1/api/v2/alerts", "http://b:2/api/v2/alerts"},
       {"entry 2 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> said;
    // parseTargets takes the comma-separated list and a callback called once per problem; here the
    // callback collects the messages.
    const auto targets =
        tAlertmanagerSender::parseTargets(c.list, [&](const std::string& t) { said.push_back(t); });
    std::vector<std::string> endpoints;
    for (const auto& t : targets) endpoints.push_back(t.endpoint);
    EXPECT_EQ(endpoints, c.endpoints);
    // The count is asserted first so the indexing in the loop below stays in range.
    ASSERT_EQ(said.size(), c.problems.size());
    for (size_t i = 0; i < said.size(); ++i) {
      EXPECT_NE(said[i].find(c.problems[i]), std::string::npos) << said[i];
      // rfind with start position 0 succeeds only at index 0, making this a prefix test.
      EXPECT_EQ(said[i].rfind("alertmanager: url ", 0), 0u) << said[i];
    }
  }
}

TEST(AlertmanagerTargets, PasswordsNeverReachTheMessages) {
  std::vector<std::string> said;
  // The first entry carries a user and password. The second entry has the same credentials but the
  // wrong scheme, so it is skipped and produces the one message.
  const auto targets = tAlertmanagerSender::parseTargets("https://user:s3cret@am:9093, ftp://user:s3cret@am",
                                                         [&](const std::string& t) { said.push_back(t); });
  ASSERT_EQ(targets.size(), 1u);
  // The endpoint used to connect keeps the credentials, while shown, the form used in messages,
  // drops them.
  EXPECT_NE(targets[0].endpoint.find("s3cret"), std::string::npos);  // still used to log in
  EXPECT_EQ(targets[0].shown, "https://am:9093/api/v2/alerts");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].find("s3cret"), std::string::npos) << said[0];
}

// ---------------------------------------------------------------- alerts of alarms

std::string labelOf(const tAlert& a, const std::string& name) {
  for (const auto& [n, v] : a.labels)
    if (n == name) return v;
  return "<none>";
}

std::string annotationOf(const tAlert& a, const std::string& name) {
  // Same lookup as labelOf, over annotations.
  for (const auto& [n, v] : a.annotations)
    if (n == name) return v;
  return "<none>";
}

// Each row shows how alertOf turns an alarm key into a name and labels. For StatusEntry, the key's
// third field picks the name and the fourth becomes the entry label, except for PocPortOff, where
// it becomes the port. For Power, the fourth field is the port and the third picks the quantity: 0
// current, 1 voltage, 2 power. ServerLink and DeviceLost carry neither, and only these two are
// critical.
TEST(AlertmanagerFeed, EachKindOfConditionHasItsNameAndDistinctLabels) {
  struct Case {
    tAlarmKey key;
    std::string alertname, port, entry, quantity, severity;
  };
  const std::vector<Case> cases = {
      {{0, tAlarmCause::ServerLink, 0, 0}, "ServerLinkDown", "<none>", "<none>", "<none>", "critical"},
      {{7, tAlarmCause::DeviceLost, 0, 0}, "ChassisLost", "<none>", "<none>", "<none>", "critical"},
      {{7, tAlarmCause::StatusEntry, 1, 2}, "SignalLost", "<none>", "2", "<none>", "warning"},
      {{7, tAlarmCause::StatusEntry, 2, 1}, "IpLinkDown", "<none>", "1", "<none>", "warning"},
      {{7, tAlarmCause::StatusEntry, 3, 4}, "CurrentLimit", "<none>", "4", "<none>", "warning"},
      {{7, tAlarmCause::StatusEntry, 4, 12}, "PocPortOff", "12", "<none>", "<none>", "warning"},
      {{7, tAlarmCause::StatusEntry, 5, 0}, "UplinkDown", "<none>", "0", "<none>", "warning"},
      {{7, tAlarmCause::Power, 0, 3}, "PocOutOfBand", "3", "<none>", "current", "warning"},
      {{7, tAlarmCause::Power, 1, 3}, "PocOutOfBand", "3", "<none>", "voltage", "warning"},
      {{7, tAlarmCause::Power, 2, 16}, "PocOutOfBand", "16", "<none>", "power", "warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alertname + " " + std::to_string(c.key.a) + "/" + std::to_string(c.key.k));
    tActiveAlarm alarm;
    alarm.key = c.key;
    // The subject's two parts become the device and address labels; the site label comes from the
    // second argument of alertOf.
    alarm.subject = {"EOC16-01", "192.168.1.7"};
    alarm.condition = "text";
    const tAlert a = tAlertmanagerFeed::alertOf(alarm, "main");
    EXPECT_EQ(labelOf(a, "alertname"), c.alertname);
    EXPECT_EQ(labelOf(a, "site"), "main");
    EXPECT_EQ(labelOf(a, "device"), "EOC16-01");
    EXPECT_EQ(labelOf(a, "address"), "192.168.1.7");
    EXPECT_EQ(labelOf(a, "port"), c.port);
    EXPECT_EQ(labelOf(a, "entry"), c.entry);
    EXPECT_EQ(labelOf(a, "quantity"), c.quantity);
    EXPECT_EQ(labelOf(a, "severity"), c.severity);
  }
}

TEST(AlertmanagerFeed, AnnotationsCarryTextSinceAndAcknowledgement) {
  tActiveAlarm alarm;
  alarm.key = {7, tAlarmCause::DeviceLost, 0, 0};
  alarm.subject = {"EOC16-01", "192.168.1.7"};
  alarm.condition = "Device Offline";
  alarm.since = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'234'567'890'123));
  tAlert a = tAlertmanagerFeed::alertOf(alarm, "main");
  // The summary joins the condition, device and address as "<condition>: <device> (<address>)".
  EXPECT_EQ(annotationOf(a, "summary"), "Device Offline: EOC16-01 (192.168.1.7)");
  EXPECT_EQ(annotationOf(a, "condition"), "Device Offline");
  EXPECT_EQ(annotationOf(a, "since"), "2009-02-13T23:31:30.123Z");
  EXPECT_EQ(annotationOf(a, "acknowledged_by"), "<none>");
  // The alert starts at the alarm's since time and has no endsAt while the alarm is active.
  EXPECT_EQ(a.startsAt, alarm.since);
  EXPECT_FALSE(a.endsAt.has_value());

  // Acknowledging adds acknowledged_by, acknowledged_at and comment. ackAt is 60 s after since, so
  // 23:31:30.123 becomes 23:32:30.123.
  alarm.acknowledged = true;
  alarm.ackBy = "alice";
  alarm.ackAt = alarm.since + 60s;
  // The quotes stay raw in the annotation; escaping happens only when the JSON is written.
  alarm.ackComment = "crew \"on site\"";
  a = tAlertmanagerFeed::alertOf(alarm, "main");
  EXPECT_EQ(annotationOf(a, "acknowledged_by"), "alice");
  EXPECT_EQ(annotationOf(a, "acknowledged_at"), "2009-02-13T23:32:30.123Z");
  EXPECT_EQ(annotationOf(a, "comment"), "crew \"on site\"");
}

// ---------------------------------------------------------------- the sender against a stub

// Answers POSTs on 127.0.0.1 with the statuses it is given (then 200), or holds them unanswered.
class HttpStub {
 public:
  // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back.
  // The serve thread starts last, after fport is set.
  HttpStub() {
    flisten = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(flisten, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(flisten, 16), 0);
    EXPECT_EQ(::getsockname(flisten, reinterpret_cast<sockaddr*>(&a), &len), 0);
    fport = ntohs(a.sin_port);
    fthread = std::thread([this] { serve(); });
  }
  // fstop is seen by serve within one 100 ms poll. Held sockets are closed only after join,
  // because fheld is touched without the lock and only by the serve thread until then.
  ~HttpStub() {
    fstop = true;
    fthread.join();
    for (int fd : fheld) ::close(fd);
    ::close(flisten);
  }
  uint16_t port() const { return fport; }
  // Statuses are used in order, one per request; once the list is empty, every request gets 200.
  void answerWith(std::vector<int> statuses) {
    std::lock_guard g(flock);
    fstatuses = std::move(statuses);
  }
  // From now on, each request is still recorded and consumes a status, but gets no reply; its
  // socket is kept open in fheld until the stub is destroyed.
  void hang() { fhang = true; }
  // Returns a copy taken under the lock, so callers can read it while serve keeps appending.
  std::vector<std::string> bodies() {
    std::lock_guard g(flock);
    return fbodies;
  }
  // Returns false if pred is still false after timeout. pred runs with flock held, so it must not
  // call bodies() or anything else that locks flock.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& pred,
               std::chrono::seconds timeout) {
    std::unique_lock g(flock);
    return fcv.wait_for(g, timeout, [&] { return pred(fbodies); });
  }

 private:
  // Waits (a tenth of a second at a time, to see a stop) until `fd` is readable.
  bool readable(int fd) {
    while (!fstop) {
      pollfd p{fd, POLLIN, 0};
      // Errors and time-outs both loop again, so this returns false only once fstop is set.
      if (::poll(&p, 1, 100) > 0) return true;
    }
    return false;
  }
  // Handles one connection at a time and one request per connection, then closes it or holds it.
  void serve() {
    while (readable(flisten)) {
      const int fd = ::accept4(flisten, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept just goes back to waiting.
      if (fd < 0) continue;
      std::string request;
      // need stays npos until the blank line ending the headers arrives. It then becomes header
      // length + 4 + Content-Length; for example, headers ending at offset 100 with Content-Length
      // 20 give need = 124.
      size_t need = std::string::npos;
      char buf[4096];
      // Reading stops once need bytes are in, at end of stream or error, or when the stub is
      // stopping.
      while (request.size() < need && readable(fd)) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
        const size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        // The header name must match this exact spelling. When it is absent, or found only after
        // the headers, the body length is taken as 0.
        const size_t cl = request.find("Content-Length: ");
        // Adding 16 skips "Content-Length: ", and stoul stops at the \r after the digits.
        need = end + 4 + (cl < end ? std::stoul(request.substr(cl + 16)) : 0);
      }
      const size_t end = request.find("\r\n\r\n");
      int status = 200;
      {
        std::lock_guard g(flock);
        // Only requests whose headers completed are recorded, and a body is recorded even when it
        // arrived incomplete.
        if (end != std::string::npos) fbodies.push_back(request.substr(end + 4));
        if (!fstatuses.empty()) {
          status = fstatuses.front();
          fstatuses.erase(fstatuses.begin());
        }
      }
      // Wakes waitFor after the lock is released; the request is recorded before any reply goes
      // out.
      fcv.notify_all();
      if (fhang) {
        fheld.push_back(fd);
        continue;
      }
      // The reply body "oops\n" is 5 bytes, matching its Content-Length; the sender tests look for
      // "HTTP 500 oops" in their messages.
      const std::string reply =
          "HTTP/1.1 " + std::to_string(status) +
          " X\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\noops\n";
      // The write result is ignored, and the connection is closed right after either way.
      [[maybe_unused]] const ssize_t sent = ::write(fd, reply.data(), reply.size());
      ::close(fd);
    }
  }

  int flisten = -1;
  uint16_t fport = 0;
  // Both flags are set by the test thread and read by the serve thread without flock, hence
  // atomic.
  std::atomic<bool> fstop{false};
  std::atomic<bool> fhang{false};
  // flock guards fstatuses and fbodies; fcv is signalled after each recorded request.
  std::mutex flock;
  std::condition_variable fcv;
  std::vector<int> fstatuses;
  std::vector<std::string> fbodies;
  // Sockets of unanswered requests in hang mode, closed by the destructor.
  std::vector<int> fheld;
  std::thread fthread;
};

tAlertmanagerSender::Options fastOptions() {
  // With a 60 s resend, no periodic resend happens within these tests unless one shortens it; the
  // short retry values keep failure tests quick.
  tAlertmanagerSender::Options o;
  o.resend = 60s;  // no refresh unless a test asks for it
  o.timeout = 5s;
  o.firstRetry = 20ms;
  o.maxRetry = 80ms;
  return o;
}

std::vector<tAlertmanagerSender::Target> stubTarget(uint16_t port, const std::string& login = "") {
  // A login such as "user:s3cret@" is placed before the host to form the address's user part. No
  // problem callback is given, since the address is well-formed.
  return tAlertmanagerSender::parseTargets("http://" + login + "127.0.0.1:" + std::to_string(port), {});
}

// The alerts of a posted body by alert name: whether each has ended (endsAt not after now).
std::map<std::string, bool> endedByName(const std::string& body) {
  // Keys are "alertname/device", and the value compares endsAt with now as text. That ordering
  // matches time order because every rfc3339 string here has the same fixed width and is in UTC.
  // An empty endsAt sorts first, so false means the body carried an endsAt later than now.
  std::map<std::string, bool> out;
  const QString now = QString::fromStdString(rfc3339(std::chrono::system_clock::now()));
  for (const auto& v : parsedArray(body)) {
    const QJsonObject a = v.toObject();
    const QString name =
        a["labels"].toObject()["alertname"].toString() + "/" + a["labels"].toObject()["device"].toString();
    out[name.toStdString()] = a["endsAt"].toString() <= now;
  }
  return out;
}

TEST(AlertmanagerSender, FailingMemberIsReportedOnceRetriedAndRecovers) {
  // The stub fails three times with 500, 503 and 500, then answers 200.
  HttpStub stub;
  stub.answerWith({500, 503, 500});
  ProblemLog problems;
  tAlertmanagerSender sender(stubTarget(stub.port()), problems.sink(), fastOptions());
  sender.post(1, alertNamed("ChassisLost"));
  // Exactly two messages are expected: the first failure, naming its status, body and the shown
  // address, and the recovery. The failures in between stay quiet.
  ASSERT_TRUE(problems.waitFor(2, 20s)) << "no recovery reported";
  const auto said = problems.said();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("HTTP 500 oops"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("127.0.0.1:" + std::to_string(stub.port())), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("delivering again"), std::string::npos) << said[1];
  const auto bodies = stub.bodies();
  // Four requests reach the stub: three failures, then the one that went through.
  ASSERT_EQ(bodies.size(), 4u);  // three failures, then the one that went through
  // The retried body carries the same alerts in the same states as the first attempt.
  EXPECT_EQ(endedByName(bodies[0]), endedByName(bodies[3]));
  EXPECT_EQ(endedByName(bodies[3]), (std::map<std::string, bool>{{"ChassisLost/dev1", false}}));
  // delivered counts successful posts only, so the three failures do not add to it.
  EXPECT_EQ(sender.delivered(), 1u);
}

TEST(AlertmanagerSender, RefusedConnectionIsReportedWithoutThePassword) {
  // The socket is bound but never listens, so connections to its port are refused. It stays bound
  // until after the sender is gone, so the port cannot be taken by a listener meanwhile.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);  // a port nobody listens on
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ProblemLog problems;
  {
    // The sender lives in an inner scope so its retries have stopped before the messages are
    // counted, while the probe still holds the port.
    tAlertmanagerSender sender(stubTarget(ntohs(a.sin_port), "user:s3cret@"), problems.sink(), fastOptions());
    sender.post(1, alertNamed("ChassisLost"));
    ASSERT_TRUE(problems.waitFor(1, 20s));
  }
  ::close(probe);
  const auto said = problems.said();
  ASSERT_EQ(said.size(), 1u);  // retried in the meantime, never said again
  EXPECT_NE(said[0].find("retrying"), std::string::npos) << said[0];
  EXPECT_EQ(said[0].find("s3cret"), std::string::npos) << said[0];
}

TEST(AlertmanagerSender, ClearedRenamedAndUnlistedAlarmsAreSentAsEnded) {
  HttpStub stub;
  ProblemLog problems;
  tAlertmanagerSender sender(stubTarget(stub.port()), problems.sink(), fastOptions());
  // Waits until the stub has received at least n requests.
  const auto bodyCount = [&](size_t n) {
    return stub.waitFor([n](const auto& b) { return b.size() >= n; }, 20s);
  };
  // The two posts may go out in one request or in two, depending on timing.
  sender.post(1, alertNamed("ChassisLost"));
  sender.post(2, alertNamed("SignalLost"));
  ASSERT_TRUE(bodyCount(1));
  // Sent once together, as a burst's changes are.
  const auto waitDelivered = [&](uint64_t n) {
    // Polls every 5 ms, up to 2000 times, which is about 10 s.
    for (int i = 0; i < 2000 && sender.delivered() < n; ++i) std::this_thread::sleep_for(5ms);
    return sender.delivered() >= n;
  };
  ASSERT_TRUE(waitDelivered(1));
  // If the first delivery held only one alert, waits for the second request and its delivery.
  if (endedByName(stub.bodies().back()).size() < 2) {
    ASSERT_TRUE(bodyCount(2));
    ASSERT_TRUE(waitDelivered(2));
  }
  // Both alarms end up firing in the latest body, whichever way they were split.
  EXPECT_EQ(endedByName(stub.bodies().back()),
            (std::map<std::string, bool>{{"ChassisLost/dev1", false}, {"SignalLost/dev1", false}}));

  struct Step {
    const char* what;
    std::function<void()> act;
    std::map<std::string, bool> sent;
  };
  // Each step must cause exactly one more delivery, and the map compares the whole body. A renamed
  // alarm sends its old labels as ended beside the new ones. A snapshot without id 1 sends that
  // alarm's current labels as ended. Alerts ended in earlier steps no longer appear.
  const std::vector<Step> steps = {
      {"cleared", [&] { sender.postCleared(2); }, {{"ChassisLost/dev1", false}, {"SignalLost/dev1", true}}},
      {"renamed: the old labels end",
       [&] { sender.post(1, alertNamed("ChassisLost", "dev1-new")); },
       {{"ChassisLost/dev1", true}, {"ChassisLost/dev1-new", false}}},
      {"missing from a snapshot",
       [&] {
         sender.postSnapshot({{3, alertNamed("PocOutOfBand")}});
       },
       {{"ChassisLost/dev1-new", true}, {"PocOutOfBand/dev1", false}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const uint64_t before = sender.delivered();
    s.act();
    // Waits for this step's own delivery before reading the latest body.
    ASSERT_TRUE(waitDelivered(before + 1));
    EXPECT_EQ(endedByName(stub.bodies().back()), s.sent);
  }
  // Ended alerts are ordinary content, so none of these steps reports a problem.
  EXPECT_TRUE(problems.said().empty());
}

TEST(AlertmanagerSender, ActiveAlertsAreSentAgainEachResend) {
  HttpStub stub;
  ProblemLog problems;
  auto options = fastOptions();
  // Shortens resend to 100 ms, so at least four bodies arrive well within the 20 s wait.
  options.resend = 100ms;
  tAlertmanagerSender sender(stubTarget(stub.port()), problems.sink(), options);
  sender.post(1, alertNamed("ChassisLost"));
  // With one alarm and no further posts, every request is a resend of the active set.
  ASSERT_TRUE(stub.waitFor([](const auto& b) { return b.size() >= 4; }, 20s));
  // Every resend carries the alarm still firing, never ended.
  for (const std::string& body : stub.bodies())
    EXPECT_EQ(endedByName(body), (std::map<std::string, bool>{{"ChassisLost/dev1", false}}));
}

TEST(AlertmanagerSender, HangingAlertmanagerDelaysNeitherPostsNorShutdown) {
  HttpStub stub;
  // Every request from here on stays unanswered.
  stub.hang();
  ProblemLog problems;
  auto options = fastOptions();
  // The 120 s time-out keeps the request stuck for the whole test, and capacity 16 bounds what can
  // wait.
  options.timeout = 120s;
  options.capacity = 16;
  auto sender = std::make_unique<tAlertmanagerSender>(stubTarget(stub.port()), problems.sink(), options);
  sender->post(1, alertNamed("ChassisLost"));
  // Waits until the first request is held, so the sender's thread is known to be inside it.
  ASSERT_TRUE(stub.waitFor([](const auto& b) { return !b.empty(); }, 20s));
  // The sender's thread is stuck in the request: posting still returns at once, bounded.
  auto posts = std::async(std::launch::async, [&] {
    // Nearly 5000 posts against a queue of 16 must all return within 10 s.
    for (uint64_t id = 2; id < 5000; ++id) sender->post(id, alertNamed("SignalLost", std::to_string(id)));
  });
  awaitOrAbort(posts, 10s, "posting while Alertmanager hangs");
  // Destroying the sender runs on another thread so that a blocked shutdown hits the 10 s bound
  // instead of hanging the test.
  auto ended = std::async(std::launch::async, [&] { sender.reset(); });
  awaitOrAbort(ended, 10s, "ending the sender while Alertmanager hangs");
  // The 120 s time-out never elapses before shutdown, and no message is expected.
  EXPECT_TRUE(problems.said().empty());
}

TEST(AlertmanagerSender, StatesDroppedWhileItIsBusyAreReportedOnce) {
  HttpStub stub;
  stub.hang();
  ProblemLog problems;
  auto options = fastOptions();
  options.timeout = 1s;  // long beside the posts below, which take well under a millisecond
  // Only four states can wait while the first request hangs.
  options.capacity = 4;
  tAlertmanagerSender sender(stubTarget(stub.port()), problems.sink(), options);
  const auto requests = [&](size_t n) {
    return stub.waitFor([n](const auto& b) { return b.size() >= n; }, 20s);
  };
  sender.post(1, alertNamed("ChassisLost"));
  // The first request is now held; the sender waits up to 1 s for it.
  ASSERT_TRUE(requests(1));
  // The sender waits for an answer: of the states posted meanwhile only `capacity` are kept.
  for (uint64_t id = 2; id < 100; ++id) sender.post(id, alertNamed("SignalLost", std::to_string(id)));
  // After the time-out the sender sends a second request; it also hangs.
  ASSERT_TRUE(requests(2));
  // A second burst of 100 posts overflows the queue again.
  for (uint64_t id = 100; id < 200; ++id) sender.post(id, alertNamed("SignalLost", std::to_string(id)));
  // Two more requests follow, one per later time-out.
  ASSERT_TRUE(requests(4));
  const auto said = problems.said();
  // The time-out and the drop are each reported once, although both recur.
  ASSERT_EQ(said.size(), 2u);  // the time-out and the first drop, each once
  EXPECT_NE(said[0].find("retrying"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("alarm states dropped"), std::string::npos) << said[1];
  // What was kept went out: the first alarm and the states that fitted.
  EXPECT_EQ(endedByName(stub.bodies()[1]).size(), 5u);
}

// The feed between the alarms and the sender: raised, acknowledged and cleared alarms go out, and
// a filter leaves alarms out (sent as ended) until it lets them through again.
TEST(AlertmanagerFeed, FollowsTheAlarmsAndItsFilter) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  // A QCoreApplication must exist before the feed is built.
  QCoreApplication qapp(argc, argv);  // the feed's snapshot timer
  HttpStub stub;
  ProblemLog problems;
  tAlertmanagerSender sender(stubTarget(stub.port()), problems.sink(), fastOptions());
  tActiveAlarms alarms;
  // The feed reads changes from alarms and posts them to sender, labelling alerts with site
  // "main".
  tAlertmanagerFeed feed(alarms, sender, {"main", 60s});
  const tAlarmSubject subject{"dev1", "192.168.1.1"};
  // Succeeds when the latest body holds exactly the wanted alerts in the wanted states.
  const auto sent = [&](const std::map<std::string, bool>& want) {
    return stub.waitFor([&](const auto& b) { return !b.empty() && endedByName(b.back()) == want; }, 20s);
  };
  // Reads an annotation of the first alert in the latest body, or returns empty when nothing has
  // arrived yet.
  const auto annotation = [](const std::vector<std::string>& bodies, const char* key) {
    if (bodies.empty()) return std::string();
    const QJsonObject a = parsedArray(bodies.back())[0].toObject();
    return a["annotations"].toObject()[key].toString().toStdString();
  };

  // Raising a DeviceLost condition on chassis 7 must reach the stub as a firing ChassisLost.
  alarms.setConditions(7, tAlarmCause::DeviceLost, subject,
                       {{{7, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  ASSERT_TRUE(sent({{"ChassisLost/dev1", false}}));
  // Acknowledging causes a new post of the same alert carrying the acknowledgement annotations.
  alarms.acknowledgeAll("alice", "on it");
  ASSERT_TRUE(stub.waitFor([&](const auto& b) { return annotation(b, "acknowledged_by") == "alice"; }, 20s));
  EXPECT_EQ(annotation(stub.bodies(), "comment"), "on it");

  // This filter holds back acknowledged alarms, so the acknowledged ChassisLost is sent as ended.
  feed.setFilter([](const tActiveAlarm& a) { return !a.acknowledged; });
  EXPECT_TRUE(sent({{"ChassisLost/dev1", true}}));
  // A new alarm that passes the filter goes out; the held-back one stays out. (On another chassis:
  // the lost one's own power alarms are suppressed under its loss.)
  const tAlarmSubject other{"dev2", "192.168.1.2"};
  alarms.setConditions(8, tAlarmCause::Power, other, {{{8, tAlarmCause::Power, 1, 2}, "voltage"}});
  // The body carries only the new alarm; the held-back one is not sent again.
  EXPECT_TRUE(sent({{"PocOutOfBand/dev2", false}}));
  // An empty filter lets everything through, and the snapshot it causes sends both alarms as
  // firing.
  feed.setFilter({});
  EXPECT_TRUE(sent({{"ChassisLost/dev1", false}, {"PocOutOfBand/dev2", false}}));
  // An empty condition list clears chassis 8's power alarm, which is then sent as ended.
  alarms.setConditions(8, tAlarmCause::Power, other, {});
  EXPECT_TRUE(sent({{"ChassisLost/dev1", false}, {"PocOutOfBand/dev2", true}}));
  EXPECT_TRUE(problems.said().empty());
}

// A feed with a filter that lets everything through, posting to the stub, on an alarm clock the test moves.
class AlertmanagerFeedTest : public ::testing::Test {
 protected:
  AlertmanagerFeedTest() {
    // Accepting every alarm means any alarm left out in these tests was left out by suppression,
    // shelving or maintenance, not by the filter.
    feed.setFilter([](const tActiveAlarm&) { return true; });
  }
  // Whether a body from the `from`th on says the alert `name` is (ended) or is not (!ended) over.
  bool seen(const std::string& alert, bool ended, size_t from) {
    // Only bodies from index from onward count, so states sent before the step cannot satisfy it.
    return stub.waitFor(
        [&](const auto& bodies) {
          for (size_t i = from; i < bodies.size(); ++i) {
            const auto e = endedByName(bodies[i]);
            if (auto it = e.find(alert); it != e.end() && it->second == ended) return true;
          }
          return false;
        },
        20s);
  }

  int argc = 1;
  char name[5] = "test";
  char* argv[2] = {name, nullptr};
  // Members are built in this order and destroyed in reverse. The stub has its port before the
  // sender is built, and now exists before alarms reads it. The feed is destroyed before the
  // sender, and the sender before the stub.
  QCoreApplication qapp{argc, argv};  // the feed's snapshot timer
  HttpStub stub;
  ProblemLog problems;
  tAlertmanagerSender sender{stubTarget(stub.port()), problems.sink(), fastOptions()};
  // The clock starts 1000 h after the epoch. The lambda below reads now through this on each call,
  // so tests move time by assigning to now.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + 1000h;
  tActiveAlarms alarms{[this] { return now; }};
  tAlertmanagerFeed feed{alarms, sender, {"main", 60s}};
};

// Suppressed alarms are left out whatever the filter says: the link's alarm goes out, the chassis
// behind it goes as ended, and comes back when the link does.
TEST_F(AlertmanagerFeedTest, SuppressedAlarmsAreLeftOutAndTheirCauseGoes) {
  // A lost chassis on id 7 goes out firing first.
  alarms.setConditions(7, tAlarmCause::DeviceLost, {"dev1", "192.168.1.1"},
                       {{{7, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  ASSERT_TRUE(seen("ChassisLost/dev1", false, 0));
  size_t from = stub.bodies().size();
  // The server link alarm has an empty device name, hence the key "ServerLinkDown/".
  alarms.setServerLink(true, {"", "10.0.0.1"}, "Server Offline");
  EXPECT_TRUE(seen("ServerLinkDown/", false, from));
  // With the link down, the chassis alarm is suppressed and sent as ended despite the filter.
  EXPECT_TRUE(seen("ChassisLost/dev1", true, from));
  from = stub.bodies().size();
  alarms.setServerLink(false, {"", "10.0.0.1"}, "");
  // Restoring the link ends its alarm and sends the chassis alarm firing again.
  EXPECT_TRUE(seen("ServerLinkDown/", true, from));
  EXPECT_TRUE(seen("ChassisLost/dev1", false, from));
  EXPECT_TRUE(problems.said().empty());
}

// Shelved alarms are not sent, whatever the filter says: a shelved alarm goes as ended, and goes out
// again when its shelve runs out while the condition holds.
TEST_F(AlertmanagerFeedTest, ShelvedAlarmsAreLeftOutUntilTheShelveEnds) {
  // Two status entries on one chassis: a port alarm (kind 4) and a signal alarm (kind 1).
  alarms.setConditions(7, tAlarmCause::StatusEntry, {"dev1", "192.168.1.1"},
                       {{{7, tAlarmCause::StatusEntry, 4, 1}, "POW 1 no signal"},
                        {{7, tAlarmCause::StatusEntry, 1, 1}, "Coax 1 no signal"}});
  ASSERT_TRUE(seen("PocPortOff/dev1", false, 0));
  ASSERT_TRUE(seen("SignalLost/dev1", false, 0));
  size_t from = stub.bodies().size();
  // findKey looks up the active alarm for a key; its id is what shelve takes.
  const uint64_t port = alarms.findKey({7, tAlarmCause::StatusEntry, 4, 1})->id;
  // Shelves the port alarm until one hour from now; exactly one alarm is affected.
  ASSERT_EQ(alarms.shelve({port}, "op", "works", now + 1h).size(), 1u);
  // The shelved alarm is sent as ended, while the signal alarm is untouched.
  EXPECT_TRUE(seen("PocPortOff/dev1", true, from));
  // A snapshot (a new filter takes one) does not bring it back.
  feed.setFilter({});
  // Bodies from here on must show the alarm back after the shelve runs out.
  from = stub.bodies().size();
  // Moving the clock to the shelve's end and calling poll lets alarms notice the expiry while the
  // condition still holds.
  now += 1h;
  alarms.poll();
  EXPECT_TRUE(seen("PocPortOff/dev1", false, from));
  EXPECT_TRUE(problems.said().empty());
}

// A chassis in maintenance is not paged for, whatever the filter says: its alarm goes as ended when
// the work begins, one that arrives meanwhile goes only as ended, and both go again once it ends.
TEST_F(AlertmanagerFeedTest, MaintenanceAlarmsAreLeftOutUntilTheWorkEnds) {
  const tAlarmSubject dev{"dev1", "192.168.1.1"};
  // A power alarm on chassis 7 goes out firing before the maintenance begins.
  alarms.setConditions(7, tAlarmCause::Power, dev, {{{7, tAlarmCause::Power, 1, 2}, "voltage"}});
  ASSERT_TRUE(seen("PocOutOfBand/dev1", false, 0));
  size_t from = stub.bodies().size();
  // Starting maintenance on chassis 7 sends its alarm as ended.
  alarms.setMaintenance(7, true);
  EXPECT_TRUE(seen("PocOutOfBand/dev1", true, from));
  // An alarm raised during the work: nothing goes out for it. Another chassis's alarm, posted after
  // it, marks when the sender would have had it.
  alarms.setConditions(7, tAlarmCause::StatusEntry, dev,
                       {{{7, tAlarmCause::StatusEntry, 4, 3}, "POW 3 off"}});
  // Chassis 8's alarm is a marker: once it is seen, any body that would have carried the new
  // chassis-7 alarm has gone out.
  alarms.setConditions(8, tAlarmCause::DeviceLost, {"dev2", "192.168.1.2"},
                       {{{8, tAlarmCause::DeviceLost, 0, 0}, "Device Offline"}});
  ASSERT_TRUE(seen("ChassisLost/dev2", false, from));
  // In every body so far, the alarm raised during the work is absent or ended, never firing.
  for (const std::string& body : stub.bodies()) {
    const auto e = endedByName(body);
    auto it = e.find("PocPortOff/dev1");
    EXPECT_TRUE(it == e.end() || it->second) << "sent as active during the work: " << body;
  }
  from = stub.bodies().size();
  // Ending the maintenance sends both chassis-7 alarms as firing.
  alarms.setMaintenance(7, false);
  EXPECT_TRUE(seen("PocPortOff/dev1", false, from));
  EXPECT_TRUE(seen("PocOutOfBand/dev1", false, from));
  EXPECT_TRUE(problems.said().empty());
}

}  // namespace
