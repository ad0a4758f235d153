#pragma once
// The four local parameters: server port, query interval, offline count, log limit; and those kept
// in sys.ini: the readings history and when an alarm chatters.
#include "tDialogFrame.h"

class QPushButton;
class QSpinBox;
class tApp;

class TfrmSysSet : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmSysSet(tApp& app, QWidget* parent = nullptr);

  QSpinBox* portBox() const { return fport; }
  QSpinBox* intervalBox() const { return finterval; }
  QSpinBox* offlineBox() const { return foffline; }
  QSpinBox* logBox() const { return flog; }
  QPushButton* saveButton() const { return fsave; }
  QSpinBox* retentionBox() const { return fretention; }
  QSpinBox* sampleBox() const { return fsample; }
  QSpinBox* sizeBox() const { return fsize; }
  QSpinBox* chatterCountBox() const { return fchatterCount; }
  QSpinBox* chatterSecondsBox() const { return fchatterSeconds; }

 private:
  void save();

  tApp& fapp;
  QSpinBox* fport = nullptr;
  QSpinBox* finterval = nullptr;
  QSpinBox* foffline = nullptr;
  QSpinBox* flog = nullptr;
  QPushButton* fsave = nullptr;
  QSpinBox* fretention = nullptr;       // readings history: days of minute buckets
  QSpinBox* fsample = nullptr;          // readings history: seconds between samples of every chassis, 0 = off
  QSpinBox* fsize = nullptr;            // readings history: the largest the file may grow, MiB
  QSpinBox* fchatterCount = nullptr;    // alarms: activations that make a condition chatter, 0 = never
  QSpinBox* fchatterSeconds = nullptr;  // alarms: ... within this many seconds
};
