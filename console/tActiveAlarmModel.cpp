#include "tActiveAlarmModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <ctime>
#include <string_view>

namespace {

qint64 msecsOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

QString two(qint64 n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString fromUtf8(const std::string& s) {
  return QString::fromStdString(s);
}

// Whether a row asks an operator to look at it.
bool calls(const tActiveAlarm& a) {
  return !a.acknowledged && !a.suppressed() && !a.shelved();
}

// "yyyy-MM-dd hh:mm:ss" in local time, as QDateTime gives it, into `out`; returns its length (0 when
// the time cannot be converted). Formatted by hand: a page of 65,535 rows filters and paints these
// texts, and both QDateTime's formatting and a time-zone lookup per text cost several times more.
// The zone is looked up once per quarter hour of UTC: every offset and every change of offset in
// use falls on a quarter hour, so within one the local time moves as UTC does.
int localTimeText(std::chrono::system_clock::time_point t, char (&out)[32]) {
  const int64_t secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  const int64_t quarter = secs - ((secs % 900) + 900) % 900;
  static thread_local int64_t cachedQuarter = INT64_MIN;
  static thread_local std::tm cached{};
  if (quarter != cachedQuarter) {
    const std::time_t start = static_cast<std::time_t>(quarter);
    if (localtime_r(&start, &cached) == nullptr) return 0;
    cachedQuarter = quarter;
  }
  const int into = static_cast<int>(secs - quarter);  // 0..899; the quarter starts at minute 0, 15, 30 or 45
  // Digits by hand: snprintf costs as much again as everything else a row's search text needs.
  const auto put = [&out](int at, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[at + i] = static_cast<char>('0' + value % 10);
  };
  const int year = cached.tm_year + 1900;
  if (year < 0 || year > 9999) return 0;
  put(0, year, 4);
  out[4] = '-';
  put(5, cached.tm_mon + 1, 2);
  out[7] = '-';
  put(8, cached.tm_mday, 2);
  out[10] = ' ';
  put(11, cached.tm_hour, 2);
  out[13] = ':';
  put(14, cached.tm_min + into / 60, 2);
  out[16] = ':';
  put(17, into % 60, 2);
  return 19;
}

}  // namespace

tActiveAlarmModel::tActiveAlarmModel(tActiveAlarms& alarms, QObject* parent)
    : QAbstractTableModel(parent), falarms(alarms) {
  for (const tActiveAlarm& a : falarms.rows()) {
    frowOf[a.id] = frows.size();
    frows.push_back({a, {}});
  }
  falarms.addObserver(this);
}

tActiveAlarmModel::~tActiveAlarmModel() {
  falarms.removeObserver(this);
}

QString tActiveAlarmModel::durationText(std::chrono::seconds d) {
  const qint64 s = std::max<qint64>(0, d.count());
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(two(s % 60));
  if (s < 86400) return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(two(s % 3600 / 60));
  return QStringLiteral("%1 d %2 h").arg(s / 86400).arg(two(s % 86400 / 3600));
}

QString tActiveAlarmModel::timeText(std::chrono::system_clock::time_point t) {
  char text[32];
  return QString::fromLatin1(text, localTimeText(t, text));
}

QString tActiveAlarmModel::widthSample(int column) {
  switch (column) {
    case ColSince:
    case ColAckAt:
      return QStringLiteral("2088-08-28 08:08:08");
    case ColDuration:
      return QStringLiteral("23 h 59 min");
    case ColDevice:
      return QStringLiteral("EOC16-Rack 08");
    case ColAddress:
      return QStringLiteral("255.255.255.255");
    case ColCondition:
      return QStringLiteral("The Current of POC-16 is 488.8mA and Abnormal.");
    case ColAckBy:
      return QStringLiteral("operator");
    default:
      return {};
  }
}

int tActiveAlarmModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(frows.size());
}

int tActiveAlarmModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColCount;
}

QVariant tActiveAlarmModel::display(const tActiveAlarm& a, int column) const {
  switch (column) {
    case ColSince:
      return timeText(a.since);
    case ColDuration:
      return durationText(std::chrono::duration_cast<std::chrono::seconds>(falarms.now() - a.since));
    case ColDevice:
      return a.key.cause == tAlarmCause::ServerLink ? QStringLiteral("Server") : fromUtf8(a.subject.name);
    case ColAddress:
      return fromUtf8(a.subject.address);
    case ColCondition:
      return conditionCell(fromUtf8(a.condition), stateText(a));
    case ColAckBy:
      return fromUtf8(a.ackBy);
    case ColAckAt:
      return a.acknowledged ? timeText(a.ackAt) : QString();
    case ColComment:
      return fromUtf8(a.ackComment);
    default:
      return {};
  }
}

QVariant tActiveAlarmModel::sortKey(const tActiveAlarm& a, int column) const {
  switch (column) {
    case ColSince:
      return msecsOf(a.since);
    case ColDuration:
      return -msecsOf(a.since);  // longer ago, longer duration
    case ColAckAt:
      return a.acknowledged ? msecsOf(a.ackAt) : qint64{0};
    case ColCondition:
      return fromUtf8(a.condition);
    default:
      return display(a, column);
  }
}

bool tActiveAlarmModel::less(const tActiveAlarm& a, const tActiveAlarm& b, int column) const {
  const auto text = [](const tActiveAlarm& x, int c) -> std::string_view {
    switch (c) {
      case ColDevice:
        return x.key.cause == tAlarmCause::ServerLink ? std::string_view("Server") : x.subject.name;
      case ColAddress:
        return x.subject.address;
      case ColCondition:
        return x.condition;
      case ColAckBy:
        return x.ackBy;
      case ColComment:
        return x.ackComment;
      default:
        return {};
    }
  };
  switch (column) {
    case ColSince:
      return a.since < b.since;
    case ColDuration:
      return b.since < a.since;  // longer ago, longer duration
    case ColAckAt: {
      const auto at = [](const tActiveAlarm& x) { return x.acknowledged ? msecsOf(x.ackAt) : qint64{0}; };
      return at(a) < at(b);
    }
    default:
      // UTF-8 bytes order as code points do, which is how the texts compare as strings.
      return text(a, column) < text(b, column);
  }
}

QString tActiveAlarmModel::conditionCell(const QString& condition, const QString& state) {
  return state.isEmpty() ? condition : condition + QStringLiteral("  [") + state + QLatin1Char(']');
}

QVariant tActiveAlarmModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const tActiveAlarm& a = alarm(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return display(a, index.column());
    case SortRole:
      return sortKey(a, index.column());
    case IdRole:
      return QVariant::fromValue<qulonglong>(a.id);
    case DeviceRole:
      return QVariant::fromValue<qulonglong>(a.key.device);
    case CauseRole:
      return QVariant::fromValue<qulonglong>(a.suppressedBy);
    case EffectsRole:
      return QVariant::fromValue<qulonglong>(falarms.suppressedCount(a.id));
    case StateRole:
      return stateText(a);
    case ConditionRole:
      return fromUtf8(a.condition);
    case ShelvedRole:
      return a.shelved();
    case Qt::BackgroundRole:
      // Unacknowledged rows stand out; acknowledged and suppressed ones keep the list's background.
      return calls(a) ? QVariant(QBrush(QColor(255, 205, 205))) : QVariant();
    case Qt::ForegroundRole:
      return calls(a) ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::FontRole:
      // A suppressed row is there for the record, not for action: it reads quieter in any theme.
      if (a.suppressed()) {
        QFont f;
        f.setItalic(true);
        return f;
      }
      return {};
    default:
      return {};
  }
}

QVariant tActiveAlarmModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[ColCount] = {"Since",     "Duration",        "Device",          "Address",
                                               "Condition", "Acknowledged By", "Acknowledged At", "Comment"};
  return section >= 0 && section < ColCount ? QString::fromLatin1(titles[section]) : QVariant();
}

void tActiveAlarmModel::alarmRaised(const tActiveAlarm& alarm) {
  post(tPending::Raised, alarm);
}

void tActiveAlarmModel::alarmCleared(uint64_t id) {
  tActiveAlarm gone;
  gone.id = id;
  post(tPending::Cleared, gone);
}

void tActiveAlarmModel::alarmChanged(const tActiveAlarm& alarm) {
  post(tPending::Changed, alarm);
}

void tActiveAlarmModel::post(tPending::Kind kind, const tActiveAlarm& alarm) {
  if (fpending.empty() && !fflushPosted) {
    fflushPosted = true;
    QMetaObject::invokeMethod(this, &tActiveAlarmModel::flushChanges, Qt::QueuedConnection);
  }
  fpending.push_back({kind, alarm});
}

void tActiveAlarmModel::flushChanges() {
  fflushPosted = false;
  std::vector<tPending> batch;
  batch.swap(fpending);
  const size_t structural = static_cast<size_t>(std::count_if(
      batch.begin(), batch.end(), [](const tPending& p) { return p.kind != tPending::Changed; }));
  const bool reset = structural >= kResetAt;
  if (reset) beginResetModel();
  for (const tPending& p : batch) {
    switch (p.kind) {
      case tPending::Raised:
        applyRaised(p.alarm, reset);
        break;
      case tPending::Cleared:
        applyCleared(p.alarm.id, reset);
        break;
      case tPending::Changed:
        applyChanged(p.alarm, reset);
        break;
    }
  }
  if (reset) {
    flo = 1;
    fhi = 0;
    endResetModel();
  } else {
    announceChanged();
  }
  if (batch.size() >= kResetAt && !fwarmPosted) {
    fwarmAt = 0;
    fwarmPosted = true;
    QMetaObject::invokeMethod(this, &tActiveAlarmModel::warmSearchTexts, Qt::QueuedConnection);
  }
}

void tActiveAlarmModel::warmSearchTexts() {
  // A slice of a few milliseconds per turn of the event loop: the window stays responsive meanwhile.
  constexpr size_t kSlice = 4096;
  fwarmPosted = false;
  const size_t end = std::min(frows.size(), fwarmAt + kSlice);
  for (; fwarmAt < end; ++fwarmAt) (void)searchText(static_cast<int>(fwarmAt));
  if (fwarmAt >= frows.size()) return;
  fwarmPosted = true;
  QMetaObject::invokeMethod(this, &tActiveAlarmModel::warmSearchTexts, Qt::QueuedConnection);
}

const QString& tActiveAlarmModel::searchText(int row) const {
  const tRow& r = frows[static_cast<size_t>(row)];
  // Built when a filter first asks: a link drop changes every row, and most of the time nobody filters.
  if (r.search.isEmpty()) r.search = searchTextOf(r.alarm);
  return r.search;
}

QString tActiveAlarmModel::searchTextOf(const tActiveAlarm& a) const {
  // One UTF-8 text converted once: the first keystroke after a link's return builds 65,535 of these.
  std::string text;
  text.reserve(128);
  const auto add = [&text](std::string_view part) {
    text += part;
    text += '\x1f';
  };
  add(a.subject.name);
  add(a.subject.address);
  add(a.condition);
  add(stateText(a).toStdString());
  char time[32];
  add(std::string_view(time, static_cast<size_t>(localTimeText(a.since, time))));
  add(a.ackBy);
  add(a.ackComment);
  if (a.key.cause == tAlarmCause::ServerLink) add("Server");
  if (a.acknowledged) add(std::string_view(time, static_cast<size_t>(localTimeText(a.ackAt, time))));
  return QString::fromStdString(text).toLower();
}

void tActiveAlarmModel::applyRaised(const tActiveAlarm& alarm, bool quiet) {
  if (frowOf.count(alarm.id) != 0) return;
  const int row = rowCount();
  if (!quiet) {
    announceChanged();
    beginInsertRows({}, row, row);
  }
  frowOf[alarm.id] = frows.size();
  frows.push_back({alarm, {}});
  if (!quiet) endInsertRows();
  markCauseOf(alarm);
}

void tActiveAlarmModel::applyCleared(uint64_t id, bool quiet) {
  auto it = frowOf.find(id);
  if (it == frowOf.end()) return;
  if (!quiet) announceChanged();
  const size_t row = it->second;
  const size_t last = frows.size() - 1;
  const tActiveAlarm leaving = frows[row].alarm;
  if (row != last) {
    // The last row takes the leaving row's place; views sort through a proxy, so order is free.
    frows[row] = std::move(frows[last]);
    frowOf[frows[row].alarm.id] = row;
    if (!quiet) emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), ColCount - 1));
  }
  frowOf.erase(id);
  if (!quiet) beginRemoveRows({}, static_cast<int>(last), static_cast<int>(last));
  frows.pop_back();
  if (!quiet) endRemoveRows();
  markCauseOf(leaving);
}

void tActiveAlarmModel::applyChanged(const tActiveAlarm& alarm, bool quiet) {
  auto it = frowOf.find(alarm.id);
  if (it == frowOf.end()) return;
  const uint64_t causeBefore = frows[it->second].alarm.suppressedBy;
  frows[it->second] = {alarm, {}};
  if (quiet) return;
  markChanged(it->second);
  if (causeBefore != alarm.suppressedBy) {
    // Both causes' counts of suppressed rows changed.
    if (auto cause = frowOf.find(causeBefore); cause != frowOf.end()) markChanged(cause->second);
    markCauseOf(alarm);
  }
}

int tActiveAlarmModel::rowOf(uint64_t id) const {
  auto it = frowOf.find(id);
  return it == frowOf.end() ? -1 : static_cast<int>(it->second);
}

void tActiveAlarmModel::markCauseOf(const tActiveAlarm& alarm) {
  if (alarm.suppressedBy == 0) return;
  if (auto cause = frowOf.find(alarm.suppressedBy); cause != frowOf.end()) markChanged(cause->second);
}

void tActiveAlarmModel::markChanged(size_t row) {
  if (flo > fhi) {
    flo = fhi = row;
  } else {
    flo = std::min(flo, row);
    fhi = std::max(fhi, row);
  }
}

void tActiveAlarmModel::announceChanged() {
  if (flo > fhi || frows.empty()) {
    flo = 1;
    fhi = 0;
    return;
  }
  const int lo = static_cast<int>(flo), hi = static_cast<int>(std::min(fhi, frows.size() - 1));
  flo = 1;
  fhi = 0;
  if (lo <= hi) emit dataChanged(index(lo, 0), index(hi, ColCount - 1));
}

QString tActiveAlarmModel::stateText(const tActiveAlarm& a) const {
  QStringList parts;
  if (a.shelved() && a.shelf->oneShot()) {
    parts << QStringLiteral("Shelved until clear");
  } else if (a.shelved()) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*a.shelf->until - falarms.now());
    parts << QStringLiteral("Shelved %1 left").arg(durationText(left));
  }
  if (a.suppressed()) parts << QStringLiteral("Suppressed");
  if (a.maintenance) parts << QStringLiteral("Maintenance");
  if (const size_t n = falarms.suppressedCount(a.id); n > 0) parts << QStringLiteral("%1 suppressed").arg(n);
  if (a.chattering) {
    parts << QStringLiteral("Chattering ×%1").arg(a.activations);
    if (!a.active) parts << QStringLiteral("clear now");
  }
  if (a.firstOut) parts << QStringLiteral("First");
  if (a.acknowledged && a.ackUntil)
    parts << QStringLiteral("Ack lapses %1").arg(timeText(*a.ackUntil).mid(11, 5));
  return parts.join(QStringLiteral(", "));
}
