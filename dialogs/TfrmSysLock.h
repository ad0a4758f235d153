#pragma once
// The screen lock: stays until the password typed at login is entered again.
#include <cstdint>

#include "tDialogFrame.h"

class QLineEdit;
class QPushButton;
class tApp;

class TfrmSysLock : public tDialogFrame {
  Q_OBJECT

 public:
  TfrmSysLock(tApp& app, QWidget* parent = nullptr);

  QLineEdit* passwordEdit() const { return fpassword; }
  QPushButton* okButton() const { return fok; }

 public slots:
  // Escape, the "X" and closing from outside leave the lock in place.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void unlock();
  static QString refusedText(int64_t seconds);

  tApp& fapp;
  QLineEdit* fpassword = nullptr;
  QPushButton* fok = nullptr;
  bool funlocked = false;
};
