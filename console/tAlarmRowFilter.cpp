/*
 * Filters and orders the active alarm model's rows for the page from a few pieces of state: a site
 * index, a lower-case needle, the shelved view, and the unfolded causes keyed by site and cause
 * id. Each setter invalidates the filter only when its value really changes. filterAcceptsRow
 * applies the site, maintenance, shelved and fold tests before any text test. lessThan sorts each
 * suppressed row by its cause's row. The per-site key matches are cached and rebuilt whenever the
 * needle or the model's sites change, so a matching site key accepts all of that site's rows
 * without searching their texts.
 */
#include "tAlarmRowFilter.h"

#include "tActiveAlarmModel.h"

tAlarmRowFilter::tAlarmRowFilter(tActiveAlarmModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), fmodel(model) {
  setSourceModel(model);
  setSortRole(tActiveAlarmModel::SortRole);
  setDynamicSortFilter(true);
  // Site indexes and keys may change with the sites, so the cached key matches are rebuilt before
  // the rows are filtered again.
  connect(model, &tActiveAlarmModel::sitesChanged, this, [this] {
    matchSites();
    invalidateFilter();
  });
}

void tAlarmRowFilter::matchSites() {
  fsiteMatches.clear();
  // The cache stays empty with no needle or a single site, so only each row's own search text
  // decides.
  if (fneedle.isEmpty() || fmodel->siteCount() < 2) return;
  for (int site : fmodel->siteIndexes()) {
    // Site indexes need not be dense: for indexes {0, 3} the vector grows to four entries, and the
    // gaps hold 0 (no match).
    if (static_cast<size_t>(site) >= fsiteMatches.size())
      fsiteMatches.resize(static_cast<size_t>(site) + 1, 0);
    fsiteMatches[static_cast<size_t>(site)] = fmodel->siteKey(site).toLower().contains(fneedle) ? 1 : 0;
  }
}

void tAlarmRowFilter::setSiteFilter(int site) {
  if (fsite == site) return;
  fsite = site;
  invalidateFilter();
}

void tAlarmRowFilter::setUnfolded(quint64 cause, bool on, int site) {
  // Asking for the state already held does nothing, so no filter pass or repaint follows.
  if (unfolded(cause, site) == on) return;
  if (on)
    funfolded.insert({site, cause});
  else
    funfolded.remove({site, cause});
  invalidateFilter();
  // The cause's own condition cell shows the fold.
  const int row = fmodel->rowOf(cause, site);
  if (row < 0) return;
  const QModelIndex cell = mapFromSource(fmodel->index(row, tActiveAlarmModel::ColCondition));
  if (cell.isValid()) emit dataChanged(cell, cell);
}

void tAlarmRowFilter::setFilterText(const QString& text) {
  const QString needle = text.toLower();
  if (needle == fneedle) return;
  fneedle = needle;
  matchSites();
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
  // Rows that suppress nothing keep the model's text; a cause gets the fold mark put before its
  // state text.
  if (index.data(tActiveAlarmModel::EffectsRole).toULongLong() == 0) return v;
  const quint64 id = index.data(tActiveAlarmModel::IdRole).toULongLong();
  const int site = index.data(tActiveAlarmModel::SiteRole).toInt();
  const QString mark = unfolded(id, site) ? QStringLiteral("▾ ") : QStringLiteral("▸ ");
  return tActiveAlarmModel::conditionCell(index.data(tActiveAlarmModel::ConditionRole).toString(),
                                          mark + index.data(tActiveAlarmModel::StateRole).toString());
}

bool tAlarmRowFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  (void)sourceParent;
  const tActiveAlarm& a = fmodel->alarm(sourceRow);
  const int site = fmodel->siteOf(sourceRow);
  // With fsite at -1 every site passes.
  if (fsite >= 0 && site != fsite) return false;
  // A chassis at work is left alone until its window ends; then its conditions are raised anew.
  if (a.maintenance && !a.suppressed()) return false;
  if (a.shelved() != fshelvedView) return false;
  // Every shelved alarm was chosen by someone: the shelved view lists them all, unfolded.
  const quint64 cause = a.suppressedBy;
  // In the ordinary view a suppressed row stays hidden until its cause, on the same site, is
  // unfolded.
  if (!fshelvedView && cause != 0 && !unfolded(cause, site)) return false;
  if (fneedle.isEmpty()) return true;
  // The size check keeps site indexes beyond the cached vector from being read; such sites fall
  // through to the row's own text.
  if (static_cast<size_t>(site) < fsiteMatches.size() && fsiteMatches[static_cast<size_t>(site)] != 0)
    return true;
  return fmodel->searchText(sourceRow).contains(fneedle);
}

bool tAlarmRowFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const tActiveAlarm& l = fmodel->alarm(left.row());
  const tActiveAlarm& r = fmodel->alarm(right.row());
  // A suppressed row sorts as its cause does; within the group the cause comes first in either order.
  const int lc = l.suppressedBy != 0 ? fmodel->rowOf(l.suppressedBy, fmodel->siteOf(left.row())) : left.row();
  const int rc =
      r.suppressedBy != 0 ? fmodel->rowOf(r.suppressedBy, fmodel->siteOf(right.row())) : right.row();
  const int column = left.column();
  // Rows of different groups compare by their causes' rows, so a suppressed row sorts wherever its
  // cause sorts.
  if (lc >= 0 && rc >= 0 && lc != rc) {
    if (fmodel->less(lc, rc, column)) return true;
    if (fmodel->less(rc, lc, column)) return false;
    // Alike by the column: the order is fixed by site, then id, so groups never interleave.
    const int ls = fmodel->siteOf(lc), rs = fmodel->siteOf(rc);
    return ls != rs ? ls < rs : fmodel->alarm(lc).id < fmodel->alarm(rc).id;
  }
  // Within one group the cause precedes its rows: Qt reverses lessThan's result for descending
  // order, so returning the opposite keeps the cause on top.
  if (lc == rc && (l.suppressedBy == 0) != (r.suppressedBy == 0)) {
    const bool leftIsCause = l.suppressedBy == 0;
    return sortOrder() == Qt::AscendingOrder ? leftIsCause : !leftIsCause;
  }
  // Two suppressed rows of one group, or a group whose cause is missing, compare as the model
  // orders them.
  return fmodel->less(left.row(), right.row(), column);
}
