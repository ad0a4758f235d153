#pragma once
// Switches the PoC ports of a device on and off: the device that was current when the dialog was shown.
#include <array>
#include <cstdint>

#include "tDialogFrame.h"
#include "tDialogReplies.h"

class QComboBox;
class QPushButton;
class tMonitor;

class TfrmPOC : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmPOC(tMonitor& monitor, QWidget* parent = nullptr);

  QComboBox* choice(int port) const { return fchoices[static_cast<size_t>(port - 1)]; }  // port 1..16
  QPushButton* saveButton() const { return fsave; }
  uint16_t ft() const { return fft; }

  void save();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  tMonitor& fmonitor;
  std::array<QComboBox*, 16> fchoices{};
  QPushButton* fsave = nullptr;
  uint16_t fft = 0;
  uint64_t fhandle = 0;     // the device the dialog was shown for; 0 when there was none
  tDialogReplies freplies;  // replies to what this dialog sends come here while it is open
};
