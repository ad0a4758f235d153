#pragma once
// Switches the PoC ports of the current device on and off.
#include <array>
#include <cstdint>

#include "tDialogFrame.h"

class QComboBox;
class QPushButton;
class tApp;

class TfrmPOC : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmPOC(tApp& app, QWidget* parent = nullptr);
  ~TfrmPOC() override;

  QComboBox* choice(int port) const { return fchoices[static_cast<size_t>(port - 1)]; }  // port 1..16
  QPushButton* saveButton() const { return fsave; }
  uint16_t ft() const { return fft; }

  void save();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void done(int result) override;

 private:
  void registerAsDialog();
  void unregisterAsDialog();

  tApp& fapp;
  std::array<QComboBox*, 16> fchoices{};
  QPushButton* fsave = nullptr;
  uint16_t fft = 0;
  bool fregistered = false;
};
