#include "tAlarmRowFilter.h"

#include "tActiveAlarmModel.h"

tAlarmRowFilter::tAlarmRowFilter(tActiveAlarmModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), fmodel(model) {
  setSourceModel(model);
  setSortRole(tActiveAlarmModel::SortRole);
  setFilterKeyColumn(-1);
  setFilterCaseSensitivity(Qt::CaseInsensitive);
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
  const tActiveAlarm& alarm = fmodel->alarm(sourceRow);
  // A chassis at work is left alone until its window ends; then its conditions are raised anew.
  if (alarm.maintenance && !alarm.suppressed()) return false;
  const quint64 cause = alarm.suppressedBy;
  if (cause != 0 && !unfolded(cause)) return false;
  return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

bool tAlarmRowFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const tActiveAlarm& l = fmodel->alarm(left.row());
  const tActiveAlarm& r = fmodel->alarm(right.row());
  // A suppressed row sorts as its cause does; within the group the cause comes first in either order.
  const int lc = l.suppressedBy != 0 ? fmodel->rowOf(l.suppressedBy) : left.row();
  const int rc = r.suppressedBy != 0 ? fmodel->rowOf(r.suppressedBy) : right.row();
  if (lc >= 0 && rc >= 0 && lc != rc) {
    const QModelIndex a = fmodel->index(lc, left.column()), b = fmodel->index(rc, right.column());
    return QSortFilterProxyModel::lessThan(a, b) ||
           (!QSortFilterProxyModel::lessThan(b, a) && fmodel->alarm(lc).id < fmodel->alarm(rc).id);
  }
  if (lc == rc && (l.suppressedBy == 0) != (r.suppressedBy == 0)) {
    const bool leftIsCause = l.suppressedBy == 0;
    return sortOrder() == Qt::AscendingOrder ? leftIsCause : !leftIsCause;
  }
  return QSortFilterProxyModel::lessThan(left, right);
}
