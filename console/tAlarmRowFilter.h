#pragma once
// What the Active Alarms page shows of the model, in which order. A cause (the
// server link, a lost chassis) stands for the alarms it suppresses: they are
// folded under it until an operator unfolds it, and then sit right below it
// whatever the sort, so a storm of 65,535 suppressed rows is one line until
// asked for. The filter text matches any column but the duration, ignoring case.
// Shelved alarms are out of the ordinary view and are all the shelved view shows.
#include <QSet>
#include <QSortFilterProxyModel>

class tActiveAlarmModel;

class tAlarmRowFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit tAlarmRowFilter(tActiveAlarmModel* model, QObject* parent = nullptr);

  bool unfolded(quint64 cause) const { return funfolded.contains(cause); }
  void setUnfolded(quint64 cause, bool on);
  // Shows only the rows whose texts contain `text` (any case); empty shows all.
  void setFilterText(const QString& text);
  const QString& filterText() const { return fneedle; }
  bool shelvedView() const { return fshelvedView; }
  void setShelvedView(bool on);

  // A cause's condition cell says whether it is unfolded ("… [▾ 3 suppressed]") or not ("[▸ …]").
  QVariant data(const QModelIndex& index, int role) const override;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  tActiveAlarmModel* fmodel;
  QSet<quint64> funfolded;
  QString fneedle;  // lower case
  bool fshelvedView = false;
};
