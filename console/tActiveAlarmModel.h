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
//
// Several sites may feed the one table: each site's alarms are watched on their
// own, and a row is known by its site and its alarm id (two sites number their
// alarms each from 1). Each site keeps its own index of rows, so what one site
// changes costs what it did with that site alone; a batch on one site is one
// reset and one sort of the page, as before.
#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tActiveAlarms.h"

class tActiveAlarmModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    ColSince = 0,
    ColDuration,
    ColSite,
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
  // The index of the row's site (see addSite), for every cell.
  static constexpr int SiteRole = Qt::UserRole + 8;

  // The first site's key.
  static inline const QString kFirstSite = QStringLiteral("main");

  // `alarms` are the first site's (index 0, key kFirstSite).
  tActiveAlarmModel(tActiveAlarms& alarms, QObject* parent = nullptr);
  ~tActiveAlarmModel() override;

  // Another site's alarms join the table under `key`; returns the site's index (never reused).
  // A site already on the table keeps its index.
  int addSite(tActiveAlarms& alarms, const QString& key);
  // The site's rows leave at once; call it before its alarms are destroyed.
  void removeSite(tActiveAlarms& alarms);
  // Sites on the table now, in index order.
  int siteCount() const;
  std::vector<int> siteIndexes() const;
  // -1 when the alarms are not on the table.
  int siteIndex(const tActiveAlarms& alarms) const;
  // The site at `index` (null / empty when it left).
  tActiveAlarms* siteAlarms(int index) const;
  QString siteKey(int index) const;
  int siteOf(int row) const { return frows[static_cast<size_t>(row)].site; }

  // Batches of at least this many rows raised or cleared are announced as a reset.
  static constexpr size_t kResetAt = 256;

  const tActiveAlarm& alarm(int row) const { return frows[static_cast<size_t>(row)].alarm; }
  // The row's texts a filter matches, lower case: device, address, condition and state, since,
  // who acknowledged it, when and why.
  const QString& searchText(int row) const;
  // The row of a site's alarm (the first site's when none is named), -1 when it is not listed.
  int rowOf(uint64_t id, int site = 0) const;
  // Applies and announces what the alarms told since the last turn of the event loop, now.
  void flushChanges();
  // Whether row `a` sorts before row `b` by `column` (what SortRole gives, without making variants).
  bool less(int a, int b, int column) const;
  // "Shelved 1 h 12 min left" or "Shelved until clear", "Suppressed", "3 suppressed", "Chattering ×4",
  // "First", "Ack lapses 18:30", joined by ", "; `site` is the index of the alarm's site.
  QString stateText(const tActiveAlarm& a, int site = 0) const;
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

 signals:
  // A site joined or left the table.
  void sitesChanged();

 private:
  class tSite;
  struct tRow {
    tActiveAlarm alarm;
    int site = 0;
    mutable QString search;  // empty until a filter asks
  };
  struct tPending {
    enum Kind : uint8_t { Raised, Cleared, Changed } kind;
    int site;
    tActiveAlarm alarm;  // only its id for Cleared
  };
  QVariant display(const tRow& r, int column) const;
  QVariant sortKey(const tRow& r, int column) const;
  const tSite& site(int index) const { return *fsites[static_cast<size_t>(index)]; }
  tSite& site(int index) { return *fsites[static_cast<size_t>(index)]; }
  QString searchTextOf(const tRow& row) const;
  void post(tPending::Kind kind, int site, const tActiveAlarm& alarm);
  void applyRaised(int site, const tActiveAlarm& alarm, bool quiet);
  void applyCleared(int site, uint64_t id, bool quiet);
  void applyChanged(int site, const tActiveAlarm& alarm, bool quiet);
  void announceChanged();
  void warmSearchTexts();
  void markChanged(size_t row);
  void markCauseOf(int site, const tActiveAlarm& alarm);

  std::vector<std::unique_ptr<tSite>> fsites;  // by index; null once a site left
  std::vector<tRow> frows;
  std::vector<tPending> fpending;
  // Rows changed since the last announcement, as one range; empty when flo > fhi.
  size_t flo = 1, fhi = 0;
  bool fflushPosted = false;
  size_t fwarmAt = 0;  // the next row whose search text the idle slices build
  bool fwarmPosted = false;
};
