#pragma once
// The active alarms as a table model, following the alarm state row by row (a
// row that leaves is swapped with the last one, so a storm of changes stays
// cheap). The duration is computed when a cell is drawn; sorting by it sorts by
// the start time, so nothing has to be re-sorted as time passes.
//
// What the alarms tell it is applied once per turn of the event loop: a link
// drop changes every chassis row at once and its return replaces all of them,
// and a sorting proxy handles each single-row change in a pass over every row.
// Changes of rows are announced as one range; a batch of many rows arriving or
// leaving is announced as a reset, after which the proxy sorts once. The texts
// a filter matches are built a slice per turn after such a batch, so the first
// keystroke after a link's return does not build 65,535 of them at once.
#include <QAbstractTableModel>
#include <QDateTime>
#include <unordered_map>
#include <vector>

#include "tActiveAlarms.h"

class tActiveAlarmModel : public QAbstractTableModel, private tActiveAlarms::tObserver {
  Q_OBJECT
 public:
  enum Column {
    ColSince = 0,
    ColDuration,
    ColDevice,
    ColAddress,
    ColCondition,
    ColAckBy,
    ColAckAt,
    ColComment,
    ColCount
  };
  // The value sorting uses for every column (times as numbers, texts as they read).
  static constexpr int SortRole = Qt::UserRole;
  // The alarm's id, for every cell.
  static constexpr int IdRole = Qt::UserRole + 1;
  // The device handle (0 for the server link), for every cell.
  static constexpr int DeviceRole = Qt::UserRole + 2;
  // The id of the alarm whose cause suppresses this one; 0 when it is not suppressed.
  static constexpr int CauseRole = Qt::UserRole + 3;
  // How many alarms this one suppresses.
  static constexpr int EffectsRole = Qt::UserRole + 4;
  // The alarm's state alone (see stateText), and its condition alone.
  static constexpr int StateRole = Qt::UserRole + 5;
  static constexpr int ConditionRole = Qt::UserRole + 6;
  // Whether the alarm is shelved (the page shows shelved alarms in a view of their own).
  static constexpr int ShelvedRole = Qt::UserRole + 7;

  tActiveAlarmModel(tActiveAlarms& alarms, QObject* parent = nullptr);
  ~tActiveAlarmModel() override;

  // Batches of at least this many rows raised or cleared are announced as a reset.
  static constexpr size_t kResetAt = 256;

  const tActiveAlarm& alarm(int row) const { return frows[static_cast<size_t>(row)].alarm; }
  // The row's texts a filter matches, lower case: device, address, condition and state, since,
  // who acknowledged it, when and why.
  const QString& searchText(int row) const;
  // The row of an alarm, -1 when it is not listed.
  int rowOf(uint64_t id) const;
  // Applies and announces what the alarms told since the last turn of the event loop, now.
  void flushChanges();
  // Whether `a` sorts before `b` by `column` (what SortRole gives, without making variants).
  bool less(const tActiveAlarm& a, const tActiveAlarm& b, int column) const;
  // "Shelved 1 h 12 min left" or "Shelved until clear", "Suppressed", "3 suppressed", "Chattering ×4",
  // "First", "Ack lapses 18:30", joined by ", ".
  QString stateText(const tActiveAlarm& a) const;
  // The condition cell: the condition, then its state in brackets when it has one. The state
  // shares the condition's column because the table must fit a 1366-pixel console as it is.
  static QString conditionCell(const QString& condition, const QString& state);
  // "12 s", "4 min 05 s", "2 h 03 min", "3 d 04 h"
  static QString durationText(std::chrono::seconds d);
  static QString timeText(std::chrono::system_clock::time_point t);
  // A text as wide as the ones a column usually shows, for sizing it; empty for the comment, which
  // takes the rest of the width.
  static QString widthSample(int column);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void alarmRaised(const tActiveAlarm& alarm) override;
  void alarmCleared(uint64_t id) override;
  void alarmChanged(const tActiveAlarm& alarm) override;
  void soundChanged(bool) override {}
  QVariant display(const tActiveAlarm& a, int column) const;
  QVariant sortKey(const tActiveAlarm& a, int column) const;
  struct tRow {
    tActiveAlarm alarm;
    mutable QString search;  // empty until a filter asks
  };
  struct tPending {
    enum Kind : uint8_t { Raised, Cleared, Changed } kind;
    tActiveAlarm alarm;  // only its id for Cleared
  };
  QString searchTextOf(const tActiveAlarm& alarm) const;
  void post(tPending::Kind kind, const tActiveAlarm& alarm);
  void applyRaised(const tActiveAlarm& alarm, bool quiet);
  void applyCleared(uint64_t id, bool quiet);
  void applyChanged(const tActiveAlarm& alarm, bool quiet);
  void announceChanged();
  void warmSearchTexts();
  void markChanged(size_t row);
  void markCauseOf(const tActiveAlarm& alarm);

  tActiveAlarms& falarms;
  std::vector<tRow> frows;
  std::vector<tPending> fpending;
  std::unordered_map<uint64_t, size_t> frowOf;
  // Rows changed since the last announcement, as one range; empty when flo > fhi.
  size_t flo = 1, fhi = 0;
  bool fflushPosted = false;
  size_t fwarmAt = 0;  // the next row whose search text the idle slices build
  bool fwarmPosted = false;
};
