/*
 * Paints a shaded lamp, repainting only when its state changes.
 */
#include "tLamp.h"

#include <QPainter>
#include <QRadialGradient>

tLamp::tLamp(int number, int size, Shape shape, QWidget* parent)
    : QWidget(parent), fnumber(number), fshape(shape) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("AbLED%1").arg(number));
  setAttribute(Qt::WA_TranslucentBackground);
}

void tLamp::setOn(bool on) {
  if (fon == on) return;
  fon = on;
  update();
}

void tLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor base = fon ? QColor(0, 255, 0) : QColor(255, 0, 0);
  // A 1 px inset keeps the 1 px outline inside the widget. For size 20, the lamp is 18 wide, has
  // radius 9, and its highlight focus sits 3.6 px up and left of centre.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  QRadialGradient g(r.center(), r.width() / 2, r.center() - QPointF(r.width() / 5, r.height() / 5));
  g.setColorAt(0, base.lighter(170));
  g.setColorAt(0.6, base);
  g.setColorAt(1, base.darker(150));
  p.setPen(QPen(QColor(30, 30, 30), 1));
  p.setBrush(g);
  if (fshape == Shape::Round)
    p.drawEllipse(r);
  else
    p.drawRect(r);
}
