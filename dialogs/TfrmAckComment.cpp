#include "TfrmAckComment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAckComment::TfrmAckComment(const QString& what, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Acknowledge"), QSize(420, 190)) {
  auto* subject = new QLabel(QStringLiteral("Acknowledge ") + what, body());
  subject->setTextFormat(Qt::PlainText);
  fcomment = new QLineEdit(body());
  fcomment->setObjectName(QStringLiteral("AckComment"));
  fcomment->setMaxLength(kMaxComment);
  fcomment->setPlaceholderText(QStringLiteral("e.g. truck on site, known outage"));
  fok = new QPushButton(QStringLiteral("Acknowledge"), body());
  fok->setDefault(true);
  connect(fok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(10, 8, 10, 8);
  addHeading(layout, QStringLiteral("Comment (optional)"));
  layout->addWidget(subject);
  layout->addWidget(fcomment);
  layout->addStretch(1);
  layout->addLayout(makeButtonRow({fok}));
  fcomment->setFocus();
}

QString TfrmAckComment::comment() const {
  return fcomment->text().trimmed();
}
