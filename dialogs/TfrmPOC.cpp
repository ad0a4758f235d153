#include "TfrmPOC.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Commands.h"
#include "MessageBox.h"
#include "Notification.h"
#include "WireRecords.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tMonitor.h"
#include "tQtNotifySink.h"
#include "tSiteLink.h"
#include "tobjBox.h"

namespace {
constexpr int kOn = 0;

// Ports whose choice is enabled for a port type: the chassis' PoC ports, except that the ten-port type 8
// keeps all sixteen choices open.
int enabledPorts(int porttype) {
  return porttype == 8 ? 16 : pocPortsOf(porttype);
}
}  // namespace

TfrmPOC::TfrmPOC(tMonitor& monitor, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("  PoC/PoW/PoE Management"),
                   QSize(472, 257 + tDialogFrame::kStripHeight)),
      fmonitor(monitor),
      freplies(*this, monitor.site().notifier()) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  for (int k = 0; k < 16; ++k) {
    auto* c = new QComboBox(body());
    c->addItems({"On", "Off"});
    // The second port's list has always carried a third, empty entry; it counts as off.
    if (k == 1) c->addItem(QString());
    c->setCurrentIndex(1);
    fchoices[static_cast<size_t>(k)] = c;
    const int col = k / 4;
    const int row = k % 4;
    auto* label = new QLabel(QString::number(k + 1), body());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(label, row, col * 2);
    grid->addWidget(c, row, col * 2 + 1);
  }

  fsave = makeSaveButton();
  auto* buttons = makeButtonRow({fsave});

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(14, 8, 14, 10);
  addHeading(layout, "PoC/PoW/PoE");
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(fsave, &QPushButton::clicked, this, &TfrmPOC::save);
}

void TfrmPOC::showEvent(QShowEvent* event) {
  tDialogFrame::showEvent(event);
  // Restoring a minimised window shows it again; only the first showing fills and queries.
  if (event->spontaneous()) return;
  freplies.registerDialog();
  // From here on the dialog acts on this device, whichever device becomes current meanwhile.
  std::string name;
  std::string address;
  int porttype = 0;
  const uint64_t current = fmonitor.current();
  const bool present = current != 0 && fmonitor.withDevice(current, [&](tobjBox& box) {
    name = box.boxRD().fname;
    address = box.boxRD().ip;
    fft = box.status().PoC_ConfigStatus;
    porttype = box.boxporttype();
  });
  fhandle = present ? current : 0;
  fsave->setEnabled(present);
  if (!present) return;
  setDeviceCaption(name, address);
  const int enabled = enabledPorts(porttype);
  for (int k = 0; k < 16; ++k) {
    QComboBox* c = fchoices[static_cast<size_t>(k)];
    c->setCurrentIndex((fft >> k) & 1 ? kOn : 1);
    c->setEnabled(k < enabled);
  }
}

void TfrmPOC::save() {
  if (fhandle == 0) return;
  uint16_t changed = 0;
  uint16_t on = 0;
  for (int k = 0; k < 16; ++k) {
    const bool chosenOn = fchoices[static_cast<size_t>(k)]->currentIndex() == kOn;
    const bool wasOn = (fft >> k) & 1;
    if (chosenOn != wasOn) changed |= static_cast<uint16_t>(1u << k);
    if (chosenOn) on |= static_cast<uint16_t>(1u << k);
  }
  if (changed == 0) return;
  const auto config = static_cast<uint16_t>((fft & ~changed) | (on & changed));
  std::string subject;
  const bool present = fmonitor.withDevice(fhandle, [&](tobjBox& box) {
    PoC_Set_t order;
    order.config = config;
    order.mask = 0xFFFF;
    box.sendcmd(CMD_POC_SET, order.bytes());
    // The chassis will report the new word; taking it as accepted now keeps that report from counting as
    // a change.
    box.setAcceptedConfig(config);
    subject = box.boxRD().fname + " (" + box.boxRD().ip + ")";
  });
  if (!present) {
    // Told outside the registry lock: the workers must not wait while the operator reads.
    showmsgboxW(this,
                QStringLiteral("The device this dialog was opened for is no longer in the device list."));
    return;
  }
  fft = config;
  std::string ports;
  for (int k = 0; k < 16; ++k)
    if ((changed >> k) & 1)
      ports +=
          (ports.empty() ? "" : "; ") + ("port " + std::to_string(k + 1)) + ((on >> k) & 1 ? " on" : " off");
  tApp& app = fmonitor.app();
  app.audit().write(fmonitor.site().siteKey(), app.userName(), "PoC ports switched", subject, ports);
}

bool TfrmPOC::event(QEvent* event) {
  if (event->type() == tNotifyEvent::kType) {
    const tNotification& n = static_cast<tNotifyEvent*>(event)->notification();
    if (n.code == NTF_CMD_REPLY && n.wParam == 12) showmsgboxW(this, QStringLiteral("Configuration saved."));
    return true;
  }
  return tDialogFrame::event(event);
}
