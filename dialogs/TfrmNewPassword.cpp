/*
 * Asks the logged-in account for a new password, typed twice, and passes it to
 * tApp::changeOwnPassword; the dialog accepts only when that call returns normally. The Save click
 * runs save inside guardedAction. save checks in a fixed order: empty, equal to the default
 * password, then whether the two boxes match. Every refusal, including an exception from the
 * change, goes through refuse, which clears both boxes, shows the reason and puts the cursor back
 * in the first box.
 */
#include "TfrmNewPassword.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "MessageBox.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tPassword.h"
#include "tSecretText.h"

namespace {
// The account records hold passwords of at most 50 bytes; the login box takes 10 characters.
constexpr int kPasswordMax = 10;

// Both boxes share the same masking and the same kPasswordMax limit, so neither can hold text the
// other cannot.
QLineEdit* passwordBox(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setEchoMode(QLineEdit::Password);
  e->setMaxLength(kPasswordMax);
  return e;
}
}  // namespace

TfrmNewPassword::TfrmNewPassword(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Change Password"), QSize(340, 200)), fapp(app) {
  auto* note = new QLabel(QStringLiteral("This account still has the default password. Please choose a new "
                                         "one before the console opens."),
                          body());
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  fpassword = passwordBox(body());
  fconfirm = passwordBox(body());
  fsave = makeSaveButton();
  auto* form = new QFormLayout;
  form->addRow("New Password", fpassword);
  form->addRow("Confirm", fconfirm);
  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(16, 10, 16, 10);
  layout->addWidget(note);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(makeButtonRow({fsave}));
  setTabOrder(fpassword, fconfirm);
  setTabOrder(fconfirm, fsave);
  fpassword->setFocus();
  connect(fsave, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { save(); }); });
}

// Both boxes are cleared, not just the wrong one, so the operator always types the pair again from
// scratch.
void TfrmNewPassword::refuse(const QString& why) {
  fpassword->clear();
  fconfirm->clear();
  showmsgboxW(this, why);
  fpassword->setFocus();
}

void TfrmNewPassword::save() {
  const tSecretText typed(fpassword->text());
  const tSecretText again(fconfirm->text());
  if (typed.empty()) {
    refuse(QStringLiteral("The new password must not be empty."));
    return;
  }
  // The default check comes before the match check, so the default typed twice is refused as the
  // default, not accepted as a match.
  if (tApp::isDefaultPassword(typed.view())) {
    refuse(QStringLiteral("Please choose a password other than the default one."));
    return;
  }
  if (typed.view() != again.view()) {
    refuse(QStringLiteral("The two passwords do not match."));
    return;
  }
  // Row, user list and screen lock change together; a refusal or a database error leaves all three.
  try {
    fapp.changeOwnPassword(typed.view());
  } catch (const std::exception& e) {
    // The exception's text becomes the message; the boxes are cleared and the dialog stays open
    // for another try.
    refuse(QString::fromStdString(e.what()));
    return;
  }
  // The typed text is cleared from the widgets before the dialog closes.
  fpassword->clear();
  fconfirm->clear();
  accept();
}
