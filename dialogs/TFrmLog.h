#pragma once
// The event log viewer: events of a range of days, optionally of one object;
// selected rows can be deleted and the rows shown exported to CSV.
#include <QString>

#include "tDialogFrame.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class tApp;
class tLogModel;

class TFrmLog : public tDialogFrame {
  Q_OBJECT

 public:
  TFrmLog(tApp& app, QWidget* parent = nullptr);

  QDateEdit* startDate() const { return fstart; }
  QDateEdit* endDate() const { return fend; }
  QCheckBox* deviceCheck() const { return fdeviceCheck; }
  QLineEdit* deviceEdit() const { return fdevice; }
  QPushButton* queryButton() const { return fquery; }
  QToolButton* deleteButton() const { return fdelete; }
  QPushButton* exportButton() const { return fexport; }
  QTableView* view() const { return fview; }
  tLogModel* model() const { return fmodel; }

  void query();
  // Asks first (default answer No), then deletes the selected rows in one transaction.
  void deleteSelected();
  // One CSV cell: a text a spreadsheet would take as a formula is prefixed with ', then RFC 4180 quoting.
  static QString csvField(const QString& text);
  // Writes the rows shown to `path` as UTF-8 CSV with a header row; false when the file cannot be written.
  bool exportCsv(const QString& path) const;

 private:
  void exportClicked();

  tApp& fapp;
  QDateEdit* fstart = nullptr;
  QDateEdit* fend = nullptr;
  QCheckBox* fdeviceCheck = nullptr;
  QLineEdit* fdevice = nullptr;
  QPushButton* fquery = nullptr;
  QToolButton* fdelete = nullptr;
  QPushButton* fexport = nullptr;
  QTableView* fview = nullptr;
  tLogModel* fmodel = nullptr;
};
