#pragma once
// "Maintenance Windows…": the list of maintenance windows, each with its
// reason, schedule, chassis and whether it is in force, and the buttons to
// add, edit and delete them. Changes go through tMaintenanceControl, which
// stores and audits them and applies them at once; a failing statement is shown
// and changes nothing. Deleting asks first (No by default).
#include <QString>
#include <chrono>
#include <functional>
#include <vector>

#include "tActiveAlarms.h"
#include "tDialogFrame.h"
#include "tMonitor.h"

class QPushButton;
class QTableWidget;
class TfrmMaintenanceEdit;
class tMaintenanceControl;
struct tMaintenanceWindow;

class TfrmMaintenance : public tDialogFrame {
  Q_OBJECT

 public:
  // Shows the editor modally and returns its result (tests answer it instead of an operator).
  using EditorRunner = std::function<int(TfrmMaintenanceEdit& editor)>;
  enum Column { ColReason = 0, ColSchedule, ColChassis, ColState, ColCount };

  // `devices`, `selected` and `filter` are the device list, the tree's selected chassis (0: none)
  // and the tree's filter text, for the editor's choice of chassis.
  TfrmMaintenance(tMaintenanceControl& control, const tActiveAlarms& alarms, std::vector<tDeviceView> devices,
                  uint64_t selected, const QString& filter, QWidget* parent = nullptr);

  void setEditorRunner(EditorRunner runner) { frunner = std::move(runner); }
  void addWindow();
  void editWindow();
  void deleteWindow();

  QTableWidget* table() const { return ftable; }
  QPushButton* addButton() const { return fadd; }
  QPushButton* editButton() const { return fedit; }
  QPushButton* deleteButton() const { return fdelete; }
  // "In force until 2026-03-29 04:00", "Next 2026-03-30 02:00", "Over".
  static QString stateText(const tMaintenanceWindow& w, std::chrono::system_clock::time_point now);

 private:
  void fill(int64_t current = 0);
  int64_t currentId() const;
  bool runEditor(const tMaintenanceWindow& start, tMaintenanceWindow& out);
  void updateButtons();

  tMaintenanceControl& fcontrol;
  const tActiveAlarms& falarms;
  std::vector<tDeviceView> fdevices;
  uint64_t fselected;
  QString ffilter;
  EditorRunner frunner;
  QTableWidget* ftable = nullptr;
  QPushButton* fadd = nullptr;
  QPushButton* fedit = nullptr;
  QPushButton* fdelete = nullptr;
};
