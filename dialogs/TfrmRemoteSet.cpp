#include "TfrmRemoteSet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <vector>

#include "AddressText.h"
#include "ByteIO.h"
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
QSpinBox* octetField(QWidget* parent) {
  auto* f = new QSpinBox(parent);
  f->setRange(0, 255);
  f->setValue(192);
  f->setButtonSymbols(QAbstractSpinBox::NoButtons);
  f->setAlignment(Qt::AlignCenter);
  f->setFixedWidth(44);
  return f;
}

// Fills four fields from dotted text; false (fields partly untouched) when the text is not an address.
bool fillFields(const std::string& text, const std::array<QSpinBox*, 4>& fields) {
  std::array<int, 4> n{fields[0]->value(), fields[1]->value(), fields[2]->value(), fields[3]->value()};
  try {
    textToAddr(text, n);
  } catch (const tAddressError&) {
    return false;
  }
  for (size_t i = 0; i < 4; ++i) fields[i]->setValue(n[i]);
  return true;
}
}  // namespace

TfrmRemoteSet::TfrmRemoteSet(tMonitor& monitor, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("  Device Network Information"),
                   QSize(329, 232 + tDialogFrame::kStripHeight)),
      fmonitor(monitor),
      freplies(*this, monitor.site().notifier()) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(2);
  const char* const kRows[] = {"IP  Address", "Subnet Mask", "Gateway"};
  Fields* rows[] = {&fip, &fmask, &fgateway};
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(kRows[r], body()), r, 0);
    for (int i = 0; i < 4; ++i) {
      (*rows[r])[static_cast<size_t>(i)] = octetField(body());
      grid->addWidget((*rows[r])[static_cast<size_t>(i)], r, 1 + 2 * i);
      if (i < 3) grid->addWidget(new QLabel(".", body()), r, 2 + 2 * i);
    }
  }
  fport = new QSpinBox(body());
  fport->setRange(0, 65535);
  fport->setButtonSymbols(QAbstractSpinBox::NoButtons);
  fport->setGroupSeparatorShown(false);
  grid->addWidget(new QLabel("Port", body()), 3, 0);
  grid->addWidget(fport, 3, 1, 1, 3);

  fsave = makeSaveButton();
  auto* buttons = makeButtonRow({fsave});

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(16, 14, 16, 10);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(fsave, &QPushButton::clicked, this, &TfrmRemoteSet::save);
}

void TfrmRemoteSet::setfbox(uint64_t handle) {
  fhandle = handle;
}

bool TfrmRemoteSet::record(tbox& out) const {
  return fhandle != 0 && fmonitor.withDevice(fhandle, [&out](tobjBox& box) { out = box.boxRD(); });
}

void TfrmRemoteSet::showEvent(QShowEvent* event) {
  tDialogFrame::showEvent(event);
  // Restoring a minimised window shows it again; only the first showing fills and queries.
  if (event->spontaneous()) return;
  freplies.registerDialog();
  tbox r;
  const bool present = fhandle != 0 && fmonitor.withDevice(fhandle, [&r](tobjBox& box) {
    r = box.boxRD();
    const std::vector<uint8_t> empty(NetCard_InfoQuery_t::setSize, 0);
    box.sendcmd(CMD_NET_QUERY, empty);
  });
  fsave->setEnabled(present);
  if (!present) return;
  setDeviceCaption(r.fname, r.ip);
  // A text that is not an address stops the filling there, as far as it got.
  if (fillFields(r.ip, fip) && fillFields(r.SubMask, fmask)) fillFields(r.GatewayAddr, fgateway);
  fport->setValue(r.PortNum);
}

QString TfrmRemoteSet::fieldsText(const Fields& fields) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(fields[0]->value())
      .arg(fields[1]->value())
      .arg(fields[2]->value())
      .arg(fields[3]->value());
}

void TfrmRemoteSet::save() {
  freplies.registerDialog();
  if (fhandle == 0) return;
  const std::string ip = fieldsText(fip).toStdString();
  const std::string mask = fieldsText(fmask).toStdString();
  const std::string gateway = fieldsText(fgateway).toStdString();
  NetCard_InfoQuery_t set;
  for (size_t i = 0; i < 4; ++i) {
    set.IpAddr[i] = static_cast<uint8_t>(fip[i]->value());
    set.SubMask[i] = static_cast<uint8_t>(fmask[i]->value());
    set.GatewayAddr[i] = static_cast<uint8_t>(fgateway[i]->value());
  }
  // The chassis is told the port the client reaches the server on; the dialog's port field is not sent.
  set.PortNum = fmonitor.site().linkSettings().port;
  tbox r;
  bool sent = false;
  const bool present = fmonitor.withDevice(fhandle, [&](tobjBox& box) {
    r = box.boxRD();
    if (ip == r.ip && mask == r.SubMask && gateway == r.GatewayAddr) return;
    box.sendcmd(CMD_NET_SET, set.setBytes());
    sent = true;
  });
  if (!present) {
    // Told outside the registry lock: the workers must not wait while the operator reads.
    showmsgboxW(this,
                QStringLiteral("The device this dialog was opened for is no longer in the device list."));
    return;
  }
  if (!sent) return;
  std::string changes;
  auto note = [&changes](const char* what, const std::string& was, const std::string& is) {
    if (was != is) changes += (changes.empty() ? "" : "; ") + std::string(what) + " " + was + " -> " + is;
  };
  note("ip", r.ip, ip);
  note("mask", r.SubMask, mask);
  note("gateway", r.GatewayAddr, gateway);
  tApp& app = fmonitor.app();
  app.audit().write(fmonitor.site().siteKey(), app.userName(), "Network settings",
                    r.fname + " (" + r.ip + ")", changes);
  if (ip != r.ip) fmonitor.editDevice(fhandle, ip, r.fname);
}

bool TfrmRemoteSet::event(QEvent* event) {
  if (event->type() == tNotifyEvent::kType) {
    const tNotification& n = static_cast<tNotifyEvent*>(event)->notification();
    if (n.code == NTF_CMD_REPLY) onReply(n.wParam, n.lParam);
    return true;
  }
  return tDialogFrame::event(event);
}

// A reply that names a device (lParam) is taken only when it is this dialog's device.
void TfrmRemoteSet::onReply(uint64_t wParam, uint64_t lParam) {
  if (fhandle == 0 || (lParam != 0 && lParam != fhandle)) return;
  if (wParam == 3) {
    showmsgboxW(this, QStringLiteral("Set successfully."));
    // The server is told the device's address and name again, as they are now.
    if (tbox r; record(r)) fmonitor.editDevice(fhandle, r.ip, r.fname);
  } else if (wParam == 4 && lParam == fhandle) {
    // The query's answer refreshes mask and gateway; an address being edited is left alone.
    tbox r;
    if (!record(r)) return;
    if (fillFields(r.SubMask, fmask)) fillFields(r.GatewayAddr, fgateway);
  }
}
