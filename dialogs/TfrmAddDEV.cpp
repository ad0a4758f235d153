#include "TfrmAddDEV.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AddressText.h"
#include "FixedText.h"
#include "MessageBox.h"
#include "WireRecords.h"
#include "tApp.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {
const QString kDefaultAddr = QStringLiteral("192.168.1.200");
}

TfrmAddDEV::TfrmAddDEV(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("  Add Device"), QSize(330, 210)), fapp(app) {
  faddr = new QLineEdit(kDefaultAddr, body());
  fname = new QLineEdit(kDefaultAddr, body());
  fsave = makeSaveButton();

  auto* form = new QFormLayout;
  form->addRow("Device  Addr", faddr);
  form->addRow("Device  Name", fname);
  auto* buttons = makeButtonRow({fsave});
  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(20, 16, 20, 12);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(fsave, &QPushButton::clicked, this, &TfrmAddDEV::save);
}

void TfrmAddDEV::setbox(tobjBox* box) {
  fhandle = box ? box->handle() : 0;
  deviceLabel()->hide();
  if (!box) {
    setCaption(QStringLiteral("  Add Device"));
    faddr->setText(kDefaultAddr);
    fname->setText(kDefaultAddr);
    return;
  }
  setCaption(QStringLiteral("  Modify Device"));
  auto guard = fapp.registry()->lock();
  const tbox& r = box->boxRD();
  setDeviceCaption(r.fname, r.ip);
  faddr->setText(QString::fromStdString(r.ip));
  fname->setText(QString::fromStdString(r.fname));
}

void TfrmAddDEV::save() {
  const std::string addr = faddr->text().trimmed().toStdString();
  if (!isDottedIPv4(addr)) {
    showmsgboxW(
        this, QStringLiteral("\"%1\" is not a valid device address. Please enter four numbers from 0 to 255 "
                             "separated by dots, for example 192.168.1.200.")
                  .arg(faddr->text()));
    faddr->setFocus();
    return;
  }
  // The server keeps at most 36 bytes of a name; cut it here so what is stored is what is sent.
  const std::string name = cutToBytes(fname->text().toStdString(), Box_Ident_t::nameWidth);
  tobjBoxMen* registry = fapp.registry();
  if (fhandle == 0) {
    if (registry) registry->addbox(addr, name);
    accept();
    return;
  }
  if (!registry) return;
  auto guard = registry->lock();
  tobjBox* box = registry->findByHandle(fhandle);
  if (!box) {
    guard.unlock();  // the workers must not wait while the operator reads
    showmsgboxW(this,
                QStringLiteral("The device this dialog was opened for is no longer in the device list."));
    return;
  }
  const tbox& record = box->boxRD();
  if (record.ip != addr || record.fname != name) {
    // A changed copy: editbox compares it with the device's own address, and a difference polls the
    // device again.
    tbox changed = record;
    changed.ip = addr;
    changed.fname = name;
    registry->editbox(changed);
  }
  accept();
}
