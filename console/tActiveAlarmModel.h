#pragma once
// The active alarms as a table model, following the alarm state row by row (a
// row that leaves is swapped with the last one, so a storm of changes stays
// cheap). The duration is computed when a cell is drawn; sorting by it sorts by
// the start time, so nothing has to be re-sorted as time passes.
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

  tActiveAlarmModel(tActiveAlarms& alarms, QObject* parent = nullptr);
  ~tActiveAlarmModel() override;

  const tActiveAlarm& alarm(int row) const { return frows[static_cast<size_t>(row)]; }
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

  tActiveAlarms& falarms;
  std::vector<tActiveAlarm> frows;
  std::unordered_map<uint64_t, size_t> frowOf;
};
