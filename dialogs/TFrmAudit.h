#pragma once
// The audit viewer (administrators): the trail of a range of days, optionally of
// one user, exported to CSV like the event log.
#include <QString>

#include "tDialogFrame.h"

class QComboBox;
class QDateEdit;
class QPushButton;
class QTableView;
class tAuditModel;
class tAuditTrail;

class TFrmAudit : public tDialogFrame {
  Q_OBJECT

 public:
  TFrmAudit(tAuditTrail& trail, QWidget* parent = nullptr);

  QDateEdit* startDate() const { return fstart; }
  QDateEdit* endDate() const { return fend; }
  QComboBox* userBox() const { return fuser; }
  QPushButton* queryButton() const { return fquery; }
  QPushButton* exportButton() const { return fexport; }
  QTableView* view() const { return fview; }
  tAuditModel* model() const { return fmodel; }

  void query();
  // Writes the rows shown to `path`; false when the file cannot be written.
  bool exportCsv(const QString& path) const;

 private:
  void fillUsers();
  void exportClicked();

  tAuditTrail& ftrail;
  QDateEdit* fstart = nullptr;
  QDateEdit* fend = nullptr;
  QComboBox* fuser = nullptr;
  QPushButton* fquery = nullptr;
  QPushButton* fexport = nullptr;
  QTableView* fview = nullptr;
  tAuditModel* fmodel = nullptr;
};
