/*
 * Edits the four local parameters held by the application, plus the trend-history and
 * alarm-chatter settings kept in sys.ini. The constructor lays the spin boxes out in a grid and
 * loads each one from its current source: the local parameters from the application's run
 * settings, the history settings from the trend recorder, and the chatter settings from sys.ini.
 * Save checks the values, writes each of the three groups only if it differs from what is in
 * effect, and then closes with accept. Any refused value leaves the dialog open with the focus on
 * that box.
 */
#include "TfrmSysSet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "MessageBox.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tChatterSettings.h"
#include "tTrendRecorder.h"

namespace {
// Every box starts at 0 and has no step arrows. Callers raise the minimum where 0 is not allowed,
// and only the large-range boxes show group separators.
QSpinBox* numberBox(int max, bool grouped, QWidget* parent) {
  auto* b = new QSpinBox(parent);
  b->setRange(0, max);
  b->setGroupSeparatorShown(grouped);
  b->setButtonSymbols(QAbstractSpinBox::NoButtons);
  b->setMinimumWidth(110);
  return b;
}
}  // namespace

TfrmSysSet::TfrmSysSet(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   System Configuration"), QSize(543, 404)), fapp(app) {
  // The open-ended counts take the largest int as their ceiling, which is the most a QSpinBox can
  // hold.
  constexpr int kIntMax = std::numeric_limits<int>::max();
  fport = numberBox(65535, false, body());
  finterval = numberBox(kIntMax, true, body());
  foffline = numberBox(kIntMax, true, body());
  flog = numberBox(kIntMax, false, body());

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Server Port", body()), 0, 0);
  grid->addWidget(fport, 0, 1);
  grid->addWidget(new QLabel("Query Interval", body()), 1, 0);
  grid->addWidget(finterval, 1, 1);
  grid->addWidget(new QLabel("Seconds", body()), 1, 2);
  grid->addWidget(new QLabel("Offline When", body()), 2, 0);
  grid->addWidget(foffline, 2, 1);
  grid->addWidget(new QLabel("Times  No Data Returned", body()), 2, 2);
  grid->addWidget(new QLabel("Log Clear", body()), 3, 0);
  grid->addWidget(flog, 3, 1);
  grid->addWidget(new QLabel("Max Records", body()), 3, 2);
  fretention = numberBox(tTrendSettings::kMaxRetentionDays, false, body());
  // Retention must be at least one day. Sampling below keeps 0 as its off value and stops at 86400
  // s, one day.
  fretention->setMinimum(1);
  fsample = numberBox(86400, false, body());
  grid->addWidget(new QLabel("Trend History", body()), 4, 0);
  grid->addWidget(fretention, 4, 1);
  grid->addWidget(new QLabel("Days", body()), 4, 2);
  grid->addWidget(new QLabel("Sample every chassis every", body()), 5, 0);
  grid->addWidget(fsample, 5, 1);
  grid->addWidget(new QLabel("s  (0 = off)", body()), 5, 2);
  fsize = numberBox(tTrendSettings::kMaxSizeMiB, true, body());
  fsize->setMinimum(tTrendSettings::kMinSizeMiB);
  grid->addWidget(new QLabel("Trend History at most", body()), 6, 0);
  grid->addWidget(fsize, 6, 1);
  grid->addWidget(new QLabel("MiB", body()), 6, 2);
  fchatterCount = numberBox(tChatterSettings::kMaxActivations, false, body());
  fchatterSeconds = numberBox(tChatterSettings::kMaxSeconds, false, body());
  fchatterSeconds->setMinimum(1);
  grid->addWidget(new QLabel("Alarm chatters when raised", body()), 7, 0);
  grid->addWidget(fchatterCount, 7, 1);
  grid->addWidget(new QLabel("times  (0 = never)", body()), 7, 2);
  grid->addWidget(new QLabel("within", body()), 8, 0);
  grid->addWidget(fchatterSeconds, 8, 1);
  grid->addWidget(new QLabel("Seconds", body()), 8, 2);
  grid->setColumnStretch(3, 1);

  auto* note = new QLabel(
      "Note: Please do not modify the above configuration without the manufacturer's instruction. A device "
      "restart will be required after changes are saved. ",
      body());
  note->setWordWrap(true);
  note->setStyleSheet("color: red;");

  fsave = makeSaveButton();
  auto* buttons = makeButtonRow({fsave});

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(24, 16, 24, 12);
  layout->addLayout(grid);
  layout->addSpacing(8);
  layout->addWidget(note);
  layout->addStretch(1);
  layout->addLayout(buttons);

  // QSpinBox clamps values to its range, so a stored value outside a box's range is shown clamped
  // and then counts as a change on Save.
  const tsysrun& s = fapp.sysrun();
  fport->setValue(s.portnum);
  foffline->setValue(s.offtime);
  flog->setValue(s.logclear);
  finterval->setValue(s.querytime);
  fretention->setValue(fapp.trend().settings().retentionDays);
  fsample->setValue(fapp.trend().settings().sampleSeconds);
  fsize->setValue(fapp.trend().settings().maxSizeMiB);
  // The chatter settings are read straight from the file each time the dialog opens.
  const tChatterSettings chatter = tChatterSettings::read(fapp.workdir() / "sys.ini");
  fchatterCount->setValue(chatter.activations);
  fchatterSeconds->setValue(chatter.seconds);

  connect(fsave, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { save(); }); });
}

void TfrmSysSet::save() {
  const struct {
    QSpinBox* box;
    const char* name;
  } fields[] = {
      {fport, "Server Port"}, {finterval, "Query Interval"}, {foffline, "Offline When"}, {flog, "Log Clear"}};
  // A zero port, interval, count or limit would stop the link or empty the log.
  for (const auto& f : fields) {
    // The boxes are checked in the table's order and the first one at 0 stops the save, so with
    // both port and interval at 0 only the port is reported.
    if (f.box->value() <= 0) {
      showmsgboxW(this, QStringLiteral("\"%1\" must be a number greater than 0.").arg(f.name));
      f.box->setFocus();
      return;
    }
  }
  // One activation cannot chatter; the file would read it as "never", which the box must not hide.
  if (fchatterCount->value() == 1) {
    showmsgboxW(this, QStringLiteral("\"Alarm chatters when raised\" must be 0 (never) or at least 2."));
    fchatterCount->setFocus();
    return;
  }
  const tsysrun& s = fapp.sysrun();
  // setLocalParams is called only when at least one of the four differs, and then it gets all
  // four.
  if (fport->value() != s.portnum || foffline->value() != s.offtime || flog->value() != s.logclear ||
      finterval->value() != s.querytime)
    fapp.setLocalParams(fport->value(), foffline->value(), flog->value(), finterval->value());
  // The history's settings live in sys.ini and take effect at once.
  const tTrendSettings trend{fretention->value(), fsample->value(), fsize->value()};
  // The file is written before the recorder takes the new settings; unchanged settings touch
  // neither.
  if (!(trend == fapp.trend().settings())) {
    trend.write(fapp.workdir() / "sys.ini");
    fapp.trend().setSettings(trend);
  }
  // The alarms read the file again once it changed (the window's and the service's alike).
  const tChatterSettings chatter{fchatterCount->value(), fchatterSeconds->value()};
  // The settings are compared with the file as it is now, not as it was when the dialog opened, so
  // unchanged values leave sys.ini untouched.
  if (!(chatter == tChatterSettings::read(fapp.workdir() / "sys.ini")))
    chatter.write(fapp.workdir() / "sys.ini");
  accept();
}
