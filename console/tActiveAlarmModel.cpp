/*
 * Merges the active alarms of one or more sites into one flat table for Qt views. Each site's
 * tSite observer turns raise, clear and change reports into queued entries through post(), and a
 * queued flushChanges applies a whole burst at once. The burst is applied either as per-row
 * inserts and removes with one coalesced dataChanged range (flo..fhi), or as a single model reset
 * when it holds at least kResetAt raises and clears. Rows have no order of their own: a removal
 * moves the last row into the gap, and each site's rowOf map follows every move so ids still find
 * their rows. Search texts are built when first asked for, and after a large burst they are built
 * ahead in slices over several turns of the event loop.
 */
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

// Milliseconds since the clock's epoch, the number the time columns sort by.
qint64 msecsOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Zero-pads to at least two digits: 5 gives "05", 123 stays "123".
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
  // Floored, so a time just before the epoch gives -1 rather than 0.
  const int64_t secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  // Rounds down to a multiple of 900 for negative seconds too: 1000 gives 900, and -100 gives
  // ((-100 % 900) + 900) % 900 = 800, so -900.
  const int64_t quarter = secs - ((secs % 900) + 900) % 900;
  // One cached quarter per thread; INT64_MIN matches no real quarter, so the first call always
  // looks up the zone.
  static thread_local int64_t cachedQuarter = INT64_MIN;
  static thread_local std::tm cached{};
  if (quarter != cachedQuarter) {
    const std::time_t start = static_cast<std::time_t>(quarter);
    // On failure cachedQuarter is left unchanged, so this quarter is looked up again on the next
    // call.
    if (localtime_r(&start, &cached) == nullptr) return 0;
    cachedQuarter = quarter;
  }
  const int into = static_cast<int>(secs - quarter);  // 0..899; the quarter starts at minute 0, 15, 30 or 45
  // Digits by hand: snprintf costs as much again as everything else a row's search text needs.
  const auto put = [&out](int at, int value, int width) {
    // Writes exactly `width` digits from right to left, so put(5, 7, 2) gives "07".
    for (int i = width - 1; i >= 0; --i, value /= 10) out[at + i] = static_cast<char>('0' + value % 10);
  };
  const int year = cached.tm_year + 1900;
  // Keeps the year to four digits, so put never drops a leading digit; otherwise the text is
  // empty.
  if (year < 0 || year > 9999) return 0;
  put(0, year, 4);
  out[4] = '-';
  put(5, cached.tm_mon + 1, 2);
  out[7] = '-';
  put(8, cached.tm_mday, 2);
  out[10] = ' ';
  put(11, cached.tm_hour, 2);
  out[13] = ':';
  // tm_min is the quarter's first minute, so adding into / 60 (0 to 14) stays below 60: into = 437
  // adds 7 minutes and gives 37 seconds.
  put(14, cached.tm_min + into / 60, 2);
  out[16] = ':';
  put(17, into % 60, 2);
  // The text is not null-terminated; callers use the returned length.
  return 19;
}

}  // namespace

// One site's alarms as the table hears of them: each of its reports is queued with the site's index.
class tActiveAlarmModel::tSite final : public tActiveAlarms::tObserver {
 public:
  // The key is kept as UTF-8 as well, so less() compares the site column without converting.
  tSite(tActiveAlarmModel& model, tActiveAlarms& alarms, QString key, int index)
      : fmodel(model), alarms(alarms), key(std::move(key)), keyUtf8(this->key.toStdString()), index(index) {
    alarms.addObserver(this);
  }
  // Unregisters, so the alarms no longer report to a site that is gone.
  ~tSite() override { alarms.removeObserver(this); }
  tSite(const tSite&) = delete;
  tSite& operator=(const tSite&) = delete;

  void alarmRaised(const tActiveAlarm& alarm) override { fmodel.post(tPending::Raised, index, alarm); }
  // A clear carries only the id, so an otherwise default alarm holding it is queued.
  void alarmCleared(uint64_t id) override {
    tActiveAlarm gone;
    gone.id = id;
    fmodel.post(tPending::Cleared, index, gone);
  }
  void alarmChanged(const tActiveAlarm& alarm) override { fmodel.post(tPending::Changed, index, alarm); }
  // The sound state has no column, so it is ignored here.
  void soundChanged(bool) override {}

 private:
  tActiveAlarmModel& fmodel;

 public:
  tActiveAlarms& alarms;
  const QString key;
  const std::string keyUtf8;
  const int index;
  // Values are indexes into frows and are updated whenever a row moves or the rows are rebuilt.
  std::unordered_map<uint64_t, size_t> rowOf;  // this site's alarm ids to rows
};

tActiveAlarmModel::tActiveAlarmModel(tActiveAlarms& alarms, QObject* parent) : QAbstractTableModel(parent) {
  // The first site takes index 0 under the key kFirstSite.
  addSite(alarms, kFirstSite);
}

tActiveAlarmModel::~tActiveAlarmModel() = default;

int tActiveAlarmModel::addSite(tActiveAlarms& alarms, const QString& key) {
  // Adding the same alarms again returns their index and adds no rows.
  if (const int known = siteIndex(alarms); known >= 0) return known;
  // Indexes are positions in fsites and are never reused, because removeSite leaves an empty slot
  // behind.
  const int index = static_cast<int>(fsites.size());
  std::vector<tActiveAlarm> rows = alarms.rows();
  // Rows are appended at the end, from rowCount() to rowCount() + n - 1. An empty snapshot
  // announces nothing.
  if (!rows.empty()) beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(rows.size()) - 1);
  // The observer is attached after the snapshot is taken, so later reports reach the table through
  // post().
  fsites.push_back(std::make_unique<tSite>(*this, alarms, key, index));
  tSite& s = *fsites.back();
  for (tActiveAlarm& a : rows) {
    s.rowOf[a.id] = frows.size();
    frows.push_back({std::move(a), index, {}});
  }
  if (!rows.empty()) endInsertRows();
  emit sitesChanged();
  return index;
}

void tActiveAlarmModel::removeSite(tActiveAlarms& alarms) {
  const int index = siteIndex(alarms);
  if (index < 0) return;
  // Reports still queued for this site are dropped, so flushChanges never looks up its empty slot.
  std::erase_if(fpending, [index](const tPending& p) { return p.site == index; });
  tSite& s = site(index);
  // Many rows leaving one by one would each signal a removal, so a reset is used from kResetAt
  // rows up.
  if (s.rowOf.size() >= kResetAt) {
    // As a batch of rows leaving: one reset, and the proxy sorts once.
    beginResetModel();
    std::erase_if(frows, [index](const tRow& r) { return r.site == index; });
    // erase_if shifts the remaining rows, so every site's map is rebuilt from the rows' new
    // positions.
    for (auto& other : fsites)
      if (other) other->rowOf.clear();
    for (size_t r = 0; r < frows.size(); ++r) site(frows[r].site).rowOf[frows[r].alarm.id] = r;
    // flo = 1, fhi = 0 is the empty range; the reset replaces any marked change.
    flo = 1;
    fhi = 0;
    // The slot is emptied rather than erased, so the other sites keep their indexes.
    fsites[static_cast<size_t>(index)].reset();
    endResetModel();
  } else {
    // The ids are copied first because applyCleared erases from the map that is being walked.
    std::vector<uint64_t> ids;
    ids.reserve(s.rowOf.size());
    for (const auto& [id, row] : s.rowOf) ids.push_back(id);
    for (uint64_t id : ids) applyCleared(index, id, false);
    // Emits the range that markCauseOf marked during the removals.
    announceChanged();
    fsites[static_cast<size_t>(index)].reset();
  }
  emit sitesChanged();
}

// Counts only live sites; removed ones are empty slots.
int tActiveAlarmModel::siteCount() const {
  return static_cast<int>(
      std::count_if(fsites.begin(), fsites.end(), [](const auto& s) { return s != nullptr; }));
}

std::vector<int> tActiveAlarmModel::siteIndexes() const {
  std::vector<int> out;
  for (const auto& s : fsites)
    if (s) out.push_back(s->index);
  return out;
}

int tActiveAlarmModel::siteIndex(const tActiveAlarms& alarms) const {
  for (const auto& s : fsites)
    if (s && &s->alarms == &alarms) return s->index;
  return -1;
}

tActiveAlarms* tActiveAlarmModel::siteAlarms(int index) const {
  // Returns null for an index out of range or for a removed site.
  if (index < 0 || static_cast<size_t>(index) >= fsites.size() || !fsites[static_cast<size_t>(index)])
    return nullptr;
  return &site(index).alarms;
}

QString tActiveAlarmModel::siteKey(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= fsites.size() || !fsites[static_cast<size_t>(index)])
    return {};
  return site(index).key;
}

QString tActiveAlarmModel::durationText(std::chrono::seconds d) {
  // Negative durations show as 0 s. For example, 125 gives "2 min 05 s", 3700 gives "1 h 01 min"
  // and 90000 gives "1 d 01 h".
  const qint64 s = std::max<qint64>(0, d.count());
  if (s < 60) return QStringLiteral("%1 s").arg(s);
  if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(two(s % 60));
  if (s < 86400) return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(two(s % 3600 / 60));
  return QStringLiteral("%1 d %2 h").arg(s / 86400).arg(two(s % 86400 / 3600));
}

QString tActiveAlarmModel::timeText(std::chrono::system_clock::time_point t) {
  char text[32];
  // A time that cannot be converted gives length 0 and so an empty string.
  return QString::fromLatin1(text, localTimeText(t, text));
}

// Columns without a sample, such as the comment, give an empty string.
QString tActiveAlarmModel::widthSample(int column) {
  switch (column) {
    case ColSince:
    case ColAckAt:
      return QStringLiteral("2088-08-28 08:08:08");
    case ColDuration:
      return QStringLiteral("23 h 59 min");
    case ColSite:
      return QStringLiteral("north-08");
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
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(frows.size());
}

int tActiveAlarmModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColCount;
}

QVariant tActiveAlarmModel::display(const tRow& r, int column) const {
  const tActiveAlarm& a = r.alarm;
  switch (column) {
    case ColSince:
      return timeText(a.since);
    case ColDuration:
      return durationText(
          std::chrono::duration_cast<std::chrono::seconds>(site(r.site).alarms.now() - a.since));
    case ColSite:
      return site(r.site).key;
    case ColDevice:
      // Alarms for the server link show "Server" instead of a device name.
      return a.key.cause == tAlarmCause::ServerLink ? QStringLiteral("Server") : fromUtf8(a.subject.name);
    case ColAddress:
      return fromUtf8(a.subject.address);
    case ColCondition:
      return conditionCell(fromUtf8(a.condition), stateText(a, r.site));
    case ColAckBy:
      return fromUtf8(a.ackBy);
    case ColAckAt:
      // Empty while the alarm is not acknowledged.
      return a.acknowledged ? timeText(a.ackAt) : QString();
    case ColComment:
      return fromUtf8(a.ackComment);
    default:
      return {};
  }
}

QVariant tActiveAlarmModel::sortKey(const tRow& r, int column) const {
  const tActiveAlarm& a = r.alarm;
  switch (column) {
    case ColSince:
      return msecsOf(a.since);
    case ColDuration:
      // Negated, so an earlier start sorts as a longer duration, the same order that less() gives.
      return -msecsOf(a.since);  // longer ago, longer duration
    case ColAckAt:
      // Unacknowledged rows sort as 0, ahead of acknowledgement times after the epoch.
      return a.acknowledged ? msecsOf(a.ackAt) : qint64{0};
    case ColCondition:
      // Sorts by the bare condition, without the state that the display appends.
      return fromUtf8(a.condition);
    default:
      // The remaining columns sort by their displayed text.
      return display(r, column);
  }
}

// Compares two rows directly, without building QVariant sort keys for them.
bool tActiveAlarmModel::less(int rowA, int rowB, int column) const {
  const tRow& ra = frows[static_cast<size_t>(rowA)];
  const tRow& rb = frows[static_cast<size_t>(rowB)];
  const tActiveAlarm& a = ra.alarm;
  const tActiveAlarm& b = rb.alarm;
  // The views point into the rows' own strings and the site's key, so nothing is copied.
  const auto text = [this](const tRow& r, int c) -> std::string_view {
    const tActiveAlarm& x = r.alarm;
    switch (c) {
      case ColSite:
        return site(r.site).keyUtf8;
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
      return text(ra, column) < text(rb, column);
  }
}

QString tActiveAlarmModel::conditionCell(const QString& condition, const QString& state) {
  // Two spaces, then the state in brackets, for example "X  [Suppressed]".
  return state.isEmpty() ? condition : condition + QStringLiteral("  [") + state + QLatin1Char(']');
}

QVariant tActiveAlarmModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty variant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const tRow& r = frows[static_cast<size_t>(index.row())];
  const tActiveAlarm& a = r.alarm;
  switch (role) {
    case Qt::DisplayRole:
      return display(r, index.column());
    case SortRole:
      return sortKey(r, index.column());
    case IdRole:
      return QVariant::fromValue<qulonglong>(a.id);
    case DeviceRole:
      return QVariant::fromValue<qulonglong>(a.key.device);
    case CauseRole:
      // The id of the suppressing alarm; markCauseOf reads 0 as not suppressed.
      return QVariant::fromValue<qulonglong>(a.suppressedBy);
    case EffectsRole:
      // The count comes from the site's alarms. The cause row is repainted through markCauseOf
      // when it changes.
      return QVariant::fromValue<qulonglong>(site(r.site).alarms.suppressedCount(a.id));
    case StateRole:
      return stateText(a, r.site);
    case ConditionRole:
      return fromUtf8(a.condition);
    case ShelvedRole:
      return a.shelved();
    case SiteRole:
      return r.site;
    case Qt::ToolTipRole:
      // With several sites the condition's column is narrower: a long condition is elided there.
      return index.column() == ColCondition ? display(r, ColCondition) : QVariant();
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
  // The titles follow the order of the column numbers, one for each of the ColCount columns.
  static const char* const titles[ColCount] = {"Since",           "Duration",        "Site",
                                               "Device",          "Address",         "Condition",
                                               "Acknowledged By", "Acknowledged At", "Comment"};
  return section >= 0 && section < ColCount ? QString::fromLatin1(titles[section]) : QVariant();
}

void tActiveAlarmModel::post(tPending::Kind kind, int site, const tActiveAlarm& alarm) {
  // Only the first report of a burst posts a flush; later ones just queue, so the burst is applied
  // in one pass on a later turn of the event loop.
  if (fpending.empty() && !fflushPosted) {
    fflushPosted = true;
    QMetaObject::invokeMethod(this, &tActiveAlarmModel::flushChanges, Qt::QueuedConnection);
  }
  fpending.push_back({kind, site, alarm});
}

void tActiveAlarmModel::flushChanges() {
  // Cleared first, so that reports arriving during the flush post a new one.
  fflushPosted = false;
  std::vector<tPending> batch;
  batch.swap(fpending);
  // Changes move no rows, so only raises and clears count towards a reset.
  const size_t structural = static_cast<size_t>(std::count_if(
      batch.begin(), batch.end(), [](const tPending& p) { return p.kind != tPending::Changed; }));
  const bool reset = structural >= kResetAt;
  if (reset) beginResetModel();
  for (const tPending& p : batch) {
    switch (p.kind) {
      case tPending::Raised:
        // During a reset, quiet is true and no per-row signals are sent.
        applyRaised(p.site, p.alarm, reset);
        break;
      case tPending::Cleared:
        applyCleared(p.site, p.alarm.id, reset);
        break;
      case tPending::Changed:
        applyChanged(p.site, p.alarm, reset);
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
  // A large burst of any kind leaves many rows with empty search texts, so they are built ahead of
  // the first filter.
  if (batch.size() >= kResetAt && !fwarmPosted) {
    // Starts again from row 0; rows that already have a text cost only the check.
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
  // Stops when every row has been covered; otherwise it posts itself for the next slice.
  if (fwarmAt >= frows.size()) return;
  fwarmPosted = true;
  QMetaObject::invokeMethod(this, &tActiveAlarmModel::warmSearchTexts, Qt::QueuedConnection);
}

const QString& tActiveAlarmModel::searchText(int row) const {
  const tRow& r = frows[static_cast<size_t>(row)];
  // Built when a filter first asks: a link drop changes every row, and most of the time nobody filters.
  if (r.search.isEmpty()) r.search = searchTextOf(r);
  return r.search;
}

QString tActiveAlarmModel::searchTextOf(const tRow& row) const {
  const tActiveAlarm& a = row.alarm;
  // One UTF-8 text converted once: the first keystroke after a link's return builds 65,535 of these.
  std::string text;
  text.reserve(128);
  const auto add = [&text](std::string_view part) {
    text += part;
    // The 0x1f separator keeps the end of one field and the start of the next from running
    // together into one match.
    text += '\x1f';
  };
  add(a.subject.name);
  add(a.subject.address);
  add(a.condition);
  add(stateText(a, row.site).toStdString());
  char time[32];
  // The same buffer is reused for the acknowledgement time below.
  add(std::string_view(time, static_cast<size_t>(localTimeText(a.since, time))));
  add(a.ackBy);
  add(a.ackComment);
  if (a.key.cause == tAlarmCause::ServerLink) add("Server");
  if (a.acknowledged) add(std::string_view(time, static_cast<size_t>(localTimeText(a.ackAt, time))));
  // Stored in lower case.
  return QString::fromStdString(text).toLower();
}

void tActiveAlarmModel::applyRaised(int siteIndex, const tActiveAlarm& alarm, bool quiet) {
  tSite& s = site(siteIndex);
  // A second raise for an id that is already shown is ignored.
  if (s.rowOf.count(alarm.id) != 0) return;
  const int row = rowCount();
  if (!quiet) {
    // The marked range is emitted while its row numbers are still current, before the table
    // changes.
    announceChanged();
    beginInsertRows({}, row, row);
  }
  s.rowOf[alarm.id] = frows.size();
  frows.push_back({alarm, siteIndex, {}});
  if (!quiet) endInsertRows();
  // The cause row's count of suppressed alarms may have changed.
  markCauseOf(siteIndex, alarm);
}

void tActiveAlarmModel::applyCleared(int siteIndex, uint64_t id, bool quiet) {
  tSite& s = site(siteIndex);
  auto it = s.rowOf.find(id);
  if (it == s.rowOf.end()) return;
  // The marked range goes out first, because the move below would make its row numbers stale.
  if (!quiet) announceChanged();
  const size_t row = it->second;
  const size_t last = frows.size() - 1;
  // A copy, because the slot is overwritten or popped before markCauseOf reads it.
  const tActiveAlarm leaving = frows[row].alarm;
  s.rowOf.erase(it);
  // With rows 0 to 4, clearing row 1 moves row 4 into row 1 and then removes the last position, 4.
  if (row != last) {
    // The last row takes the leaving row's place; views sort through a proxy, so order is free.
    frows[row] = std::move(frows[last]);
    // The moved row may belong to another site, so its own site's map is updated.
    site(frows[row].site).rowOf[frows[row].alarm.id] = row;
    if (!quiet) emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), ColCount - 1));
  }
  if (!quiet) beginRemoveRows({}, static_cast<int>(last), static_cast<int>(last));
  frows.pop_back();
  if (!quiet) endRemoveRows();
  markCauseOf(siteIndex, leaving);
}

void tActiveAlarmModel::applyChanged(int siteIndex, const tActiveAlarm& alarm, bool quiet) {
  tSite& s = site(siteIndex);
  auto it = s.rowOf.find(alarm.id);
  if (it == s.rowOf.end()) return;
  const uint64_t causeBefore = frows[it->second].alarm.suppressedBy;
  // Replaces the whole row and empties its search text, so the text is rebuilt on the next search.
  frows[it->second] = {alarm, siteIndex, {}};
  if (quiet) return;
  markChanged(it->second);
  if (causeBefore != alarm.suppressedBy) {
    // Both causes' counts of suppressed rows changed.
    if (auto cause = s.rowOf.find(causeBefore); cause != s.rowOf.end()) markChanged(cause->second);
    markCauseOf(siteIndex, alarm);
  }
}

// Returns -1 for a removed or unknown site, or for an id that has no row.
int tActiveAlarmModel::rowOf(uint64_t id, int siteIndex) const {
  if (siteIndex < 0 || static_cast<size_t>(siteIndex) >= fsites.size() ||
      !fsites[static_cast<size_t>(siteIndex)])
    return -1;
  const tSite& s = site(siteIndex);
  auto it = s.rowOf.find(id);
  return it == s.rowOf.end() ? -1 : static_cast<int>(it->second);
}

void tActiveAlarmModel::markCauseOf(int siteIndex, const tActiveAlarm& alarm) {
  if (alarm.suppressedBy == 0) return;
  const tSite& s = site(siteIndex);
  if (auto cause = s.rowOf.find(alarm.suppressedBy); cause != s.rowOf.end()) markChanged(cause->second);
}

void tActiveAlarmModel::markChanged(size_t row) {
  // flo > fhi marks an empty range, so the first mark sets both ends.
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
  // Clamped, because removals after a mark can leave fhi past the last row.
  const int lo = static_cast<int>(flo), hi = static_cast<int>(std::min(fhi, frows.size() - 1));
  flo = 1;
  fhi = 0;
  // One signal for lo..hi across every column, including unmarked rows in between.
  if (lo <= hi) emit dataChanged(index(lo, 0), index(hi, ColCount - 1));
}

QString tActiveAlarmModel::stateText(const tActiveAlarm& a, int siteIndex) const {
  const tActiveAlarms& alarms = site(siteIndex).alarms;
  QStringList parts;
  // A one-shot shelf has no end time to count down to.
  if (a.shelved() && a.shelf->oneShot()) {
    parts << QStringLiteral("Shelved until clear");
  } else if (a.shelved()) {
    // The time left, against the site's clock; past the end, durationText shows 0 s.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*a.shelf->until - alarms.now());
    parts << QStringLiteral("Shelved %1 left").arg(durationText(left));
  }
  if (a.suppressed()) parts << QStringLiteral("Suppressed");
  if (a.maintenance) parts << QStringLiteral("Maintenance");
  // The number of alarms that this alarm suppresses.
  if (const size_t n = alarms.suppressedCount(a.id); n > 0) parts << QStringLiteral("%1 suppressed").arg(n);
  if (a.chattering) {
    parts << QStringLiteral("Chattering ×%1").arg(a.activations);
    if (!a.active) parts << QStringLiteral("clear now");
  }
  if (a.firstOut) parts << QStringLiteral("First");
  if (a.acknowledged && a.ackUntil)
    parts << QStringLiteral("Ack lapses %1").arg(timeText(*a.ackUntil).mid(11, 5));
  return parts.join(QStringLiteral(", "));
}
