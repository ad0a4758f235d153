/*
 * Edits the server address that tApp keeps. The constructor builds one address box and a Save
 * button that runs save through guardedAction. setServerAddr fills the box before the dialog is
 * shown. save checks the trimmed text as a dotted IPv4 address, stores it and writes the ini file
 * only when it differs from the current address, and then closes with accept.
 */
#include "TfrmAddSerVer.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AddressText.h"
#include "MessageBox.h"
#include "tActionGuard.h"
#include "tApp.h"

TfrmAddSerVer::TfrmAddSerVer(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Edit Server Addr"), QSize(330, 210)), fapp(app) {
  faddr = new QLineEdit(body());
  fsave = makeSaveButton();

  auto* form = new QFormLayout;
  form->addRow("Server Addr", faddr);
  auto* buttons = makeButtonRow({fsave});
  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(20, 24, 20, 12);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(fsave, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { save(); }); });
}

void TfrmAddSerVer::setServerAddr(const QString& addr) {
  faddr->setText(addr);
}

QString TfrmAddSerVer::serverAddr() const {
  return faddr->text().trimmed();
}

void TfrmAddSerVer::save() {
  const std::string addr = serverAddr().toStdString();
  // A refused address keeps the dialog open with focus in the box, and the message quotes the text
  // as typed, untrimmed.
  if (!isDottedIPv4(addr)) {
    showmsgboxW(
        this, QStringLiteral("\"%1\" is not a valid server address. Please enter four numbers from 0 to 255 "
                             "separated by dots, for example 192.168.1.10.")
                  .arg(faddr->text()));
    faddr->setFocus();
    return;
  }
  if (addr != fapp.sysrun().fserverip) {
    fapp.setServerIp(addr);
    fapp.writeini();
  }
  accept();
}
