#include "tStaleOverlay.h"

#include <QEvent>
#include <QPainter>

tStaleOverlay::tStaleOverlay(QWidget* covered) : QWidget(covered) {
  setObjectName(QStringLiteral("StaleOverlay"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(covered->rect());
  covered->installEventFilter(this);
  hide();
}

void tStaleOverlay::setReason(const QString& reason) {
  if (reason == freason) return;
  freason = reason;
  setVisible(!freason.isEmpty());
  if (isVisible()) {
    raise();
    update();
  }
}

bool tStaleOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  // Widgets added to the covered one later must not end up above the veil.
  if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) raise();
  return QWidget::eventFilter(watched, event);
}

void tStaleOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(128, 128, 128, 150));
  p.fillRect(rect(), QBrush(QColor(60, 60, 60, 110), Qt::BDiagPattern));
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(18);
  p.setFont(f);
  const QRect box = p.fontMetrics().boundingRect(rect(), Qt::AlignCenter, freason).adjusted(-12, -6, 12, 6);
  p.fillRect(box, QColor(255, 255, 255, 220));
  p.setPen(Qt::black);
  // Drawn as plain text: the reason may carry a device name from the server.
  p.drawText(box, Qt::AlignCenter, freason);
}
