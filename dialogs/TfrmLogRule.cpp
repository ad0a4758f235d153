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

#include "Commands.h"
#include "MessageBox.h"
#include "PowerUnits.h"
#include "TfrmTrendPreview.h"
#include "WireRecords.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tRuleStore.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {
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

QString TfrmLogRule::generalFormat(double v) {
  return QString::number(v, 'g', 15);
}

TfrmLogRule::TfrmLogRule(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("  PoC/PoW/PoE Power Alarm Trigger Rule"), QSize(750, 749)),
      fapp(app) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  // Room between the three groups so their headings do not run into each other.
  for (int g = 1; g < 3; ++g) grid->setColumnMinimumWidth(g * 4, 40);
  grid->setVerticalSpacing(3);
  const char* const kGroups[] = {"Current(mA)", "Voltage(DC V)", "Power(W)"};
  for (int g = 0; g < 3; ++g) {
    auto* group = headLabel(kGroups[g], body());
    if (g == 1) group->setToolTip(QStringLiteral("设定值从设备当前值获取，波动百分比值从sys.ini中获取"));
    grid->addWidget(group, 0, 1 + g * 4, 1, 4);
    grid->addWidget(headLabel("Preset value", body(), false), 1, 1 + g * 4, 1, 2);
    grid->addWidget(headLabel("beyond the normal limits", body(), false), 1, 3 + g * 4, 1, 2);
  }
  for (int port = 1; port <= 16; ++port) {
    auto* label = headLabel(QString::number(port), body());
    grid->addWidget(label, port + 1, 0);
    for (int b = 0; b < BoxCount; ++b) {
      auto* e = new QLineEdit("0", body());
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

tobjBox* TfrmLogRule::device() const {
  tobjBoxMen* registry = fapp.registry();
  return registry && fhandle != 0 ? registry->findByHandle(fhandle) : nullptr;
}

// Told outside the registry lock: the workers must not wait while the operator reads.
void TfrmLogRule::refuseGone() {
  showmsgboxW(this, QStringLiteral("The device this dialog was opened for is no longer in the device list."));
}

void TfrmLogRule::sendQuery(tobjBox& box) {
  const std::vector<uint8_t> empty(MSG_EOC_CURRENT_VOLTAGE_t::size, 0);
  box.sendcmd(CMD_POC_CURRENT_VOLTAGE, empty);
}

void TfrmLogRule::enableRows(int first, int last, bool on) {
  for (int port = first; port <= last; ++port)
    for (QLineEdit* e : fedits[static_cast<size_t>(port - 1)]) e->setEnabled(on);
}

void TfrmLogRule::showEvent(QShowEvent* event) {
  tDialogFrame::showEvent(event);
  if (event->spontaneous()) return;
  tobjBoxMen* registry = fapp.registry();
  if (!registry) return;
  auto guard = registry->lock();
  // From here on the dialog acts on this device, whichever device becomes current meanwhile.
  tobjBox* box = registry->curbox();
  fhandle = box ? box->handle() : 0;
  for (auto* b : {fdefault, fsave, fdelete, fpreview}) b->setEnabled(box != nullptr);
  if (!box) return;
  setDeviceCaption(box->boxRD().fname, box->boxRD().ip);
  sendQuery(*box);
  // The groups follow the chassis' PoC ports (16, 8 or 4); the ten-port type 8 fits no group boundary
  // and leaves the groups as they are (all enabled in a new dialog).
  if (const int type = box->boxporttype(); type != 8) {
    const int ports = pocPortsOf(type);
    enableRows(5, 8, ports >= 8);
    enableRows(9, 16, ports >= 16);
  }
  if (box->powalarms())
    showRule(*box->powalarms());
  else
    clearEdits();
}

// Rows 1..4 always; 5..8 and 9..16 only while their group is enabled.
int TfrmLogRule::lastRowWalked() const {
  if (!edit(5, CurValue)->isEnabled()) return 4;
  if (!edit(9, CurValue)->isEnabled()) return 8;
  return 16;
}

void TfrmLogRule::showRule(const tboxpowalarm& rule) {
  for (int port = 1; port <= lastRowWalked(); ++port) {
    tpowalarm settings = rule.fpowalarms[static_cast<size_t>(port - 1)];
    for (int b = 0; b < BoxCount; ++b) edit(port, Box(b))->setText(generalFormat(field(settings, b)));
  }
}

void TfrmLogRule::clearEdits() {
  for (auto& row : fedits)
    for (QLineEdit* e : row) e->setText("0");
}

void TfrmLogRule::proposeDefaults() {
  tobjBoxMen* registry = fapp.registry();
  if (!registry || fhandle == 0) return;
  MSG_EOC_CURRENT_VOLTAGE_t readings;
  {
    auto guard = registry->lock();
    tobjBox* box = device();
    if (!box) {
      guard.unlock();
      refuseGone();
      return;
    }
    readings = box->curvol();
  }
  const tsysrun& s = fapp.sysrun();
  for (int port = 1; port <= lastRowWalked(); ++port) {
    const uint16_t c = readings.Port_Current[static_cast<size_t>(port - 1)];
    const uint16_t v = readings.Port_Voltage[static_cast<size_t>(port - 1)];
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
      if (!ok || !std::isfinite(v)) {
        showmsgboxW(this, QStringLiteral("Port %1, %2: \"%3\" is not a valid number.")
                              .arg(port)
                              .arg(kBoxNames[b])
                              .arg(e->text()));
        e->setFocus();
        e->selectAll();
        return false;
      }
      field(settings[static_cast<size_t>(port - 1)], b) = v;
    }
  }
  return true;
}

bool TfrmLogRule::save() {
  tobjBoxMen* registry = fapp.registry();
  if (!registry || fhandle == 0) return false;
  std::array<tpowalarm, 16> settings{};
  bool present = false;
  {
    auto guard = registry->lock();
    tobjBox* box = device();
    present = box != nullptr;
    if (box && box->powalarms()) settings = box->powalarms()->fpowalarms;
  }
  if (!present) {
    refuseGone();
    return false;
  }
  // Read without the registry lock: a bad number shows a message box, and the
  // workers must not wait on the lock while the operator reads it. Nothing is
  // bound or appended until every box has read well.
  if (!readEdits(settings)) return false;

  auto guard = registry->lock();
  tobjBox* box = device();  // looked up again: the list may have changed while a message box was open
  if (!box) {
    guard.unlock();
    refuseGone();
    return false;
  }
  pboxpowalarms rule = box->powalarms();
  const bool created = rule == nullptr;
  if (created) {
    rule = fapp.insertrule();
    rule->devid = box->boxRD().Id;
  }
  const std::array<tpowalarm, 16> before = rule->fpowalarms;
  // Whole-table assignments, so a rule saved with the same values as others shares their tables.
  rule->fpowalarms = settings;
  rule->fpowalarmsx = deriveLimits(settings);
  try {
    if (created || rule->id == 0)
      saveNewRule(fapp.db(), *rule);
    else
      saveChangedRule(fapp.db(), *rule);
  } catch (...) {
    // The rule in memory stays what the table holds: a new entry goes again, a changed one is put back.
    if (created) {
      fapp.deleterule(rule);
    } else {
      rule->fpowalarms = before;
      rule->fpowalarmsx = deriveLimits(before);
    }
    throw;
  }
  if (created) box->setpowalarms(rule);
  box->clearCurvol();
  sendQuery(*box);
  fapp.audit().write(fapp.userName(), "Rule saved", box->boxRD().fname + " (" + box->boxRD().ip + ")",
                     created ? "new rule" : "rule changed");
  return true;
}

void TfrmLogRule::deleteRule() {
  if (!showmsgbox(
          this, QStringLiteral("Are you sure you want to delete the power supply alarm rule for the device? "
                               "This operation cannot be reversed. Please confirm whether to continue.")))
    return;
  tobjBoxMen* registry = fapp.registry();
  if (!registry || fhandle == 0) return;
  auto guard = registry->lock();
  tobjBox* box = device();
  if (!box) {
    guard.unlock();
    refuseGone();
    return;
  }
  if (pboxpowalarms rule = box->powalarms()) {
    // By the entry itself: a rule without a row (id 0) has nothing in LOGrule, and other devices' unsaved
    // entries share that id. A failing statement throws before the device lets go of its rule.
    fapp.deleterule(rule);
    box->setpowalarms(nullptr);
    fapp.audit().write(fapp.userName(), "Rule deleted", box->boxRD().fname + " (" + box->boxRD().ip + ")");
  }
  clearEdits();
}

bool TfrmLogRule::preview() {
  tobjBoxMen* registry = fapp.registry();
  tobjBox* box = device();
  if (!box) {
    refuseGone();
    return false;
  }
  tTrendPort device;
  std::array<tpowalarm, 16> settings{};
  {
    auto guard = registry->lock();
    if (box->powalarms()) settings = box->powalarms()->fpowalarms;  // rows not walked keep the rule's values
    device = {box->boxRD().Id,
              box->boxRD().ip,
              QString::fromStdString(box->boxRD().fname),
              1,
              box->boxporttype(),
              {}};
  }
  if (!readEdits(settings)) return false;
  TfrmTrendPreview dialog(fapp, device, settings, this);
  dialog.exec();
  return true;
}
