/*
 * Builds the shelve dialog: a reason line, a duration box whose item data holds minutes (0 for
 * "Until it clears"), and a Shelve button that accepts the dialog. The button is enabled only
 * while the trimmed reason is non-empty. Callers read reason() and lasting() once the dialog is
 * accepted.
 */
#include "TfrmShelve.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Under an hour prints minutes; otherwise whole hours by integer division, e.g. 30 gives "30
// minutes", 60 gives "1 hour", 1440 gives "24 hours".
QString minutesText(int minutes) {
  if (minutes < 60) return QStringLiteral("%1 minutes").arg(minutes);
  const int hours = minutes / 60;
  return hours == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(hours);
}

}  // namespace

TfrmShelve::TfrmShelve(const QString& what, std::chrono::hours longest, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Shelve"), QSize(420, 230)) {
  auto* subject = new QLabel(QStringLiteral("Shelve ") + what, body());
  subject->setTextFormat(Qt::PlainText);
  freason = new QLineEdit(body());
  freason->setObjectName(QStringLiteral("ShelveReason"));
  freason->setMaxLength(kMaxReason);
  freason->setPlaceholderText(QStringLiteral("e.g. fibre works on site"));
  ftime = new QComboBox(body());
  ftime->setObjectName(QStringLiteral("ShelveFor"));
  ftime->addItem(QStringLiteral("Until it clears"), 0);
  // The longest shelve in minutes, never below one hour: longest 0 gives 60, longest 72 gives
  // 4320.
  const int most = static_cast<int>(std::max<std::chrono::hours::rep>(1, longest.count())) * 60;
  // Only presets strictly shorter than the longest are listed; with 72 hours that stops at 2880,
  // and 4320 is added once below, so it never appears twice.
  for (int minutes : {15, 30, 60, 120, 240, 480, 720, 1440, 2880, 4320, 10080})
    if (minutes < most) ftime->addItem(minutesText(minutes), minutes);
  ftime->addItem(minutesText(most), most);
  fok = new QPushButton(QStringLiteral("Shelve"), body());
  fok->setObjectName(QStringLiteral("ShelveOk"));
  fok->setDefault(true);
  // Disabled at start because the reason box starts empty.
  fok->setEnabled(false);
  connect(fok, &QPushButton::clicked, this, &QDialog::accept);
  // Enter with an empty reason presses a disabled button: nothing happens, the box stays open.
  connect(freason, &QLineEdit::textChanged, this, [this] { fok->setEnabled(!reason().isEmpty()); });

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(10, 8, 10, 8);
  addHeading(layout, QStringLiteral("Reason (required)"));
  layout->addWidget(subject);
  layout->addWidget(freason);
  auto* time = new QFormLayout;
  time->addRow(QStringLiteral("Shelved for"), ftime);
  layout->addLayout(time);
  layout->addStretch(1);
  layout->addLayout(makeButtonRow({fok}));
  freason->setFocus();
}

QString TfrmShelve::reason() const {
  // Trimmed, so a reason of only spaces counts as empty and keeps the button disabled.
  return freason->text().trimmed();
}

std::optional<std::chrono::seconds> TfrmShelve::lasting() const {
  const int minutes = ftime->currentData().toInt();
  // The "Until it clears" item carries 0 and yields no duration; 120 minutes yields 7200 seconds.
  if (minutes <= 0) return std::nullopt;
  return std::chrono::minutes(minutes);
}
