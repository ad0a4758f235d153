/*
 * Adds or modifies a device. setbox(0) resets the fields for a new device, while a nonzero handle
 * loads the device's record through the monitor. Save checks for a dotted IPv4 address and cuts
 * the name to the record width. It then adds the device, or edits it only if the address or name
 * changed. The dialog is accepted only on success.
 */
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
#include "tMonitor.h"
#include "tobjBox.h"

namespace {
const QString kDefaultAddr = QStringLiteral("192.168.1.200");
}

TfrmAddDEV::TfrmAddDEV(tMonitor& monitor, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("  Add Device"), QSize(330, 210)), fmonitor(monitor) {
  faddr = new QLineEdit(kDefaultAddr, body());
  // The name defaults to the address.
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

void TfrmAddDEV::setbox(uint64_t handle) {
  fhandle = handle;
  deviceLabel()->hide();
  // Handle 0 selects Add mode.
  if (handle == 0) {
    setCaption(QStringLiteral("  Add Device"));
    faddr->setText(kDefaultAddr);
    fname->setText(kDefaultAddr);
    return;
  }
  setCaption(QStringLiteral("  Modify Device"));
  tbox record;
  // If the device is gone, the fields keep their earlier text but fhandle stays set, so Save
  // reports the device as missing.
  if (!fmonitor.withDevice(handle, [&record](tobjBox& box) { record = box.boxRD(); })) return;
  setDeviceCaption(record.fname, record.ip);
  faddr->setText(QString::fromStdString(record.ip));
  fname->setText(QString::fromStdString(record.fname));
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
  // With handle 0, a new device is added and the dialog closes.
  if (fhandle == 0) {
    fmonitor.addDevice(addr, name);
    accept();
    return;
  }
  bool changed = false;
  // The lambda only compares values; the edit itself happens after withDevice returns. An
  // unchanged device is accepted without calling editDevice.
  const bool present = fmonitor.withDevice(
      fhandle, [&](tobjBox& box) { changed = box.boxRD().ip != addr || box.boxRD().fname != name; });
  // Told outside the registry lock: the workers must not wait while the operator reads.
  if (!present || (changed && !fmonitor.editDevice(fhandle, addr, name))) {
    showmsgboxW(this,
                QStringLiteral("The device this dialog was opened for is no longer in the device list."));
    return;
  }
  accept();
}
