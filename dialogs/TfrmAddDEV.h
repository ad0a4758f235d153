#pragma once
// Adds a device to the server's list, or changes a device's address and name.
#include "tDialogFrame.h"

class QLineEdit;
class QPushButton;
class tApp;
class tobjBox;

class TfrmAddDEV : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmAddDEV(tApp& app, QWidget* parent = nullptr);

  // The device to change; none (the default) adds a new one.
  void setbox(tobjBox* box);

  QLineEdit* addrEdit() const { return faddr; }
  QLineEdit* nameEdit() const { return fname; }
  QPushButton* saveButton() const { return fsave; }

 private:
  void save();

  tApp& fapp;
  tobjBox* fbox = nullptr;
  QLineEdit* faddr = nullptr;
  QLineEdit* fname = nullptr;
  QPushButton* fsave = nullptr;
};
