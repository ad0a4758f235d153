#pragma once
// Adds a device to the server's list, or changes a device's address and name.
#include <cstdint>

#include "tDialogFrame.h"

class QLineEdit;
class QPushButton;
class tMonitor;

class TfrmAddDEV : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmAddDEV(tMonitor& monitor, QWidget* parent = nullptr);

  // The device to change, by its handle; 0 (the default) adds a new one. A device that is gone by now
  // is refused at Save.
  void setbox(uint64_t handle);

  QLineEdit* addrEdit() const { return faddr; }
  QLineEdit* nameEdit() const { return fname; }
  QPushButton* saveButton() const { return fsave; }

 private:
  void save();

  tMonitor& fmonitor;
  uint64_t fhandle = 0;  // the device to change (looked up at Save); 0 adds one
  QLineEdit* faddr = nullptr;
  QLineEdit* fname = nullptr;
  QPushButton* fsave = nullptr;
};
