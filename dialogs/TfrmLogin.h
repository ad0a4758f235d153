#pragma once
// The login dialog shown before the main window: OK after a successful login, Cancel otherwise.
#include <QDialog>

class QLineEdit;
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void login();
  bool changeSeedPassword();

  tApp& fapp;
  QLineEdit* fname = nullptr;
  QLineEdit* fpassword = nullptr;
  QPushButton* flogin = nullptr;
  QPushButton* fcancel = nullptr;
};
