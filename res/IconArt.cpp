/*
 * Draws 20 × 20 icons as antialiased vector shapes on a transparent background. drawNodeIcon
 * chooses a chassis, unknown or server glyph by index. drawMenuIcon chooses a shape by exact name.
 * Each call starts from blank() and paints one glyph, through the shared helpers or inline.
 */
#include "IconArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace resgen {
namespace {

constexpr int kIcon = 20;

// Premultiplied ARGB filled transparent, so the antialiased edges blend with whatever the icon is
// shown on.
QImage blank() {
  QImage img(kIcon, kIcon, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// The half-pixel offsets put the 1 px outline on pixel centres. The lamp disc on the right has a
// radial gradient that goes from lighter(160) at its upper-left focus to the given colour.
void drawChassisGlyph(QPainter& p, QColor lamp) {
  p.setPen(QPen(QColor(50, 55, 65), 1));
  p.setBrush(QColor(95, 102, 115));
  p.drawRoundedRect(QRectF(1.5, 5.5, 17, 10), 2, 2);
  QRadialGradient g(QPointF(14, 10.5), 4, QPointF(13, 9.5));
  g.setColorAt(0, lamp.lighter(160));
  g.setColorAt(1, lamp);
  p.setBrush(g);
  p.drawEllipse(QPointF(14, 10.5), 3.2, 3.2);
  p.setPen(QColor(200, 200, 200));
  p.drawLine(QPointF(4, 9), QPointF(9, 9));
  p.drawLine(QPointF(4, 12), QPointF(9, 12));
}

// A chassis whose state cannot be known (the server link is down): all grey, a question mark where
// the lamp would be, so that it reads neither as on line nor as merely not reporting yet.
void drawUnknownGlyph(QPainter& p) {
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(QColor(185, 185, 185));
  p.drawRoundedRect(QRectF(1.5, 5.5, 17, 10), 2, 2);
  p.setPen(QColor(235, 235, 235));
  p.drawLine(QPointF(4, 9), QPointF(9, 9));
  p.drawLine(QPointF(4, 12), QPointF(9, 12));
  p.setPen(QColor(70, 70, 70));
  QFont f(QStringLiteral("Carlito"));
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(10, 5, 8, 11), Qt::AlignCenter, QStringLiteral("?"));
}

// Three stacked units 5 px tall on a 6 px pitch (y 1.5, 7.5, 13.5), each with a lamp dot of radius
// 1.5 at x 13.5.
void drawServerGlyph(QPainter& p, QColor lamp) {
  p.setPen(QPen(QColor(40, 45, 55), 1));
  for (int i = 0; i < 3; ++i) {
    p.setBrush(QColor(120, 128, 140));
    p.drawRoundedRect(QRectF(3.5, 1.5 + i * 6, 13, 5), 1, 1);
    p.setBrush(lamp);
    p.drawEllipse(QPointF(13.5, 4 + i * 6), 1.5, 1.5);
  }
}

}  // namespace

QImage drawNodeIcon(int index) {
  QImage img = blank();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Every index other than 1, 2, 3, 4 and 7 reaches the default. This includes 8, but also any
  // unlisted value, which gets the green on-line server.
  switch (index) {
    case 1:
      drawChassisGlyph(p, QColor(150, 150, 150));
      break;
    case 2:
      drawChassisGlyph(p, QColor(0, 200, 0));
      break;
    case 3:
      drawChassisGlyph(p, QColor(230, 0, 0));
      break;
    case 4:
      drawUnknownGlyph(p);
      break;
    case 7:
      drawServerGlyph(p, QColor(220, 0, 0));
      break;
    default:
      drawServerGlyph(p, QColor(0, 220, 0));
      break;
  }
  return img;
}

QImage drawMenuIcon(const QString& name) {
  QImage img = blank();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1.4));
  const QColor orange(252, 142, 0);
  // Names are matched exactly. Any name not listed falls through to the final ping glyph.
  if (name == "lock") {
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree, so 180 * 16 is the upper half of the ellipse: a
    // shackle that meets the body at y 8.
    p.drawArc(QRectF(5, 2, 10, 12), 0, 180 * 16);
    p.setBrush(orange);
    p.drawRoundedRect(QRectF(3, 8, 14, 10), 2, 2);
  } else if (name == "users") {
    p.setBrush(QColor(70, 120, 200));
    p.drawEllipse(QPointF(7, 6), 3, 3);
    p.drawEllipse(QPointF(13.5, 7), 2.6, 2.6);
    // The upper halves of the chords form the two figures' shoulders below the heads.
    p.drawChord(QRectF(2, 10, 10, 12), 0, 180 * 16);
    p.drawChord(QRectF(9, 11, 9, 10), 0, 180 * 16);
  } else if (name == "exit") {
    p.setBrush(QColor(200, 40, 40));
    p.drawRect(QRectF(3, 3, 8, 14));
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.drawLine(QPointF(9, 10), QPointF(18, 10));
    p.drawLine(QPointF(15, 7), QPointF(18, 10));
    p.drawLine(QPointF(15, 13), QPointF(18, 10));
  } else if (name == "settings") {
    p.setBrush(QColor(120, 120, 130));
    for (int i = 0; i < 8; ++i) {
      p.save();
      p.translate(10, 10);
      // The eight teeth are 45° apart around (10, 10). save/restore undoes each translate and
      // rotate, so the turns do not add up.
      p.rotate(i * 45);
      p.drawRect(QRectF(-1.5, -9, 3, 4));
      p.restore();
    }
    p.drawEllipse(QPointF(10, 10), 6, 6);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(10, 10), 2.2, 2.2);
  } else if (name == "alarm") {
    p.setBrush(QColor(230, 30, 30));
    // The upper half of a 14 × 18 ellipse makes the dome, and the bar below is its base.
    p.drawChord(QRectF(3, 3, 14, 18), 0, 180 * 16);
    p.drawRect(QRectF(2, 12, 16, 4));
  } else if (name == "soundon" || name == "soundoff") {
    QPainterPath speaker;
    speaker.moveTo(2, 7);
    speaker.lineTo(6, 7);
    speaker.lineTo(11, 3);
    speaker.lineTo(11, 17);
    speaker.lineTo(6, 13);
    speaker.lineTo(2, 13);
    speaker.closeSubpath();
    p.setBrush(QColor(80, 80, 90));
    p.drawPath(speaker);
    if (name == "soundon") {
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(0, 150, 0), 1.5));
      // Each arc runs from −60° to +60° about the 3 o'clock direction, so the waves open to the
      // right of the speaker.
      p.drawArc(QRectF(9, 6, 6, 8), -60 * 16, 120 * 16);
      p.drawArc(QRectF(8, 3, 10, 14), -60 * 16, 120 * 16);
    } else {
      p.setPen(QPen(QColor(220, 0, 0), 2));
      p.drawLine(QPointF(13, 7), QPointF(18, 13));
      p.drawLine(QPointF(18, 7), QPointF(13, 13));
    }
  } else if (name == "log") {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 2, 12, 16));
    // Lines are drawn at y 6, 9 and 12; the next step, 15, passes the limit of 14.
    for (int y = 6; y <= 14; y += 3) p.drawLine(QPointF(6.5, y), QPointF(13.5, y));
  } else if (name == "help") {
    p.setBrush(QColor(40, 110, 210));
    p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Carlito"));
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
  } else {  // ping: a signal wave
    p.setBrush(orange);
    p.drawEllipse(QPointF(5, 15), 2.5, 2.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 40, 40), 1.6));
    // Both rectangles are centred on the dot at (5, 15), with radii 6 and 12. The quarter arcs
    // from 0° to 90° rise from its right to above it.
    p.drawArc(QRectF(-1, 9, 12, 12), 0, 90 * 16);
    p.drawArc(QRectF(-7, 3, 24, 24), 0, 90 * 16);
  }
  return img;
}

}  // namespace resgen
