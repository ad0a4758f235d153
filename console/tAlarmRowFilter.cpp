#include "tAlarmRowFilter.h"

#include "tActiveAlarmModel.h"

tAlarmRowFilter::tAlarmRowFilter(tActiveAlarmModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), fmodel(model) {
  setSourceModel(model);
  setSortRole(tActiveAlarmModel::SortRole);
  setDynamicSortFilter(true);
}

void tAlarmRowFilter::setUnfolded(quint64 cause, bool on) {
  if (unfolded(cause) == on) return;
  if (on)
    funfolded.insert(cause);
  else
    funfolded.remove(cause);
  invalidateFilter();
  // The cause's own condition cell shows the fold.
  const int row = fmodel->rowOf(cause);
  if (row < 0) return;
  const QModelIndex cell = mapFromSource(fmodel->index(row, tActiveAlarmModel::ColCondition));
  if (cell.isValid()) emit dataChanged(cell, cell);
}

void tAlarmRowFilter::setFilterText(const QString& text) {
  const QString needle = text.toLower();
  if (needle == fneedle) return;
  fneedle = needle;
  invalidateFilter();
}

void tAlarmRowFilter::setShelvedView(bool on) {
  if (fshelvedView == on) return;
  fshelvedView = on;
  invalidateFilter();
}

QVariant tAlarmRowFilter::data(const QModelIndex& index, int role) const {
  QVariant v = QSortFilterProxyModel::data(index, role);
  if (role != Qt::DisplayRole || index.column() != tActiveAlarmModel::ColCondition) return v;
  if (index.data(tActiveAlarmModel::EffectsRole).toULongLong() == 0) return v;
  const quint64 id = index.data(tActiveAlarmModel::IdRole).toULongLong();
  const QString mark = unfolded(id) ? QStringLiteral("▾ ") : QStringLiteral("▸ ");
  return tActiveAlarmModel::conditionCell(index.data(tActiveAlarmModel::ConditionRole).toString(),
                                          mark + index.data(tActiveAlarmModel::StateRole).toString());
}

bool tAlarmRowFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  (void)sourceParent;
  const tActiveAlarm& a = fmodel->alarm(sourceRow);
  // A chassis at work is left alone until its window ends; then its conditions are raised anew.
  if (a.maintenance && !a.suppressed()) return false;
  if (a.shelved() != fshelvedView) return false;
  // Every shelved alarm was chosen by someone: the shelved view lists them all, unfolded.
  const quint64 cause = a.suppressedBy;
  if (!fshelvedView && cause != 0 && !unfolded(cause)) return false;
  return fneedle.isEmpty() || fmodel->searchText(sourceRow).contains(fneedle);
}

bool tAlarmRowFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const tActiveAlarm& l = fmodel->alarm(left.row());
  const tActiveAlarm& r = fmodel->alarm(right.row());
  // A suppressed row sorts as its cause does; within the group the cause comes first in either order.
  const int lc = l.suppressedBy != 0 ? fmodel->rowOf(l.suppressedBy) : left.row();
  const int rc = r.suppressedBy != 0 ? fmodel->rowOf(r.suppressedBy) : right.row();
  const int column = left.column();
  if (lc >= 0 && rc >= 0 && lc != rc) {
    const tActiveAlarm& a = fmodel->alarm(lc);
    const tActiveAlarm& b = fmodel->alarm(rc);
    return fmodel->less(a, b, column) || (!fmodel->less(b, a, column) && a.id < b.id);
  }
  if (lc == rc && (l.suppressedBy == 0) != (r.suppressedBy == 0)) {
    const bool leftIsCause = l.suppressedBy == 0;
    return sortOrder() == Qt::AscendingOrder ? leftIsCause : !leftIsCause;
  }
  return fmodel->less(l, r, column);
}
