#pragma once
// The power-alarm rule editor of the current device: nominal values and
// tolerances per PoC port, proposed from the readings, saved and deleted.
#include <array>
#include <cstdint>

#include "tDialogFrame.h"

class QLineEdit;
class QPushButton;
class tMonitor;
struct tpowalarm;

class TfrmLogRule : public tDialogFrame {
  Q_OBJECT

 public:
  // The six boxes of a row, left to right.
  enum Box { CurValue = 0, CurPre, VolValue, VolPre, PowValue, PowPre, BoxCount };

  TfrmLogRule(tMonitor& monitor, QWidget* parent = nullptr);

  QLineEdit* edit(int port, Box box) const {
    return fedits[static_cast<size_t>(port - 1)][box];
  }  // port 1..16
  QPushButton* defaultButton() const { return fdefault; }
  QPushButton* saveButton() const { return fsave; }
  QPushButton* deleteButton() const { return fdelete; }
  QPushButton* previewButton() const { return fpreview; }

  void proposeDefaults();
  // False when a box did not hold a number (the operator was told which).
  bool save();
  void deleteRule();
  // Replays the readings history under the boxes as typed (nothing is saved); false on a bad box.
  bool preview();

  // Shortest decimal text of a value (up to 15 significant digits).
  static QString generalFormat(double v);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int lastRowWalked() const;
  void enableRows(int first, int last, bool on);
  void refuseGone();
  void showRule(const std::array<tpowalarm, 16>& rule);
  void clearEdits();
  bool readEdits(std::array<tpowalarm, 16>& settings);
  // The device's rule settings (zeros without a rule); false when the device is gone.
  bool ruleSettings(std::array<tpowalarm, 16>& settings) const;

  tMonitor& fmonitor;
  uint64_t fhandle = 0;  // the device the dialog was shown for; 0 when there was none
  std::array<std::array<QLineEdit*, BoxCount>, 16> fedits{};
  QPushButton* fdefault = nullptr;
  QPushButton* fsave = nullptr;
  QPushButton* fdelete = nullptr;
  QPushButton* fpreview = nullptr;
};
