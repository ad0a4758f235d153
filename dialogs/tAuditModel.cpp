/*
 * Holds the audit rows in one vector that setRows replaces whole; cellText turns a row and column
 * into plain text for data, and headers gives the titles in Column order.
 */
#include "tAuditModel.h"

#include "ViewerParts.h"

// A full reset rather than row inserts: views drop their indexes and selections and read the
// counts again.
void tAuditModel::setRows(std::vector<tAuditRow> rows) {
  beginResetModel();
  frows = std::move(rows);
  endResetModel();
}

QStringList tAuditModel::headers() {
  return {QStringLiteral("Time"),   QStringLiteral("User"),    QStringLiteral("Action"),
          QStringLiteral("Object"), QStringLiteral("Details"), QStringLiteral("Site")};
}

// row must be a valid row index; it is not checked here, unlike in data.
QString tAuditModel::cellText(int row, int column) const {
  const tAuditRow& r = frows[static_cast<size_t>(row)];
  switch (column) {
    case ColTime:
      return QString::fromStdString(r.time.displayText());
    case ColUser:
      return QString::fromStdString(r.user);
    case ColAction:
      return QString::fromStdString(r.action);
    case ColObject:
      return QString::fromStdString(r.object);
    case ColDetails:
      return QString::fromStdString(r.details);
    case ColSite:
      return siteText(r.site);
    default:
      return {};
  }
}

int tAuditModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(frows.size());
}

int tAuditModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColCount;
}

QVariant tAuditModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return cellText(index.row(), index.column());
}

// Only horizontal display headers; the bounds check keeps headers().at from being given a section
// outside the list.
QVariant tAuditModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColCount)
    return {};
  return headers().at(section);
}
