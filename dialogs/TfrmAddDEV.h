#pragma once
// Adds a device to the server's list, or changes a device's address and name.
#include <cstdint>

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
  uint64_t fhandle = 0;  // the device to change (looked up at Save); 0 adds one
  QLineEdit* faddr = nullptr;
  QLineEdit* fname = nullptr;
  QPushButton* fsave = nullptr;
};
