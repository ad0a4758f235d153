/*
 * Keeps the log rows and an optional parallel list of site keys in step. setLogs replaces both,
 * the remove methods delete the same positions from each, and site falls back to the main site's
 * empty key when there is no list. Texts, colours and alignment are worked out per cell in data.
 */
#include "tLogModel.h"

#include <QBrush>

#include "LogText.h"
#include "ViewerParts.h"

// Example: 100 logs with 99 sites leaves the site list empty, so every row reads as the main site.
void tLogModel::setLogs(tsyslogs logs, std::vector<std::string> sites) {
  beginResetModel();
  flogs = std::move(logs);
  fsites = std::move(sites);
  if (fsites.size() != flogs.size()) fsites.clear();  // not one per row: taken as all of the main site
  endResetModel();
}

// A function-local static gives a lasting empty string to return by reference; row must be in
// range when sites are present.
const std::string& tLogModel::site(int row) const {
  static const std::string kMain;
  return fsites.empty() ? kMain : fsites[static_cast<size_t>(row)];
}

// row must be a valid index; the matching site entry goes too, so the two lists stay the same
// length.
void tLogModel::removeLog(int row) {
  beginRemoveRows({}, row, row);
  flogs.erase(flogs.begin() + row);
  if (!fsites.empty()) fsites.erase(fsites.begin() + row);
  endRemoveRows();
}

// Marks the rows to drop, copies the rest in order and swaps them in under one reset. Out-of-range
// and repeated rows are ignored: on five rows, {3, 1, 3} keeps rows 0, 2 and 4.
void tLogModel::removeLogs(const std::vector<int>& rows) {
  std::vector<bool> gone(flogs.size(), false);
  for (int r : rows)
    if (r >= 0 && static_cast<size_t>(r) < flogs.size()) gone[static_cast<size_t>(r)] = true;
  tsyslogs kept;
  std::vector<std::string> keptSites;
  kept.reserve(flogs.size());
  keptSites.reserve(fsites.size());
  for (size_t i = 0; i < flogs.size(); ++i) {
    if (gone[i]) continue;
    kept.push_back(std::move(flogs[i]));
    if (!fsites.empty()) keptSites.push_back(std::move(fsites[i]));
  }
  beginResetModel();
  flogs = std::move(kept);
  fsites = std::move(keptSites);
  endResetModel();
}

int tLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(flogs.size());
}

int tLogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColCount;
}

QString tLogModel::cellText(int row, int column) const {
  const tsyslog& l = log(row);
  switch (column) {
    case ColId:
      return QString::number(l.fId);
    case ColTime:
      return logTimeText(l);
    case ColObject:
      return QString::fromStdString(l.fip);
    case ColDescription:
      return logDescription(l);
    case ColSite:
      return siteText(site(row));
    default:
      return {};
  }
}

QVariant tLogModel::data(const QModelIndex& index, int role) const {
  // Rows beyond the current count give no data.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return cellText(index.row(), index.column());
    case Qt::BackgroundRole: {
      const auto colour = logBackground(logColourKey(log(index.row())));
      return colour ? QVariant(QBrush(*colour)) : QVariant();
    }
    case Qt::ForegroundRole:
      // Coloured rows keep black text, whatever the style's selection or theme colours.
      return logBackground(logColourKey(log(index.row()))) ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == ColId ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    default:
      return {};
  }
}

QVariant tLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeads[] = {"ID", "Time", "Object", "Description", "Site"};
  return section >= 0 && section < ColCount ? QString(kHeads[section]) : QVariant();
}
