#pragma once
// What the Active Alarms page shows of the model, in which order. A cause (the
// server link, a lost chassis) stands for the alarms it suppresses: they are
// folded under it until an operator unfolds it, and then sit right below it
// whatever the sort, so a storm of 65,535 suppressed rows is one line until
// asked for. The filter text matches any column but the duration, ignoring case
// (the site too, once there is more than one). Shelved alarms are out of the
// ordinary view and are all the shelved view shows. A cause and what it
// suppresses are always of one site.
#include <QPair>
#include <QSet>
#include <QSortFilterProxyModel>
#include <vector>

class tActiveAlarmModel;

class tAlarmRowFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit tAlarmRowFilter(tActiveAlarmModel* model, QObject* parent = nullptr);

  // `site`: the index of the cause's site on the model (the first site's when none is named).
  bool unfolded(quint64 cause, int site = 0) const { return funfolded.contains({site, cause}); }
  void setUnfolded(quint64 cause, bool on, int site = 0);
  // Shows only the rows whose texts contain `text` (any case); empty shows all.
  void setFilterText(const QString& text);
  const QString& filterText() const { return fneedle; }
  bool shelvedView() const { return fshelvedView; }
  void setShelvedView(bool on);
  // Shows the rows of one site only (its index on the model); -1 shows every site's.
  void setSiteFilter(int site);
  int siteFilter() const { return fsite; }

  // A cause's condition cell says whether it is unfolded ("… [▾ 3 suppressed]") or not ("[▸ …]").
  QVariant data(const QModelIndex& index, int role) const override;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  // Which sites' keys contain the filter text, by index; empty while one site is shown.
  void matchSites();

  tActiveAlarmModel* fmodel;
  QSet<QPair<int, quint64>> funfolded;  // site, cause
  QString fneedle;                      // lower case
  std::vector<char> fsiteMatches;
  bool fshelvedView = false;
  int fsite = -1;
};
