#include "tEventListModel.h"

#include <QColor>

#include "EventText.h"

void tEventListModel::append(Row row) {
  const int at = static_cast<int>(frows.size());
  beginInsertRows({}, at, at);
  frows.push_back(std::move(row));
  endInsertRows();
}

void tEventListModel::clear() {
  beginResetModel();
  frows.clear();
  frows.shrink_to_fit();
  endResetModel();
}

int tEventListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(frows.size());
}

int tEventListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant tEventListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = frows[static_cast<size_t>(index.row())];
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
