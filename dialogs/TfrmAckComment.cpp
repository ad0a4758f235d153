/*
 * Builds the acknowledgement dialog: a plain-text subject, a comment box limited to kMaxComment
 * characters and a hold box whose item data are minutes. With offerHold false the hold box is
 * still created but hidden, so it stays on its first item and holdFor returns none. OK accepts the
 * dialog; comment() trims surrounding spaces.
 */
#include "TfrmAckComment.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAckComment::TfrmAckComment(const QString& what, QWidget* parent, bool offerHold)
    : tDialogFrame(parent, QStringLiteral("   Acknowledge"), QSize(420, 220)) {
  auto* subject = new QLabel(QStringLiteral("Acknowledge ") + what, body());
  subject->setTextFormat(Qt::PlainText);
  fcomment = new QLineEdit(body());
  fcomment->setObjectName(QStringLiteral("AckComment"));
  fcomment->setMaxLength(kMaxComment);
  fcomment->setPlaceholderText(QStringLiteral("e.g. truck on site, known outage"));
  fhold = new QComboBox(body());
  fhold->setObjectName(QStringLiteral("AckHold"));
  fhold->addItem(QStringLiteral("Until it clears"), 0);
  for (int hours : {1, 8, 24}) {
    const QString text = hours == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(hours);
    // Stored in minutes: 1 → 60, 8 → 480 and 24 → 1440; "Until it clears" holds 0.
    fhold->addItem(text, hours * 60);
  }
  fok = new QPushButton(QStringLiteral("Acknowledge"), body());
  fok->setDefault(true);
  connect(fok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(10, 8, 10, 8);
  addHeading(layout, QStringLiteral("Comment (optional)"));
  layout->addWidget(subject);
  layout->addWidget(fcomment);
  if (offerHold) {
    auto* hold = new QFormLayout;
    hold->addRow(QStringLiteral("Acknowledged for"), fhold);
    layout->addLayout(hold);
  } else {
    fhold->hide();
  }
  layout->addStretch(1);
  layout->addLayout(makeButtonRow({fok}));
  fcomment->setFocus();
}

QString TfrmAckComment::comment() const {
  return fcomment->text().trimmed();
}

std::optional<std::chrono::minutes> TfrmAckComment::holdFor() const {
  const int minutes = fhold->currentData().toInt();
  // The first item's 0 maps to none.
  if (minutes <= 0) return std::nullopt;
  return std::chrono::minutes(minutes);
}
