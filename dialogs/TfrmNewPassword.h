#pragma once
// Asked right after a login with the password a new installation starts with: the logged-in account
// gets a new password before the console opens.
#include "tDialogFrame.h"

class QLineEdit;
class QPushButton;
class tApp;

class TfrmNewPassword : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmNewPassword(tApp& app, QWidget* parent = nullptr);

  QLineEdit* passwordEdit() const { return fpassword; }
  QLineEdit* confirmEdit() const { return fconfirm; }
  QPushButton* saveButton() const { return fsave; }

 private:
  void save();
  void refuse(const QString& why);

  tApp& fapp;
  QLineEdit* fpassword = nullptr;
  QLineEdit* fconfirm = nullptr;
  QPushButton* fsave = nullptr;
};
