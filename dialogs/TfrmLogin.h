#pragma once
// The login dialog shown before the main window: OK after a successful login, Cancel otherwise.
#include <QDialog>
#include <string>

#include "tLoginThrottle.h"

class QLabel;
class QLineEdit;
class QTimer;
class QPushButton;
class tApp;

class TfrmLogin : public QDialog {
  Q_OBJECT

 public:
  TfrmLogin(tApp& app, QWidget* parent = nullptr);

  QLineEdit* nameEdit() const { return fname; }
  QLineEdit* passwordEdit() const { return fpassword; }
  QPushButton* loginButton() const { return flogin; }
  QPushButton* cancelButton() const { return fcancel; }
  // The countdown shown while attempts are refused after too many failures.
  QLabel* waitLabel() const { return fwait; }
  // Tests give the throttle their own clock.
  void setThrottleClock(tLoginThrottle::Clock clock) { fthrottle.setClock(std::move(clock)); }
  // Redraws the countdown and frees "Login" when the time is up (a timer does it while refusing).
  void updateCountdown();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void login();
  bool changeSeedPassword();
  // Counts, audits and answers a failed attempt; the fifth in a row starts the countdown.
  void failed(const std::string& name);

  tApp& fapp;
  QLineEdit* fname = nullptr;
  QLineEdit* fpassword = nullptr;
  QPushButton* flogin = nullptr;
  QPushButton* fcancel = nullptr;
  QLabel* fwait = nullptr;
  QTimer* fcountdown = nullptr;
  tLoginThrottle& fthrottle;  // the application's: shared with the screen lock, kept across runs
};
