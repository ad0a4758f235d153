#include "TfrmSysLock.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "MessageBox.h"
#include "tActionGuard.h"
#include "tApp.h"

TfrmSysLock::TfrmSysLock(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   System Locked"), QSize(234, 154)), fapp(app) {
  // The lock ends only with the password: no "X", no Escape, no close from the window manager.
  setCloseOnX(false);
  setWindowModality(Qt::ApplicationModal);

  auto* prompt = new QLabel("Enter Password to unlock", body());
  fpassword = new QLineEdit(body());
  fpassword->setEchoMode(QLineEdit::Password);
  fok = new QPushButton("OK", body());
  fok->setDefault(true);
  fok->setAutoDefault(true);

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(14, 8, 14, 8);
  layout->addWidget(prompt);
  layout->addWidget(fpassword);
  layout->addWidget(fok, 0, Qt::AlignHCenter);

  connect(fok, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { unlock(); }); });
  connect(fpassword, &QLineEdit::returnPressed, this, [this] { guardedAction(this, [this] { unlock(); }); });
  fpassword->setFocus();
}

void TfrmSysLock::unlock() {
  if (!fapp.checklockpassword(fpassword->text().toStdString())) {
    showmsgboxW(this, QStringLiteral("The password is incorrect. Please try again."));
    fpassword->clear();
    fpassword->setFocus();
    return;
  }
  funlocked = true;
  accept();
}

void TfrmSysLock::closeEvent(QCloseEvent* event) {
  if (funlocked)
    event->accept();
  else
    event->ignore();
}
