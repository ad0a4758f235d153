#pragma once
// The rows of the log viewer as a table model: texts are made when a row is
// drawn, so a day of tens of thousands of events opens at once.
#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

#include "MemoryRecords.h"

class tLogModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The site comes last, so the columns before it keep their places in the export; the viewer shows it
  // beside the object.
  enum Column { ColId = 0, ColTime, ColObject, ColDescription, ColSite, ColCount };

  using QAbstractTableModel::QAbstractTableModel;

  // `sites` holds each row's site ("" for the main site), as the site-aware log query gives them;
  // none means every row is the main site's.
  void setLogs(tsyslogs logs, std::vector<std::string> sites = {});
  const tsyslogs& logs() const { return flogs; }
  const tsyslog& log(int row) const { return flogs[static_cast<size_t>(row)]; }
  const std::string& site(int row) const;
  // Removes one row from the model only.
  void removeLog(int row);
  // Removes these rows (any order) from the model only, with one reset.
  void removeLogs(const std::vector<int>& rows);

  // The text of a cell exactly as the list shows it.
  QString cellText(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  tsyslogs flogs;
  std::vector<std::string> fsites;  // empty, or one per row
};
