/*
 * Edits one device's power alarm rule in a grid of sixteen port rows by six boxes, a preset and a
 * limit each for current, voltage and power. showEvent binds the dialog to the monitor's current
 * device by handle, enables the port groups the chassis has and loads its rule. Default fills the
 * walked rows from live readings and the ini limits. Save and Preview read the boxes over a copy
 * of the stored rule, and Delete removes the rule. Each action looks the device up again by handle
 * through tMonitor and refuses a device no longer in the list.
 */
#include "TfrmLogRule.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "MessageBox.h"
#include "PowerUnits.h"
#include "TfrmTrendPreview.h"
#include "WireRecords.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tMonitor.h"
#include "tSiteLink.h"
#include "tobjBox.h"

namespace {
// Both tables are indexed by box number in the order CurValue, CurPre, VolValue, VolPre, PowValue,
// PowPre, the same order field() and the object names use.
const char* const kUnits[TfrmLogRule::BoxCount] = {"mA", "%", "V", "%", "W", "%"};
const char* const kBoxNames[TfrmLogRule::BoxCount] = {"Current(mA) preset value",   "Current(mA) limit",
                                                      "Voltage(DC V) preset value", "Voltage(DC V) limit",
                                                      "Power(W) preset value",      "Power(W) limit"};

// The fields of a port's settings in the order of the six boxes.
double& field(tpowalarm& a, int box) {
  switch (box) {
    case TfrmLogRule::CurValue:
      return a.alarm_power_Current_v;
    case TfrmLogRule::CurPre:
      return a.alarm_power_Current;
    case TfrmLogRule::VolValue:
      return a.alarm_power_Voltage_v;
    case TfrmLogRule::VolPre:
      return a.alarm_power_Voltage;
    case TfrmLogRule::PowValue:
      return a.alarm_power_Power_v;
    // Any box number past PowValue maps to the power limit, so callers keep box within
    // 0..BoxCount-1.
    default:
      return a.alarm_power_Power;
  }
}

QLabel* headLabel(const QString& text, QWidget* parent, bool bold = true) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  if (bold) l->setStyleSheet("font-weight: bold;");
  return l;
}
}  // namespace

// Uses 15 significant digits in 'g' form, so 12 shows as "12", 0.1 as "0.1" and very large values
// in exponent form.
QString TfrmLogRule::generalFormat(double v) {
  return QString::number(v, 'g', 15);
}

TfrmLogRule::TfrmLogRule(tMonitor& monitor, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("  PoC/PoW/PoE Power Alarm Trigger Rule"), QSize(750, 749)),
      fmonitor(monitor) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  // Room between the three groups so their headings do not run into each other.
  for (int g = 1; g < 3; ++g) grid->setColumnMinimumWidth(g * 4, 40);
  grid->setVerticalSpacing(3);
  const char* const kGroups[] = {"Current(mA)", "Voltage(DC V)", "Power(W)"};
  // Group g spans columns 1+4g to 4+4g. Box b sits in column 1+2b with its unit in 2+2b, so it
  // falls under group b/2.
  for (int g = 0; g < 3; ++g) {
    auto* group = headLabel(kGroups[g], body());
    if (g == 1) group->setToolTip(QStringLiteral("设定值从设备当前值获取，波动百分比值从sys.ini中获取"));
    grid->addWidget(group, 0, 1 + g * 4, 1, 4);
    grid->addWidget(headLabel("Preset value", body(), false), 1, 1 + g * 4, 1, 2);
    grid->addWidget(headLabel("beyond the normal limits", body(), false), 1, 3 + g * 4, 1, 2);
  }
  // Port rows start at grid row 2, below the two heading rows, and fedits is indexed by port - 1.
  for (int port = 1; port <= 16; ++port) {
    auto* label = headLabel(QString::number(port), body());
    grid->addWidget(label, port + 1, 0);
    for (int b = 0; b < BoxCount; ++b) {
      auto* e = new QLineEdit("0", body());
      // The names run from lbCurValue_1 to lbPowPre_16, so each box can be found by its name.
      e->setObjectName(
          QStringLiteral("lb%1_%2")
              .arg(QStringList{"CurValue", "CurPre", "VolValue", "VolPre", "PowValue", "PowPre"}[b])
              .arg(port));
      e->setFixedWidth(76);
      fedits[static_cast<size_t>(port - 1)][b] = e;
      grid->addWidget(e, port + 1, 1 + b * 2);
      auto* unit = new QLabel(kUnits[b], body());
      unit->setFixedWidth(26);
      grid->addWidget(unit, port + 1, 2 + b * 2);
    }
  }

  fdefault = new QPushButton("Default", body());
  fdefault->setToolTip(
      "Default setting value is derived from the current value of the device, and the percentage is "
      "configured "
      "in the program INI file.");
  fsave = makeSaveButton();
  fdelete = new QPushButton("Delete", body());
  fpreview = new QPushButton("Preview", body());
  fpreview->setToolTip("What the rule as typed would have raised over the last day or week of readings.");
  auto* buttons = makeButtonRow({fdefault, fsave, fdelete, fpreview});

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(14, 8, 14, 10);
  addHeading(layout, "PoC/PoW/PoE");
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(fdefault, &QPushButton::clicked, this, &TfrmLogRule::proposeDefaults);
  connect(fsave, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { save(); }); });
  connect(fdelete, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { deleteRule(); }); });
  connect(fpreview, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { preview(); }); });
}

// Told outside the registry lock: the workers must not wait while the operator reads.
void TfrmLogRule::refuseGone() {
  showmsgboxW(this, QStringLiteral("The device this dialog was opened for is no longer in the device list."));
}

// Returns false when the dialog has no device or the device is gone. It returns true but leaves
// settings untouched when the device has no rule yet.
bool TfrmLogRule::ruleSettings(std::array<tpowalarm, 16>& settings) const {
  return fhandle != 0 && fmonitor.withDevice(fhandle, [&settings](tobjBox& box) {
    if (box.powalarms()) settings = box.powalarms()->fpowalarms;
  });
}

// Ports are numbered from 1, and both ends of the range are included.
void TfrmLogRule::enableRows(int first, int last, bool on) {
  for (int port = first; port <= last; ++port)
    for (QLineEdit* e : fedits[static_cast<size_t>(port - 1)]) e->setEnabled(on);
}

void TfrmLogRule::showEvent(QShowEvent* event) {
  tDialogFrame::showEvent(event);
  // Spontaneous show events, which come from the window system, do not rebind; only a show from
  // the program picks up the current device.
  if (event->spontaneous()) return;
  // From here on the dialog acts on this device, whichever device becomes current meanwhile.
  std::string name;
  std::string address;
  int type = 0;
  std::optional<std::array<tpowalarm, 16>> rule;
  const uint64_t current = fmonitor.current();
  // Everything needed is copied inside the callback, and the rest of the method works on those
  // copies.
  const bool present = current != 0 && fmonitor.withDevice(current, [&](tobjBox& box) {
    name = box.boxRD().fname;
    address = box.boxRD().ip;
    type = box.boxporttype();
    if (box.powalarms()) rule = box.powalarms()->fpowalarms;
  });
  // A handle of 0 marks the dialog as unbound. The four buttons are disabled then, and each action
  // also returns early on 0.
  fhandle = present ? current : 0;
  for (auto* b : {fdefault, fsave, fdelete, fpreview}) b->setEnabled(present);
  if (!present) return;
  setDeviceCaption(name, address);
  fmonitor.queryReadings(fhandle);
  // The groups follow the chassis' PoC ports (16, 8 or 4); the ten-port type 8 fits no group boundary
  // and leaves the groups as they are (all enabled in a new dialog).
  if (type != 8) {
    // A 4-port chassis disables rows 5 to 16, and an 8-port chassis disables rows 9 to 16. Rows 1
    // to 4 are never disabled here.
    const int ports = pocPortsOf(type);
    enableRows(5, 8, ports >= 8);
    enableRows(9, 16, ports >= 16);
  }
  // showRule writes only the walked rows, so disabled rows keep their earlier text. clearEdits
  // sets every box, disabled ones included, to 0.
  if (rule)
    showRule(*rule);
  else
    clearEdits();
}

// Rows 1..4 always; 5..8 and 9..16 only while their group is enabled.
int TfrmLogRule::lastRowWalked() const {
  // Port 5's and port 9's first box stand for their whole group, since enableRows switches a
  // group's rows together.
  if (!edit(5, CurValue)->isEnabled()) return 4;
  if (!edit(9, CurValue)->isEnabled()) return 8;
  return 16;
}

void TfrmLogRule::showRule(const std::array<tpowalarm, 16>& rule) {
  for (int port = 1; port <= lastRowWalked(); ++port) {
    tpowalarm settings = rule[static_cast<size_t>(port - 1)];
    for (int b = 0; b < BoxCount; ++b) edit(port, Box(b))->setText(generalFormat(field(settings, b)));
  }
}

void TfrmLogRule::clearEdits() {
  for (auto& row : fedits)
    for (QLineEdit* e : row) e->setText("0");
}

void TfrmLogRule::proposeDefaults() {
  if (fhandle == 0) return;
  // Readings are looked up by handle; no reading means the device is gone.
  const auto readings = fmonitor.readingsOf(fhandle);
  if (!readings) {
    refuseGone();
    return;
  }
  const tsysrun& s = fmonitor.app().sysrun();
  // Presets come from the raw current and voltage counts, with power computed from both. The
  // limits are the ini values, the same for every port.
  for (int port = 1; port <= lastRowWalked(); ++port) {
    const uint16_t c = readings->second.Port_Current[static_cast<size_t>(port - 1)];
    const uint16_t v = readings->second.Port_Voltage[static_cast<size_t>(port - 1)];
    edit(port, CurValue)->setText(QString::asprintf("%.1f", countToMilliamps(c)));
    edit(port, VolValue)->setText(QString::asprintf("%.1f", countToVolts(v)));
    edit(port, PowValue)->setText(QString::asprintf("%.1f", readingsToWatts(c, v)));
    edit(port, CurPre)->setText(generalFormat(s.alarm_power_Current));
    edit(port, VolPre)->setText(generalFormat(s.alarm_power_Voltage));
    edit(port, PowPre)->setText(generalFormat(s.alarm_power_Power));
  }
}

// Reads the walked rows into `settings`. All boxes are read before anything is
// taken over, so a bad box leaves the rule as it was rather than half-changed
// with stale limits.
bool TfrmLogRule::readEdits(std::array<tpowalarm, 16>& settings) {
  for (int port = 1; port <= lastRowWalked(); ++port) {
    for (int b = 0; b < BoxCount; ++b) {
      QLineEdit* e = edit(port, Box(b));
      bool ok = false;
      const double v = e->text().trimmed().toDouble(&ok);
      // A value that parses but is not finite is refused as well. The first bad box stops the walk
      // and is selected so it can be retyped.
      if (!ok || !std::isfinite(v)) {
        showmsgboxW(this, QStringLiteral("Port %1, %2: \"%3\" is not a valid number.")
                              .arg(port)
                              .arg(kBoxNames[b])
                              .arg(e->text()));
        e->setFocus();
        e->selectAll();
        return false;
      }
      // Rows before a bad box are already written into settings, and the callers drop the array
      // when false comes back.
      field(settings[static_cast<size_t>(port - 1)], b) = v;
    }
  }
  return true;
}

bool TfrmLogRule::save() {
  if (fhandle == 0) return false;
  // ruleSettings copies the stored rule in first, so rows that are not walked keep their stored
  // values when saved.
  std::array<tpowalarm, 16> settings{};
  if (!ruleSettings(settings)) {
    refuseGone();
    return false;
  }
  // Read without the registry lock: a bad number shows a message box, and the
  // workers must not wait on the lock while the operator reads it. Nothing is
  // bound or appended until every box has read well.
  if (!readEdits(settings)) return false;
  // The device is looked up again: the list may have changed while a message box was open.
  const auto saved = fmonitor.saveRule(fhandle, settings);
  if (!saved) {
    refuseGone();
    return false;
  }
  tApp& app = fmonitor.app();
  // saved->done is logged as a new rule when true and as a changed rule when false.
  app.audit().write(fmonitor.site().siteKey(), app.userName(), "Rule saved", saved->subject,
                    saved->done ? "new rule" : "rule changed");
  return true;
}

void TfrmLogRule::deleteRule() {
  if (!showmsgbox(
          this, QStringLiteral("Are you sure you want to delete the power supply alarm rule for the device? "
                               "This operation cannot be reversed. Please confirm whether to continue.")))
    return;
  // The confirmation comes first, but the button is disabled whenever the handle is 0.
  if (fhandle == 0) return;
  const auto deleted = fmonitor.deleteRule(fhandle);
  if (!deleted) {
    refuseGone();
    return;
  }
  // The audit entry is written only when a rule was actually deleted, yet the boxes are reset to 0
  // either way.
  if (deleted->done) {
    tApp& app = fmonitor.app();
    app.audit().write(fmonitor.site().siteKey(), app.userName(), "Rule deleted", deleted->subject, {});
  }
  clearEdits();
}

bool TfrmLogRule::preview() {
  tTrendPort device;
  std::array<tpowalarm, 16> settings{};
  // The stored rule is the base, and the walked rows are then overwritten by the typed values.
  const bool present = fhandle != 0 && fmonitor.withDevice(fhandle, [&](tobjBox& box) {
    if (box.powalarms()) settings = box.powalarms()->fpowalarms;  // rows not walked keep the rule's values
    device = {box.boxRD().Id,
              box.boxRD().ip,
              QString::fromStdString(box.boxRD().fname),
              1,
              box.boxporttype(),
              {},
              fmonitor.site().siteKey()};
  });
  if (!present) {
    refuseGone();
    return false;
  }
  if (!readEdits(settings)) return false;
  // A modal preview of the typed rule. Nothing is saved to the device, and the return value tells
  // only whether the preview opened.
  TfrmTrendPreview dialog(fmonitor.app(), device, settings, this);
  dialog.exec();
  return true;
}
