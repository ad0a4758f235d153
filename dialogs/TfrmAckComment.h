#pragma once
// Asks for the optional comment of an acknowledgement ("truck on site",
// "known outage") before the alarms are acknowledged.
#include <QString>

#include "tDialogFrame.h"

class QLineEdit;
class QLabel;
class QPushButton;

class TfrmAckComment : public tDialogFrame {
  Q_OBJECT

 public:
  // `what` says what is acknowledged, e.g. "3 alarms" or "all alarms".
  TfrmAckComment(const QString& what, QWidget* parent = nullptr);

  static constexpr int kMaxComment = 200;

  QString comment() const;
  QLineEdit* commentEdit() const { return fcomment; }
  QPushButton* acknowledgeButton() const { return fok; }

 private:
  QLineEdit* fcomment = nullptr;
  QPushButton* fok = nullptr;
};
