/*
 * Turns the fields of one maintenance window into a tMaintenanceWindow and shows what saving it
 * would cover. The constructor builds the reason box, the chassis group and the schedule group,
 * then load sets the fields from the given window. Every field's change signal calls refresh.
 * refresh calls previewText, which calls window(), which calls chosenAddresses and picks, so the
 * preview always follows the fields as they stand. foriginal, fdevices, falarms and fnow are
 * copies fixed when the dialog is built, so the preview describes that moment. save accepts only
 * when window().problem() is empty; the caller then reads window().
 */
#include "TfrmMaintenanceEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <set>

#include "DeviceMatch.h"
#include "MessageBox.h"

namespace {

QString deviceText(const QString& name, const QString& address) {
  return name + QStringLiteral(" (") + address + QStringLiteral(")");
}

QString timeText(std::chrono::system_clock::time_point t) {
  return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(t))
      .toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

}  // namespace

TfrmMaintenanceEdit::TfrmMaintenanceEdit(const tMaintenanceWindow& window, std::vector<tDeviceView> devices,
                                         uint64_t selected, const QString& filter,
                                         std::vector<tActiveAlarm> alarms,
                                         std::chrono::system_clock::time_point now, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Maintenance Window"), QSize(640, 640)),
      foriginal(window),
      fdevices(std::move(devices)),
      fselected(selected),
      falarms(std::move(alarms)),
      fnow(now) {
  freason = new QLineEdit(body());
  freason->setObjectName(QStringLiteral("MaintenanceReason"));
  freason->setMaxLength(kMaxReason);
  freason->setPlaceholderText(QStringLiteral("e.g. fibre works on the north ring"));
  fpreview = new QPlainTextEdit(body());
  fpreview->setObjectName(QStringLiteral("MaintenancePreview"));
  fpreview->setReadOnly(true);
  fpreview->setTabChangesFocus(true);  // a read-only text must not swallow Tab
  fsave = makeSaveButton();
  connect(fsave, &QPushButton::clicked, this, &TfrmMaintenanceEdit::save);

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(10, 8, 10, 8);
  addHeading(layout, QStringLiteral("Maintenance window"));
  auto* reason = new QFormLayout;
  reason->addRow(QStringLiteral("Reason"), freason);
  layout->addLayout(reason);
  layout->addWidget(buildChassis());
  layout->addWidget(buildSchedule());
  addHeading(layout, QStringLiteral("Preview"));
  layout->addWidget(fpreview, 1);
  layout->addLayout(makeButtonRow({fsave}));

  // Set before load, because load chooses the filter choice when this text is not empty. setText
  // does not emit textEdited, so it does not check the filter choice by itself.
  ffilter->setText(filter);
  load(window);
  // Runs once more so that the match count and the preview are filled even when load emitted no
  // change signal.
  refresh();
  freason->setFocus();
}

QWidget* TfrmMaintenanceEdit::buildChassis() {
  auto* box = new QGroupBox(QStringLiteral("Chassis"), body());
  fsaved = new QRadioButton(
      QStringLiteral("As saved (%1 chassis)").arg(static_cast<int>(foriginal.addresses.size())), box);
  fsaved->setObjectName(QStringLiteral("MaintenanceAsSaved"));
  // A new window has no addresses, so "As saved" stays hidden and cannot be chosen.
  fsaved->setVisible(!foriginal.addresses.empty());
  QString treeText = QStringLiteral("Selected in the tree: none");
  // If the selected handle is not in the device list, the text keeps "none" even though the choice
  // is still enabled below.
  for (const tDeviceView& d : fdevices)
    if (d.handle == fselected && fselected != 0)
      treeText = QStringLiteral("Selected in the tree: ") + deviceText(d.name, d.address);
  ftree = new QRadioButton(treeText, box);
  ftree->setObjectName(QStringLiteral("MaintenanceTreeChoice"));
  ftree->setEnabled(fselected != 0);
  ffilterChoice = new QRadioButton(QStringLiteral("Name or address contains"), box);
  ffilterChoice->setObjectName(QStringLiteral("MaintenanceFilterChoice"));
  ffilter = new QLineEdit(box);
  ffilter->setObjectName(QStringLiteral("MaintenanceFilter"));
  ffilter->setClearButtonEnabled(true);
  fmatches = new QLabel(box);
  fmatches->setObjectName(QStringLiteral("MaintenanceMatches"));
  // The group keeps the three choices exclusive; fsaved belongs to it even while it is hidden.
  auto* group = new QButtonGroup(box);
  for (QRadioButton* r : {fsaved, ftree, ffilterChoice}) group->addButton(r);

  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(ffilterChoice);
  filterRow->addWidget(ffilter, 1);
  filterRow->addWidget(fmatches);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(fsaved);
  layout->addWidget(ftree);
  layout->addLayout(filterRow);

  for (QRadioButton* r : {fsaved, ftree, ffilterChoice})
    connect(r, &QRadioButton::toggled, this, &TfrmMaintenanceEdit::refresh);
  // textEdited is emitted only for typing, so typing a filter switches to the filter choice, while
  // text set by code does not.
  connect(ffilter, &QLineEdit::textEdited, this, [this] { ffilterChoice->setChecked(true); });
  connect(ffilter, &QLineEdit::textChanged, this, &TfrmMaintenanceEdit::refresh);
  return box;
}

QWidget* TfrmMaintenanceEdit::buildSchedule() {
  auto* box = new QGroupBox(QStringLiteral("Schedule (local time)"), body());
  fkind = new QComboBox(box);
  fkind->setObjectName(QStringLiteral("MaintenanceKind"));
  fkind->addItem(QStringLiteral("Once"), static_cast<int>(tMaintenanceKind::Once));
  fkind->addItem(QStringLiteral("Daily"), static_cast<int>(tMaintenanceKind::Daily));
  fkind->addItem(QStringLiteral("Weekly"), static_cast<int>(tMaintenanceKind::Weekly));
  fdate = new QDateEdit(box);
  fdate->setObjectName(QStringLiteral("MaintenanceDate"));
  fdate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  fdate->setCalendarPopup(true);
  ftime = new QTimeEdit(box);
  ftime->setObjectName(QStringLiteral("MaintenanceTime"));
  ftime->setDisplayFormat(QStringLiteral("HH:mm"));
  fhours = new QSpinBox(box);
  fhours->setObjectName(QStringLiteral("MaintenanceHours"));
  // Integer division: the hours spin stops at whole hours of kMaxOnceMinutes.
  fhours->setRange(0, tMaintenanceWindow::kMaxOnceMinutes / 60);
  fhours->setSuffix(QStringLiteral(" h"));
  fminutes = new QSpinBox(box);
  fminutes->setObjectName(QStringLiteral("MaintenanceMinutes"));
  fminutes->setRange(0, 59);
  fminutes->setSuffix(QStringLiteral(" min"));

  auto* when = new QHBoxLayout;
  when->addWidget(fkind);
  when->addWidget(new QLabel(QStringLiteral("from"), box));
  when->addWidget(fdate);
  when->addWidget(new QLabel(QStringLiteral("at"), box));
  when->addWidget(ftime);
  when->addWidget(new QLabel(QStringLiteral("for"), box));
  when->addWidget(fhours);
  when->addWidget(fminutes);
  when->addStretch(1);
  auto* days = new QHBoxLayout;
  // Box b stands for bit b of weekdays and carries the name weekdayName(b) gives for it.
  for (int b = 0; b < 7; ++b) {
    fdays[static_cast<size_t>(b)] =
        new QCheckBox(QString::fromLatin1(tMaintenanceWindow::weekdayName(b)), box);
    days->addWidget(fdays[static_cast<size_t>(b)]);
    connect(fdays[static_cast<size_t>(b)], &QCheckBox::toggled, this, &TfrmMaintenanceEdit::refresh);
  }
  days->addStretch(1);
  auto* layout = new QVBoxLayout(box);
  layout->addLayout(when);
  layout->addLayout(days);

  // Connected after the items were added, so filling the combo does not call refresh.
  connect(fkind, &QComboBox::currentIndexChanged, this, &TfrmMaintenanceEdit::refresh);
  connect(fdate, &QDateEdit::dateChanged, this, &TfrmMaintenanceEdit::refresh);
  connect(ftime, &QTimeEdit::timeChanged, this, &TfrmMaintenanceEdit::refresh);
  connect(fhours, &QSpinBox::valueChanged, this, &TfrmMaintenanceEdit::refresh);
  connect(fminutes, &QSpinBox::valueChanged, this, &TfrmMaintenanceEdit::refresh);
  return box;
}

void TfrmMaintenanceEdit::load(const tMaintenanceWindow& w) {
  freason->setText(QString::fromStdString(w.reason));
  fkind->setCurrentIndex(fkind->findData(static_cast<int>(w.kind)));
  fdate->setDate(QDate(w.year, w.month, w.day));
  // Minutes since midnight are split into a time, e.g. 135 gives 02:15. A length of 90 minutes
  // shows as 1 h and 30 min.
  ftime->setTime(QTime(w.startMinute / 60, w.startMinute % 60));
  fhours->setValue(w.minutes / 60);
  fminutes->setValue(w.minutes % 60);
  // Bit b checks box b: weekdays 0b101 checks boxes 0 and 2.
  for (int b = 0; b < 7; ++b) fdays[static_cast<size_t>(b)]->setChecked((w.weekdays >> b & 1) != 0);
  // Editing keeps the chassis it has; a new window starts from what the tree shows.
  if (!w.addresses.empty())
    fsaved->setChecked(true);
  else if (!ffilter->text().trimmed().isEmpty() || fselected == 0)
    ffilterChoice->setChecked(true);
  else
    ftree->setChecked(true);
}

bool TfrmMaintenanceEdit::picks(const tDeviceView& d) const {
  // Each choice has its own test. "As saved" asks the stored window whether it covers the address,
  // and the tree choice compares handles.
  if (fsaved->isChecked()) return foriginal.covers(d.address.toStdString());
  if (ftree->isChecked()) return d.handle == fselected;
  // An empty text would pick every chassis of the fleet: that is never what a maintenance means.
  const QString text = ffilter->text().trimmed();
  return !text.isEmpty() && deviceMatches(d.name, d.address, text);
}

std::vector<std::string> TfrmMaintenanceEdit::chosenAddresses() const {
  // `seen` keeps each address once. Saved addresses that no listed chassis has now are appended
  // after the listed ones. For example, with devices A and B listed and a stored window covering B
  // and C, the result is B then C.
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const tDeviceView& d : fdevices)
    if (picks(d) && seen.insert(d.address.toStdString()).second) out.push_back(d.address.toStdString());
  if (fsaved->isChecked())
    for (const std::string& a : foriginal.addresses)
      if (seen.insert(a).second) out.push_back(a);
  return out;
}

tMaintenanceWindow TfrmMaintenanceEdit::window() const {
  tMaintenanceWindow w;
  // The id is kept, so editing replaces the stored window and a new one keeps id 0.
  w.id = foriginal.id;
  w.reason = freason->text().trimmed().toStdString();
  w.addresses = chosenAddresses();
  w.kind = static_cast<tMaintenanceKind>(fkind->currentData().toInt());
  w.year = fdate->date().year();
  w.month = fdate->date().month();
  w.day = fdate->date().day();
  // 02:15 becomes 135; 1 h 30 min becomes 90.
  w.startMinute = ftime->time().hour() * 60 + ftime->time().minute();
  w.minutes = fhours->value() * 60 + fminutes->value();
  w.weekdays = 0;
  // Checked day boxes are read even when the kind is not Weekly: refresh only disables them, and
  // their checks remain.
  for (int b = 0; b < 7; ++b)
    if (fdays[static_cast<size_t>(b)]->isChecked()) w.weekdays |= static_cast<uint8_t>(1 << b);
  return w;
}

QString TfrmMaintenanceEdit::previewText() const {
  const tMaintenanceWindow w = window();
  QStringList lines;
  std::set<std::string> listed;
  size_t shown = 0;
  for (const tDeviceView& d : fdevices) {
    // Counts every covered chassis but lists only the first kPreviewLines; the rest are reported
    // as "and N more".
    if (!w.covers(d.address.toStdString())) continue;
    listed.insert(d.address.toStdString());
    if (shown++ < kPreviewLines) lines << QStringLiteral("  ") + deviceText(d.name, d.address);
  }
  if (shown > kPreviewLines) lines << QStringLiteral("  and %1 more").arg(shown - kPreviewLines);
  // The heading counts the window's addresses, so it also includes those listed below as "not
  // listed now".
  lines.prepend(QStringLiteral("Covers %1 chassis:").arg(w.addresses.size()));
  QStringList absent;
  for (const std::string& a : w.addresses)
    if (!listed.contains(a)) absent << QString::fromStdString(a);
  if (!absent.isEmpty()) lines << QStringLiteral("  not listed now: ") + absent.join(QStringLiteral(", "));

  QStringList covered;
  size_t alarms = 0;
  for (const tActiveAlarm& a : falarms) {
    // Inactive alarms, server-link alarms and alarms of uncovered chassis are left out of both the
    // count and the list.
    if (!a.active || a.key.cause == tAlarmCause::ServerLink || !w.covers(a.subject.address)) continue;
    if (alarms++ < kPreviewLines)
      covered << QStringLiteral("  ") +
                     deviceText(QString::fromStdString(a.subject.name),
                                QString::fromStdString(a.subject.address)) +
                     QStringLiteral(": ") + QString::fromStdString(a.condition);
  }
  if (alarms > kPreviewLines) covered << QStringLiteral("  and %1 more").arg(alarms - kPreviewLines);
  lines << (alarms == 0 ? QStringLiteral("No active alarm of these chassis now.")
                        : QStringLiteral("Active alarms it would cover now: %1").arg(alarms));
  lines << covered;

  // The schedule alone: the reason and the chassis have their own say above.
  tMaintenanceWindow schedule = w;
  schedule.reason.assign(1, '-');  // assign, not = "-": g++ 12 warns falsely (-Wrestrict) on that
  schedule.addresses = {"-"};
  // A schedule problem is reported first, so the occurrence is worked out only for a schedule that
  // problem() accepts.
  if (const std::string p = schedule.problem(); !p.empty()) {
    lines << QString::fromStdString(p);
  } else if (const auto next = schedule.occurrenceFrom(fnow); !next) {
    lines << QStringLiteral("It does not open again.");
  } else if (next->first <= fnow) {
    lines << QStringLiteral("In force now, until ") + timeText(next->second) + QStringLiteral(".");
  } else {
    lines << QStringLiteral("Next: ") + timeText(next->first) + QStringLiteral(" to ") +
                 timeText(next->second) + QStringLiteral(".");
  }
  return lines.join(QLatin1Char('\n'));
}

void TfrmMaintenanceEdit::refresh() {
  // The day boxes and the preview need every one of these widgets, so any signal that arrives
  // before they all exist is ignored.
  if (fpreview == nullptr || fmatches == nullptr || fkind == nullptr) return;  // still being built
  size_t matching = 0;
  const QString text = ffilter->text().trimmed();
  if (!text.isEmpty())
    for (const tDeviceView& d : fdevices) matching += deviceMatches(d.name, d.address, text) ? 1 : 0;
  fmatches->setText(QStringLiteral("%1 match").arg(matching));
  const bool weekly = fkind->currentData().toInt() == static_cast<int>(tMaintenanceKind::Weekly);
  // Only Weekly uses the days; the boxes are disabled for the other kinds but keep their checks.
  for (QCheckBox* c : fdays) c->setEnabled(weekly);
  fpreview->setPlainText(previewText());
}

void TfrmMaintenanceEdit::save() {
  // The check runs on the whole window, reason and chassis included, unlike the schedule-only
  // check in the preview.
  const std::string problem = window().problem();
  if (problem.empty()) {
    accept();
    return;
  }
  showmsgboxW(this, QString::fromStdString(problem));
  // Focus goes to the reason box only when the reason is empty; for other problems it stays where
  // it was.
  if (freason->text().trimmed().isEmpty()) freason->setFocus();
}
