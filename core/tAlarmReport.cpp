#include "tAlarmReport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "EventKinds.h"
#include "EventText.h"
#include "tAuditTrail.h"
#include "tClientDb.h"

namespace {

constexpr int64_t kDay = 86400;

// ------------------------------------------------------------------ which rows are alarms

enum class tEdge : uint8_t { None, Raise, Clear };

struct tRowKind {
  tEdge edge = tEdge::None;
  uint8_t condition = 0;  // the fault kind whose condition the row raises or clears
};

bool isPowerRaise(int event) {
  return event >= entpow_c && event <= entpow_p;
}
bool isPowerClear(int event) {
  return event >= entpow_c_r && event <= entpow_p_r;
}

// The event list's colours decide: a red row is a fault, a yellow row a restore. The power rows,
// plain in the list, are alarms the active alarms raise and clear; "Server Online" (plain as well)
// is what clears "Server Offline".
tRowKind classify(int event, bool signal) {
  const std::optional<uint32_t> bg = eventBackground(eventColourKey(static_cast<uint8_t>(event), signal));
  static const std::optional<uint32_t> red = eventBackground(eventColourKey(entBoxOff, 0));
  static const std::optional<uint32_t> yellow = eventBackground(eventColourKey(entBoxOn, 0));
  const bool status = event == entEoc || event == entEou || event == entvec;
  if (bg == red || isPowerRaise(event)) return {tEdge::Raise, static_cast<uint8_t>(event)};
  if (isPowerClear(event)) return {tEdge::Clear, static_cast<uint8_t>(event - (entpow_c_r - entpow_c))};
  if (event == entServerOn) return {tEdge::Clear, entServerOff};
  if (bg == yellow) return {tEdge::Clear, static_cast<uint8_t>(status ? event : event - 1)};
  return {};
}

// Looked up once per row: 256 kinds, with and without signal.
const std::array<tRowKind, 512>& kindTable() {
  static const std::array<tRowKind, 512> table = [] {
    std::array<tRowKind, 512> t{};
    for (int e = 0; e < 256; ++e)
      for (int s = 0; s < 2; ++s) t[static_cast<size_t>(e * 2 + s)] = classify(e, s != 0);
    return t;
  }();
  return table;
}

// The wording of a condition: the fault row's description without the reading. `match` is how
// an acknowledgement's "address): condition" text starts for it.
struct tWording {
  std::string label;
  std::string match;
};

tWording wordingOf(uint8_t kind, int64_t a, int32_t k) {
  const std::optional<QString> text = eventDescription(kind, static_cast<int>(a), k, 0, 0.0);
  std::string s = text ? text->trimmed().toStdString() : std::string();
  if (s.empty())
    return {"event " + std::to_string(kind) + " " + std::to_string(a) + "/" + std::to_string(k), {}};
  if (isPowerRaise(kind)) {
    // "The Current of POC-3 is 12.5mA and Abnormal.": the reading changes, the condition does not.
    const size_t is = s.find(" is ");
    if (is != std::string::npos) return {s.substr(0, is), s.substr(0, is + 4)};
  }
  return {s, s};
}

// ------------------------------------------------------------------ times

int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

tDateTime fromSeconds(int64_t s) {
  // Inverse of daysFromCivil (H. Hinnant's civil_from_days).
  int64_t z = (s >= 0 ? s : s - (kDay - 1)) / kDay;
  const int64_t rest = s - z * kDay;
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return {
      y, m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

bool digits(std::string_view s, size_t at, size_t n, int& out) {
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The stored forms "yyyy-MM-dd hh:mm:ss" and "yyyy-MM-dd", read without building a date object:
// a month of rows is parsed here.
std::optional<int64_t> storedSeconds(std::string_view s) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d)) return std::nullopt;
  if (s.size() != 10) {
    if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (!digits(s, 11, 2, h) || !digits(s, 14, 2, mi) || !digits(s, 17, 2, se)) return std::nullopt;
  }
  return daysFromCivil(y, mo, d) * kDay + h * 3600 + mi * 60 + se;
}

// ------------------------------------------------------------------ the pass

struct tSpan {
  int64_t start = 0;
  int64_t end = -1;  // -1: still active
  bool acked = false;
};

struct tCondition {
  uint8_t kind = 0;
  int64_t a = 0;
  int32_t k = 0;
  tWording wording;
  int64_t alarms = 0;
  // Activations within the chatter window: a few at most, and there may be many thousands of
  // conditions, so a vector (a deque's first block alone is half a kilobyte).
  std::vector<int64_t> recent;
  int mostInWindow = 0;
  std::optional<int64_t> chatteredAt;
  std::vector<tSpan> spans;
  bool active() const { return !spans.empty() && spans.back().end < 0; }
};

struct tAddress {
  std::string address;
  std::vector<tCondition> conditions;  // a few per chassis: searched in order
};

struct tStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class tPass {
 public:
  tPass(const tDateTime& from, const tDateTime& to, const tAlarmReportSettings& settings)
      : fsettings(settings), ffrom(tAlarmReport::secondsOf(from)), fto(tAlarmReport::secondsOf(to)) {
    const int64_t periods = std::max<int64_t>(
        1, (fto - ffrom + tAlarmReportSettings::kPeriodSeconds - 1) / tAlarmReportSettings::kPeriodSeconds);
    fperPeriod.assign(static_cast<size_t>(periods), 0);
  }

  void logRow(std::string_view fip, int64_t faddr, int64_t fport, int64_t fevent, int64_t flevel,
              std::string_view ftime);
  void auditRow(int64_t t, std::string_view action, std::string_view details);
  void finish(tAlarmReportResult& r);

 private:
  tCondition* conditionOf(std::string_view fip, uint8_t kind, int64_t a, int32_t k, bool create);
  tAddress* addressOf(std::string_view fip);
  void raise(tCondition& c, int64_t t);
  void acknowledge(tCondition& c, int64_t t);
  void acknowledgeListed(std::string_view details, int64_t t);

  const tAlarmReportSettings& fsettings;
  int64_t ffrom;
  int64_t fto;
  std::vector<int64_t> fperPeriod;
  std::vector<tAddress> faddresses;
  std::unordered_map<std::string, size_t, tStringHash, std::equal_to<>> fbyAddress;
  std::vector<double> fackSeconds;
  int64_t falarms = 0;
  int64_t fcleared = 0;
};

tAddress* tPass::addressOf(std::string_view fip) {
  const auto it = fbyAddress.find(fip);
  return it == fbyAddress.end() ? nullptr : &faddresses[it->second];
}

tCondition* tPass::conditionOf(std::string_view fip, uint8_t kind, int64_t a, int32_t k, bool create) {
  tAddress* addr = addressOf(fip);
  if (addr == nullptr) {
    if (!create) return nullptr;
    fbyAddress.emplace(std::string(fip), faddresses.size());
    addr = &faddresses.emplace_back(tAddress{std::string(fip), {}});
  }
  for (tCondition& c : addr->conditions)
    if (c.kind == kind && c.a == a && c.k == k) return &c;
  if (!create) return nullptr;
  tCondition& c = addr->conditions.emplace_back();
  c.kind = kind;
  c.a = a;
  c.k = k;
  c.wording = wordingOf(kind, a, k);
  return &c;
}

void tPass::logRow(std::string_view fip, int64_t faddr, int64_t fport, int64_t fevent, int64_t flevel,
                   std::string_view ftime) {
  if (fevent < 0 || fevent > 255) return;
  const tRowKind kind = kindTable()[static_cast<size_t>(fevent * 2 + (flevel != 0 ? 1 : 0))];
  if (kind.edge == tEdge::None) return;
  const std::optional<int64_t> t = storedSeconds(ftime);
  if (!t || *t < ffrom || *t >= fto) return;
  // Power rows carry the reading in faddr: the condition is the quantity and port alone.
  const int64_t a = isPowerRaise(kind.condition) ? 0 : faddr;
  const auto k = static_cast<int32_t>(fport);
  if (kind.edge == tEdge::Raise) {
    raise(*conditionOf(fip, kind.condition, a, k, true), *t);
    return;
  }
  // A restore of a condition not active in the period (raised before it, or restored twice) ends nothing.
  tCondition* c = conditionOf(fip, kind.condition, a, k, false);
  if (c != nullptr && c->active()) {
    c->spans.back().end = *t;
    ++fcleared;
  }
}

void tPass::raise(tCondition& c, int64_t t) {
  ++falarms;
  ++c.alarms;
  ++fperPeriod[static_cast<size_t>((t - ffrom) / tAlarmReportSettings::kPeriodSeconds)];
  if (!c.active()) c.spans.push_back({t});
  if (fsettings.chatterActivations <= 0) return;
  // Activations within the window: those later than `chatterSeconds` before this one.
  const auto gone = std::upper_bound(c.recent.begin(), c.recent.end(), t - fsettings.chatterSeconds);
  c.recent.erase(c.recent.begin(), gone);
  c.recent.push_back(t);
  const int n = static_cast<int>(c.recent.size());
  c.mostInWindow = std::max(c.mostInWindow, n);
  if (n >= fsettings.chatterActivations && !c.chatteredAt) c.chatteredAt = c.recent.front();
}

void tPass::acknowledge(tCondition& c, int64_t t) {
  if (c.spans.empty()) return;
  tSpan& s = c.spans.back();
  if (s.acked || s.start > t) return;
  s.acked = true;
  fackSeconds.push_back(static_cast<double>(t - s.start));
}

// Each alarm of the row reads "name (address): condition"; the comment before them may hold any
// text, so an entry counts only where its address and condition both match an alarm of the period.
void tPass::acknowledgeListed(std::string_view details, int64_t t) {
  for (size_t colon = details.find("): "); colon != std::string_view::npos;
       colon = details.find("): ", colon + 3)) {
    const size_t open = details.rfind('(', colon);
    if (open == std::string_view::npos) continue;
    tAddress* addr = addressOf(details.substr(open + 1, colon - open - 1));
    if (addr == nullptr) continue;
    const std::string_view rest = details.substr(colon + 3);
    for (tCondition& c : addr->conditions) {
      if (!c.wording.match.empty() && rest.starts_with(c.wording.match)) {
        acknowledge(c, t);
        break;
      }
    }
  }
}

void tPass::auditRow(int64_t t, std::string_view action, std::string_view details) {
  acknowledgeListed(details, t);
  if (action != "Alarm Confirm") return;
  // "Alarm Confirm" acknowledges every active alarm, also those its row did not list by name.
  for (tAddress& addr : faddresses)
    for (tCondition& c : addr.conditions)
      if (c.active()) acknowledge(c, t);
}

tAlarmSource sourceOf(const tAddress& a, const tCondition& c) {
  return {a.address, c.wording.label};
}

void tPass::finish(tAlarmReportResult& r) {
  r.alarms = falarms;
  r.cleared = fcleared;
  r.perPeriod = fperPeriod;
  const auto periods = static_cast<int64_t>(fperPeriod.size());
  r.averagePerPeriod = static_cast<double>(falarms) / static_cast<double>(periods);
  for (int64_t i = 0; i < periods; ++i) {
    const int64_t n = fperPeriod[static_cast<size_t>(i)];
    if (n > r.peakPerPeriod) {
      r.peakPerPeriod = n;
      r.peakAt = fromSeconds(ffrom + i * tAlarmReportSettings::kPeriodSeconds);
    }
    if (n > fsettings.floodAlarms) ++r.floodPeriods;
  }
  r.floodShare = static_cast<double>(r.floodPeriods) / static_cast<double>(periods);

  std::vector<tAlarmSourceCount> counts;
  const int64_t staleSeconds = int64_t{fsettings.staleHours} * 3600;
  for (const tAddress& a : faddresses) {
    for (const tCondition& c : a.conditions) {
      counts.push_back({sourceOf(a, c), c.alarms});
      if (c.chatteredAt)
        r.chattering.push_back({sourceOf(a, c), c.alarms, c.mostInWindow, fromSeconds(*c.chatteredAt)});
      for (const tSpan& s : c.spans) {
        ++r.activations;
        if (s.acked) ++r.acknowledged;
        const int64_t until = s.end < 0 ? fto : s.end;
        if (until - s.start <= staleSeconds) continue;
        std::optional<tDateTime> cleared;
        if (s.end >= 0) cleared = fromSeconds(s.end);
        r.stale.push_back({sourceOf(a, c), fromSeconds(s.start), cleared, until - s.start});
      }
    }
  }
  const auto bySource = [](const tAlarmSource& x, const tAlarmSource& y) {
    return std::tie(x.address, x.condition) < std::tie(y.address, y.condition);
  };
  std::sort(counts.begin(), counts.end(), [&](const tAlarmSourceCount& x, const tAlarmSourceCount& y) {
    if (x.alarms != y.alarms) return x.alarms > y.alarms;
    return bySource(x.source, y.source);
  });
  if (counts.size() > 10) counts.resize(10);
  r.topSources = std::move(counts);
  std::sort(r.chattering.begin(), r.chattering.end(),
            [&](const tChatteringSource& x, const tChatteringSource& y) {
              if (x.alarms != y.alarms) return x.alarms > y.alarms;
              return bySource(x.source, y.source);
            });
  std::sort(r.stale.begin(), r.stale.end(), [&](const tStaleAlarm& x, const tStaleAlarm& y) {
    if (x.since != y.since) return x.since < y.since;
    return bySource(x.source, y.source);
  });
  r.ackMedianSeconds = tAlarmReport::quantile(fackSeconds, 0.5);
  r.ackP90Seconds = tAlarmReport::quantile(fackSeconds, 0.9);
}

struct tAckRow {
  int64_t time = 0;
  std::string action;
  std::string details;
};

std::vector<tAckRow> acknowledgements(tClientDb& db, const std::string& from, const std::string& to) {
  std::vector<tAckRow> rows;
  constexpr std::array<std::string_view, 2> kActions{"Acknowledge", "Alarm Confirm"};
  tAuditTrail::scanActions(db, from, to, kActions, [&](const tDbRow& row) {
    if (const std::optional<int64_t> t = storedSeconds(row.text(0)))
      rows.push_back({*t, std::string(row.text(1)), std::string(row.text(2))});
  });
  return rows;
}

}  // namespace

int64_t tAlarmReport::secondsOf(const tDateTime& t) {
  return daysFromCivil(t.year, t.month, t.day) * kDay + t.hour * 3600 + t.minute * 60 + t.second;
}

std::optional<double> tAlarmReport::quantile(std::vector<double> values, double q) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const double pos = q * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(pos));
  const size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
}

tAlarmReportResult tAlarmReport::compute(tClientDb& db, const tDateTime& from, const tDateTime& to,
                                         const tAlarmReportSettings& settings) {
  tAlarmReportResult result;
  result.from = from;
  result.to = to;
  tPass pass(from, to, settings);
  const std::vector<tAckRow> acks = acknowledgements(db, from.text(), to.text());
  size_t nextAck = 0;
  // An acknowledgement applies to what was raised before it, or in the same second.
  const auto acksBefore = [&](int64_t t) {
    for (; nextAck < acks.size() && acks[nextAck].time < t; ++nextAck)
      pass.auditRow(acks[nextAck].time, acks[nextAck].action, acks[nextAck].details);
  };
  // A day at a time: the connection's lock is let go between days, so the event rows other threads
  // write meanwhile wait for one day's rows at most.
  const int64_t end = secondsOf(to);
  for (int64_t day = secondsOf(from); day < end; day += kDay) {
    const std::string lo = fromSeconds(day).text();
    const std::string hi = fromSeconds(std::min(day + kDay, end)).text();
    db.log().scanPeriod(lo, hi, [&](const tDbRow& row) {
      const std::string_view ftime = row.text(5);
      if (nextAck < acks.size()) acksBefore(storedSeconds(ftime).value_or(0));
      pass.logRow(row.text(0), row.integer(1), row.integer(2), row.integer(3), row.integer(4), ftime);
    });
  }
  acksBefore(std::numeric_limits<int64_t>::max());
  pass.finish(result);
  return result;
}
