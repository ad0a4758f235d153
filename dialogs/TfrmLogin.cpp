#include "TfrmLogin.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "MessageBox.h"
#include "TfrmNewPassword.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tSecretText.h"

namespace {
constexpr int kNameMax = 8;
constexpr int kPasswordMax = 10;

QPushButton* flatButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  // Maroon captions on a light plate that reads on the dark background.
  b->setStyleSheet(
      "QPushButton { color: #800000; background: rgba(255,255,255,210); border: 1px solid #c0c0c0;"
      " border-radius: 4px; font-weight: bold; }"
      "QPushButton:hover { background: white; }"
      "QPushButton:focus { border: 1px solid #fc8e00; }");
  return b;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet("color: white; font-weight: bold;");
  return l;
}
}  // namespace

TfrmLogin::TfrmLogin(tApp& app, QWidget* parent) : QDialog(parent), fapp(app), fthrottle(app.throttle()) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowTitle(kAppTitle);
  setFixedSize(616, 290);

  auto* nameLabel = fieldLabel("User Name", this);
  nameLabel->setGeometry(300, 110, 90, 24);
  fname = new QLineEdit("admin", this);
  fname->setMaxLength(kNameMax);
  fname->setGeometry(395, 110, 170, 24);

  auto* pwLabel = fieldLabel("Password", this);
  pwLabel->setGeometry(300, 148, 90, 24);
  // The password box starts empty: no password is ever shown or suggested.
  fpassword = new QLineEdit(this);
  fpassword->setMaxLength(kPasswordMax);
  fpassword->setEchoMode(QLineEdit::Password);
  fpassword->setGeometry(395, 148, 170, 24);

  flogin = flatButton("Login", this);
  flogin->setGeometry(395, 200, 80, 28);
  flogin->setAutoDefault(false);
  flogin->setDefault(true);
  fcancel = flatButton("Cancel", this);
  fcancel->setAutoDefault(false);
  fcancel->setGeometry(485, 200, 80, 28);

  fwait = new QLabel(this);
  fwait->setObjectName(QStringLiteral("LoginWait"));
  fwait->setStyleSheet("color: #ffd27f; font-weight: bold;");
  fwait->setGeometry(300, 240, 300, 24);
  fwait->hide();
  fcountdown = new QTimer(this);
  fcountdown->setInterval(250);
  connect(fcountdown, &QTimer::timeout, this, &TfrmLogin::updateCountdown);

  setTabOrder(fname, fpassword);
  setTabOrder(fpassword, flogin);
  setTabOrder(flogin, fcancel);
  fpassword->setFocus();

  // Enter in either box presses the default button, "Login", once; the boxes' own Enter signal is not
  // connected as well, or one Enter would try twice.
  connect(flogin, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { login(); }); });
  connect(fcancel, &QPushButton::clicked, this, &QDialog::reject);
  // A lockout begun before (at the screen lock, or in an earlier run) goes on here.
  updateCountdown();
  if (!fthrottle.allowed()) fcountdown->start();
}

void TfrmLogin::login() {
  // While refused, nothing is checked: guessing goes no faster by pressing Enter.
  if (!fthrottle.allowed()) {
    fpassword->clear();
    updateCountdown();
    return;
  }
  const std::string name = fname->text().toStdString();
  bool ok = false;
  bool seed = false;
  {
    const tSecretText typed(fpassword->text());
    // The box is emptied before anything is shown, whatever the outcome.
    fpassword->clear();
    ok = fapp.checkuser(name, typed.view());
    seed = ok && fapp.usesDefaultPassword();
  }
  if (ok) fthrottle.succeeded();
  if (ok && seed) ok = changeSeedPassword();
  if (ok) {
    accept();
    return;
  }
  if (!seed) failed(name);
  fname->setFocus();
  fname->selectAll();
}

void TfrmLogin::failed(const std::string& name) {
  const bool refused = fthrottle.failed();
  // A name that is no account may be a password typed into the wrong box: it is never stored.
  const std::string who = fapp.isuser(name) ? name : std::string(kUnknownUser);
  fapp.audit().write(who, "Login failed", who,
                     refused ? QStringLiteral("%1 failures in a row: attempts refused for %2 s")
                                   .arg(tLoginThrottle::kFailures)
                                   .arg(tLoginThrottle::kLockout.count())
                                   .toStdString()
                             : std::string());
  if (refused) {
    updateCountdown();
    fcountdown->start();
  }
  showmsgboxW(this, QStringLiteral("Login failed，Please Try Again。"));
}

void TfrmLogin::updateCountdown() {
  const auto left = fthrottle.remaining();
  const bool waiting = left.count() > 0;
  flogin->setEnabled(!waiting);
  fwait->setVisible(waiting);
  if (waiting) {
    fwait->setText(QStringLiteral("Too many failed logins: try again in %1 s").arg(left.count()));
  } else {
    fcountdown->stop();
  }
}

// The password every installation starts with is known to everyone: it is replaced before the console
// opens. Cancelled, the login is not completed.
bool TfrmLogin::changeSeedPassword() {
  TfrmNewPassword dlg(fapp, this);
  return dlg.exec() == QDialog::Accepted;
}

// The background is drawn here rather than loaded, so the dialog needs no picture file.
void TfrmLogin::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, width(), height());
  g.setColorAt(0.0, QColor(18, 42, 84));
  g.setColorAt(1.0, QColor(34, 92, 150));
  p.fillRect(rect(), g);
  p.fillRect(QRect(0, 0, width(), 6), QColor(252, 142, 0));

  // A stylised coax/fibre motif on the left.
  p.setPen(QPen(QColor(255, 255, 255, 60), 2));
  for (int i = 0; i < 6; ++i) p.drawEllipse(QPoint(140, 150), 30 + 18 * i, 30 + 18 * i);
  p.setBrush(QColor(252, 142, 0));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(140, 150), 22, 22);

  p.setPen(Qt::white);
  QFont title = font();
  title.setPointSize(22);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(300, 30, 300, 44), Qt::AlignLeft | Qt::AlignVCenter, kAppTitle);
  QFont sub = font();
  sub.setPointSize(10);
  p.setFont(sub);
  p.setPen(QColor(220, 230, 245));
  p.drawText(QRect(300, 72, 300, 24), Qt::AlignLeft | Qt::AlignVCenter, "PoC / EoC Network Management");
}
