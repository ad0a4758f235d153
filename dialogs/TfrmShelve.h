#pragma once
// Asks why and for how long alarms are shelved ("fibre works on site", 2 hours).
// A reason is required: a shelved alarm neither sounds nor shows in the ordinary
// list, and whoever finds it there must learn why. The time runs from 15 minutes
// to the longest shelve allowed; "Until it clears" ends the shelve when the
// condition clears (within that longest time as well).
#include <QString>
#include <chrono>
#include <optional>

#include "tDialogFrame.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmShelve : public tDialogFrame {
  Q_OBJECT

 public:
  // `what` says what is shelved, e.g. "3 alarms"; `longest` is the longest shelve allowed.
  TfrmShelve(const QString& what, std::chrono::hours longest, QWidget* parent = nullptr);

  static constexpr int kMaxReason = 200;

  QString reason() const;
  // How long the shelve lasts; none: until the condition clears (the default).
  std::optional<std::chrono::seconds> lasting() const;
  QLineEdit* reasonEdit() const { return freason; }
  QComboBox* timeBox() const { return ftime; }
  QPushButton* shelveButton() const { return fok; }

 private:
  QLineEdit* freason = nullptr;
  QComboBox* ftime = nullptr;
  QPushButton* fok = nullptr;
};
