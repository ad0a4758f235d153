/*
 * Keeps the list's rows in a deque capped at flimit and shows them as a three-column table, with
 * an optional notice row in front. Each batch from append, appendNotice or appendEvents becomes
 * one insert. trim then removes the oldest rows past the cap and adds them to fdropped. Once
 * fdropped is above zero, showNotice puts the notice at row 0 or refreshes its text, so view row
 * numbers are shifted by noticeRows. clear resets all of this.
 */
#include "tEventListModel.h"

#include <QColor>
#include <algorithm>

#include "EventText.h"
#include "tMonitor.h"

namespace {
constexpr int kNoticeKey = -1;  // no colour: the list's normal background
}

tEventListModel::tEventListModel(QObject* parent, int limit)
    : QAbstractTableModel(parent), flimit(std::max(1, limit)) {
  fnotice.colourKey = kNoticeKey;
  fnotice.hasDescription = true;
}

void tEventListModel::appendNotice(const QString& object, const QString& text) {
  // The fields fill in order time, object, description, hasDescription, colourKey, so such a line
  // gets key 0, unlike the dropped-rows notice.
  append({eventTimeText(QDateTime::currentDateTime()), object, text, true, 0});
}

void tEventListModel::append(Row row) {
  std::vector<Row> one;
  one.push_back(std::move(row));
  append(std::move(one));
}

void tEventListModel::append(std::vector<Row> rows) {
  if (rows.empty()) return;
  // Rows beyond the limit within this very batch are never shown at all.
  const size_t keep = std::min(rows.size(), static_cast<size_t>(flimit));
  // Example with limit 3, two rows listed and no notice yet: a batch of 5 keeps its last 3,
  // inserts them at rows 2 to 4 and counts 2 as dropped. trim then removes rows 0 and 1, fdropped
  // ends at 4, and the notice goes in at row 0.
  const size_t skip = rows.size() - keep;
  // rowCount includes the notice row, so new rows land after everything already shown.
  const int at = rowCount();
  beginInsertRows({}, at, at + static_cast<int>(keep) - 1);
  for (size_t i = skip; i < rows.size(); ++i) frows.push_back(std::move(rows[i]));
  endInsertRows();
  fdropped += static_cast<long long>(skip);
  trim();
}

void tEventListModel::trim() {
  const size_t limit = static_cast<size_t>(flimit);
  if (frows.size() > limit) {
    const size_t excess = frows.size() - limit;
    // Removal starts after the notice row, so the notice itself is never trimmed away.
    const int first = noticeRows();
    beginRemoveRows({}, first, first + static_cast<int>(excess) - 1);
    frows.erase(frows.begin(), frows.begin() + static_cast<std::ptrdiff_t>(excess));
    endRemoveRows();
    fdropped += static_cast<long long>(excess);
  }
  // This runs after each non-empty append once anything was dropped, so the notice's count stays
  // current.
  if (fdropped > 0) showNotice();
}

void tEventListModel::showNotice() {
  fnotice.time = eventTimeText(QDateTime::currentDateTime());
  fnotice.description = QStringLiteral(
                            "%1 earlier events are not listed here (the list keeps the latest %2); "
                            "Log shows them all.")
                            .arg(fdropped)
                            .arg(flimit);
  if (fnoticeShown) {
    emit dataChanged(index(0, 0), index(0, 2));
    return;
  }
  beginInsertRows({}, 0, 0);
  // The flag changes between begin and end, so rowCount grows by one inside the insert, as the
  // model contract requires.
  fnoticeShown = true;
  endInsertRows();
}

void tEventListModel::clear() {
  beginResetModel();
  frows.clear();
  frows.shrink_to_fit();
  fdropped = 0;
  fnoticeShown = false;
  endResetModel();
}

const tEventListModel::Row& tEventListModel::row(int i) const {
  if (fnoticeShown) {
    if (i == 0) return fnotice;
    --i;
  }
  return frows[static_cast<size_t>(i)];
}

int tEventListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(frows.size()) + noticeRows();
}

int tEventListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant tEventListModel::data(const QModelIndex& index, int role) const {
  // Rows past rowCount are rejected here, because row() indexes the deque without a check of its
  // own.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == 0) return r.time;
      if (index.column() == 1) return r.object;
      return r.hasDescription ? QVariant(r.description) : QVariant();
    case Qt::BackgroundRole: {
      // Recomputed from the key at every paint; rows themselves never change.
      const auto rgb = eventBackground(r.colourKey);
      return rgb ? QVariant(QColor::fromRgb(*rgb)) : QVariant();
    }
    case Qt::ForegroundRole:
      return QColor(Qt::black);
    case Qt::TextAlignmentRole:
      return index.column() == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    default:
      return {};
  }
}

QVariant tEventListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    static const char* titles[] = {"Time", "Object", "Description"};
    return section >= 0 && section < 3 ? QString::fromLatin1(titles[section]) : QString();
  }
  if (role == Qt::TextAlignmentRole)
    return section == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
  return {};
}

void tEventListModel::appendEvents(const std::vector<tEventRow>& events, const QString& site) {
  const QString prefix = site.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(site);
  std::vector<Row> rows;
  rows.reserve(events.size());
  for (const tEventRow& e : events) {
    Row row;
    row.time = eventTimeText(e.time);
    row.object = prefix.isEmpty() ? e.object : prefix + e.object;
    if (auto text = eventDescription(e.event, e.a, e.k, e.flag, e.value)) {
      row.description = *text;
      row.hasDescription = true;
    }
    row.colourKey = eventColourKey(e.event, e.flag);
    rows.push_back(std::move(row));
  }
  append(std::move(rows));
}
