#include "tActiveAlarmModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <algorithm>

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
  return !a.acknowledged && !a.suppressed();
}

}  // namespace

tActiveAlarmModel::tActiveAlarmModel(tActiveAlarms& alarms, QObject* parent)
    : QAbstractTableModel(parent), falarms(alarms) {
  frows = falarms.rows();
  for (size_t i = 0; i < frows.size(); ++i) frowOf[frows[i].id] = i;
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
  return QDateTime::fromMSecsSinceEpoch(msecsOf(t)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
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
  flushChanges();
  const int row = rowCount();
  beginInsertRows({}, row, row);
  frowOf[alarm.id] = frows.size();
  frows.push_back(alarm);
  endInsertRows();
  markCauseOf(alarm);
}

void tActiveAlarmModel::alarmCleared(uint64_t id) {
  auto it = frowOf.find(id);
  if (it == frowOf.end()) return;
  flushChanges();
  const size_t row = it->second;
  const size_t last = frows.size() - 1;
  const tActiveAlarm leaving = frows[row];
  if (row != last) {
    // The last row takes the leaving row's place; views sort through a proxy, so order is free.
    frows[row] = std::move(frows[last]);
    frowOf[frows[row].id] = row;
    emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), ColCount - 1));
  }
  frowOf.erase(id);
  beginRemoveRows({}, static_cast<int>(last), static_cast<int>(last));
  frows.pop_back();
  endRemoveRows();
  markCauseOf(leaving);
}

void tActiveAlarmModel::alarmChanged(const tActiveAlarm& alarm) {
  auto it = frowOf.find(alarm.id);
  if (it == frowOf.end()) return;
  const uint64_t causeBefore = frows[it->second].suppressedBy;
  frows[it->second] = alarm;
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
  if (fflushPosted) return;
  fflushPosted = true;
  QMetaObject::invokeMethod(this, &tActiveAlarmModel::flushChanges, Qt::QueuedConnection);
}

void tActiveAlarmModel::flushChanges() {
  fflushPosted = false;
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
