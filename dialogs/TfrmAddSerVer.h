/*
 * Declares the server address dialog. addrEdit and saveButton expose its widgets, and save,
 * reached through the Save button, is what stores an address.
 */
#pragma once
// Changes the management server's address (kept in sys.ini).
#include "tDialogFrame.h"

class QLineEdit;
class QPushButton;
class tApp;

class TfrmAddSerVer : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmAddSerVer(tApp& app, QWidget* parent = nullptr);

  void setServerAddr(const QString& addr);
  QString serverAddr() const;

  QLineEdit* addrEdit() const { return faddr; }
  QPushButton* saveButton() const { return fsave; }

 private:
  void save();

  tApp& fapp;
  QLineEdit* faddr = nullptr;
  QPushButton* fsave = nullptr;
};
