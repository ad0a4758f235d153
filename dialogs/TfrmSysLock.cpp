#include "TfrmSysLock.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "MessageBox.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tLoginThrottle.h"
#include "tSecretText.h"

TfrmSysLock::TfrmSysLock(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   System Locked"), QSize(234, 154)), fapp(app) {
  // The lock ends only with the password: no "X", no Escape, no close from the window manager.
  setCloseOnX(false);
  setWindowModality(Qt::ApplicationModal);

  auto* prompt = new QLabel("Enter Password to unlock", body());
  fpassword = new QLineEdit(body());
  fpassword->setEchoMode(QLineEdit::Password);
  fok = new QPushButton("OK", body());
  fok->setAutoDefault(false);
  fok->setDefault(true);

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(14, 8, 14, 8);
  layout->addWidget(prompt);
  layout->addWidget(fpassword);
  layout->addWidget(fok, 0, Qt::AlignHCenter);

  // Enter in the box presses "OK" (the default button) once.
  connect(fok, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { unlock(); }); });
  fpassword->setFocus();
}

QString TfrmSysLock::refusedText(int64_t seconds) {
  return QStringLiteral("Too many incorrect passwords: try again in %1 s").arg(seconds);
}

void TfrmSysLock::unlock() {
  tLoginThrottle& throttle = fapp.throttle();
  // While refused, nothing is checked: the same count as at login, so neither is a way round the other.
  if (!throttle.allowed()) {
    fpassword->clear();
    showmsgboxW(this, refusedText(throttle.remaining().count()));
    fpassword->setFocus();
    return;
  }
  bool ok = false;
  {
    const tSecretText typed(fpassword->text());
    fpassword->clear();
    ok = fapp.checklockpassword(typed.view());
  }
  if (!ok) {
    const bool refused = throttle.failed();
    showmsgboxW(this, refused ? refusedText(throttle.remaining().count())
                              : QStringLiteral("The password is incorrect. Please try again."));
    fpassword->setFocus();
    return;
  }
  throttle.succeeded();
  funlocked = true;
  accept();
}

void TfrmSysLock::closeEvent(QCloseEvent* event) {
  if (funlocked)
    event->accept();
  else
    event->ignore();
}
