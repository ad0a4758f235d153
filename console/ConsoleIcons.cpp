/*
 * Loads tree and menu icons from res/ under the given directory. A missing node picture becomes a
 * drawn circle coloured by its index; a missing menu picture gives an empty QIcon.
 */
#include "ConsoleIcons.h"

#include <QPainter>
#include <QPixmap>

namespace {

// Indices 2 and 8 are green, 3 and 7 red, 4 pale grey; any other, such as 1, is mid grey.
QColor standInColour(int index) {
  switch (index) {
    case 2:
    case 8:
      return QColor(0, 200, 0);
    case 3:
    case 7:
      return QColor(220, 0, 0);
    case 4:  // unknown: paler than "added", which is still a device the server knows about
      return QColor(215, 215, 215);
    default:
      return QColor(150, 150, 150);
  }
}

QIcon standIn(QColor colour) {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(QColor(40, 40, 40));
  // A 12-pixel circle centred in the 20-pixel transparent square, with a dark outline.
  p.drawEllipse(QRectF(4, 4, 12, 12));
  return QIcon(pm);
}

}  // namespace

QIcon nodeIcon(const QDir& base, int index) {
  const QPixmap pm(base.filePath(QStringLiteral("res/node%1.png").arg(index)));
  return pm.isNull() ? standIn(standInColour(index)) : QIcon(pm);
}

QIcon menuIcon(const QDir& base, const QString& name) {
  const QPixmap pm(base.filePath(QStringLiteral("res/%1.png").arg(name)));
  return pm.isNull() ? QIcon() : QIcon(pm);
}
