#include "tLogModel.h"

#include <QBrush>

#include "LogText.h"

void tLogModel::setLogs(tsyslogs logs) {
  beginResetModel();
  flogs = std::move(logs);
  endResetModel();
}

void tLogModel::removeLog(int row) {
  beginRemoveRows({}, row, row);
  flogs.erase(flogs.begin() + row);
  endRemoveRows();
}

void tLogModel::removeLogs(const std::vector<int>& rows) {
  std::vector<bool> gone(flogs.size(), false);
  for (int r : rows)
    if (r >= 0 && static_cast<size_t>(r) < flogs.size()) gone[static_cast<size_t>(r)] = true;
  tsyslogs kept;
  kept.reserve(flogs.size());
  for (size_t i = 0; i < flogs.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(flogs[i]));
  beginResetModel();
  flogs = std::move(kept);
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
    default:
      return {};
  }
}

QVariant tLogModel::data(const QModelIndex& index, int role) const {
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
  static const char* const kHeads[] = {"ID", "Time", "Object", "Description"};
  return section >= 0 && section < ColCount ? QString(kHeads[section]) : QVariant();
}
