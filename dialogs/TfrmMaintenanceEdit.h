#pragma once
// Edits one maintenance window: its reason (required), its chassis, its
// schedule (once, daily or weekly on chosen days; start and length on the local
// clock), with a preview that always shows the chassis the window covers and
// the active alarms it would take out of sight now, so the operator sees what
// Save will do before doing it.
//
// Chassis are chosen as saved (when editing), as the one selected in the device
// tree, or by a filter text with the tree's own rule (name or address contains
// it); the choice is kept as the addresses of the chassis it picks at Save.
#include <QString>
#include <array>
#include <chrono>
#include <vector>

#include "tActiveAlarms.h"
#include "tDialogFrame.h"
#include "tMaintenanceWindow.h"
#include "tMonitor.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

class TfrmMaintenanceEdit : public tDialogFrame {
  Q_OBJECT

 public:
  // Most lines the preview lists of chassis and of alarms each; the rest are counted.
  static constexpr size_t kPreviewLines = 200;
  static constexpr int kMaxReason = 100;

  // `window`: the one to edit, or a new one (id 0). `devices`: the chassis listed now; `selected`:
  // the tree's selected chassis (0: none); `filter`: the tree's filter text, offered as the start;
  // `alarms`: the active alarms now; `now`: for the next occurrence the preview names.
  TfrmMaintenanceEdit(const tMaintenanceWindow& window, std::vector<tDeviceView> devices, uint64_t selected,
                      const QString& filter, std::vector<tActiveAlarm> alarms,
                      std::chrono::system_clock::time_point now, QWidget* parent = nullptr);

  // The window as the fields say (its id kept).
  tMaintenanceWindow window() const;
  // The chassis the choice picks, by address, in the registry's order (saved addresses no chassis
  // has now stay, after them).
  std::vector<std::string> chosenAddresses() const;
  QString previewText() const;

  QLineEdit* reasonEdit() const { return freason; }
  QRadioButton* savedChoice() const { return fsaved; }
  QRadioButton* treeChoice() const { return ftree; }
  QRadioButton* filterChoice() const { return ffilterChoice; }
  QLineEdit* filterEdit() const { return ffilter; }
  QLabel* matchLabel() const { return fmatches; }
  QComboBox* kindBox() const { return fkind; }
  QDateEdit* dateEdit() const { return fdate; }
  QTimeEdit* timeEdit() const { return ftime; }
  QSpinBox* hoursSpin() const { return fhours; }
  QSpinBox* minutesSpin() const { return fminutes; }
  QCheckBox* dayBox(int bit) const { return fdays[static_cast<size_t>(bit)]; }
  QPlainTextEdit* preview() const { return fpreview; }
  QPushButton* saveButton() const { return fsave; }

 private:
  QWidget* buildChassis();
  QWidget* buildSchedule();
  void load(const tMaintenanceWindow& w);
  void refresh();
  void save();
  bool picks(const tDeviceView& d) const;

  tMaintenanceWindow foriginal;
  std::vector<tDeviceView> fdevices;
  uint64_t fselected;
  std::vector<tActiveAlarm> falarms;
  std::chrono::system_clock::time_point fnow;

  QLineEdit* freason = nullptr;
  QRadioButton* fsaved = nullptr;
  QRadioButton* ftree = nullptr;
  QRadioButton* ffilterChoice = nullptr;
  QLineEdit* ffilter = nullptr;
  QLabel* fmatches = nullptr;
  QComboBox* fkind = nullptr;
  QDateEdit* fdate = nullptr;
  QTimeEdit* ftime = nullptr;
  QSpinBox* fhours = nullptr;
  QSpinBox* fminutes = nullptr;
  std::array<QCheckBox*, 7> fdays{};
  QPlainTextEdit* fpreview = nullptr;
  QPushButton* fsave = nullptr;
};
