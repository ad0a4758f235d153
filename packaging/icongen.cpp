// Draws the application icon for the desktop menu at each hicolor size:
// an orange tile (the console's caption colour) with a coax cable's cross-section
// and a lightning mark for the power it carries. Sizes are drawn, not scaled, so
// small icons keep crisp edges.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage drawIcon(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(252, 142, 0));
  p.drawRoundedRect(tile, s * 0.18, s * 0.18);
  // Coax: outer jacket, shield, dielectric, centre conductor.
  const QPointF c(s * 0.5, s * 0.5);
  p.setBrush(QColor(40, 40, 40));
  p.drawEllipse(c, s * 0.34, s * 0.34);
  p.setBrush(QColor(200, 200, 200));
  p.drawEllipse(c, s * 0.27, s * 0.27);
  p.setBrush(Qt::white);
  p.drawEllipse(c, s * 0.21, s * 0.21);
  // The lightning mark stands for the power the coax carries.
  QPainterPath bolt;
  bolt.moveTo(s * 0.55, s * 0.30);
  bolt.lineTo(s * 0.42, s * 0.53);
  bolt.lineTo(s * 0.51, s * 0.53);
  bolt.lineTo(s * 0.45, s * 0.72);
  bolt.lineTo(s * 0.60, s * 0.46);
  bolt.lineTo(s * 0.51, s * 0.46);
  bolt.closeSubpath();
  p.setBrush(QColor(252, 142, 0));
  p.drawPath(bolt);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvelion-icongen OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(size);
    if (!out.mkpath(dir) || !drawIcon(size).save(out.filePath(dir + QStringLiteral("/tarvelion.png")))) {
      std::fprintf(stderr, "tarvelion-icongen: cannot write %s\n", qPrintable(out.filePath(dir)));
      return 1;
    }
  }
  return 0;
}
