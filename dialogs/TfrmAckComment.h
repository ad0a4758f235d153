#pragma once
// Asks for the optional comment of an acknowledgement ("truck on site",
// "known outage") and how long it holds before the alarms are acknowledged: an
// alarm acknowledged for a while that is still active then calls for attention
// again, so a forgotten "truck on site" cannot hide a fault for days.
#include <QString>
#include <chrono>
#include <optional>

#include "tDialogFrame.h"

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

class TfrmAckComment : public tDialogFrame {
  Q_OBJECT

 public:
  // `what` says what is acknowledged, e.g. "3 alarms" or "all alarms". "Acknowledge All" confirms
  // every alarm for good and does not offer a time (`offerHold` false).
  TfrmAckComment(const QString& what, QWidget* parent = nullptr, bool offerHold = true);

  static constexpr int kMaxComment = 200;

  QString comment() const;
  // How long the acknowledgement holds; none: until the alarm clears (the default).
  std::optional<std::chrono::minutes> holdFor() const;
  QLineEdit* commentEdit() const { return fcomment; }
  QComboBox* holdBox() const { return fhold; }
  QPushButton* acknowledgeButton() const { return fok; }

 private:
  QLineEdit* fcomment = nullptr;
  QComboBox* fhold = nullptr;
  QPushButton* fok = nullptr;
};
