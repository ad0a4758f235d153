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
  fsave = new QPushButton("Save", body());
  fsave->setDefault(true);
  auto* cancel = new QPushButton("Cancel", body());

  auto* form = new QFormLayout;
  form->addRow("Server Addr", faddr);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fsave);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(20, 24, 20, 12);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(fsave, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { save(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAddSerVer::setServerAddr(const QString& addr) {
  faddr->setText(addr);
}

QString TfrmAddSerVer::serverAddr() const {
  return faddr->text().trimmed();
}

void TfrmAddSerVer::save() {
  const std::string addr = serverAddr().toStdString();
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
