#pragma once
// The rows of the audit viewer as a table model (texts are plain: names and
// details come from operators and from the server).
#include <QAbstractTableModel>
#include <vector>

#include "tAuditTrail.h"

class tAuditModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The site comes last, so the columns before it keep their places in the export; the viewer shows it
  // after the time.
  enum Column { ColTime = 0, ColUser, ColAction, ColObject, ColDetails, ColSite, ColCount };

  using QAbstractTableModel::QAbstractTableModel;

  void setRows(std::vector<tAuditRow> rows);
  const std::vector<tAuditRow>& rows() const { return frows; }
  QString cellText(int row, int column) const;
  static QStringList headers();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<tAuditRow> frows;
};
