/*
 * Paints the front-panel pictures with QPainter at fixed pixel coordinates. drawMultiPort draws
 * the five rack-width kinds, drawFourPort the three four-port kinds, and drawLinkOn a lit RJ45
 * port. They share private helpers for screws, lamp sockets, labels, BNC and RJ45 connectors,
 * vents and the shaded body. For rack kinds, multiSockets and multiHeaders supply the lamp-field
 * layout, multiModel the caption and coaxCount the number of BNC sockets. Later drawing covers
 * earlier drawing, so the body is painted before anything on it.
 */
#include "ChassisArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <vector>

namespace resgen {
namespace {

constexpr int kLamp = 16;  // round lamps of the console are 16 px

// One lamp position with its label. The socket drawn for it reaches 2 px beyond the lamp square on
// every side.
struct tSocket {
  int x, y;         // top-left of the lamp laid over it
  QString label;    // printed beside it
  bool labelRight;  // PoC numbers go right of the lamp, other labels left
};

// A group caption, drawn left-aligned in a 70 × 14 box at x, y.
struct tHeader {
  int x, y;
  QString text;
};

// The family is requested by name. If Carlito is missing, Qt's font matching picks a substitute.
QFont panelFont(int px, bool bold = false) {
  QFont f(QStringLiteral("Carlito"));
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

// The gradient's focal point is offset up and left, so the head looks lit from that side. The slot
// is an 8 px horizontal line.
void drawScrew(QPainter& p, QPointF c) {
  QRadialGradient g(c, 6, c - QPointF(2, 2));
  g.setColorAt(0, QColor(230, 230, 230));
  g.setColorAt(1, QColor(110, 110, 115));
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(g);
  p.drawEllipse(c, 6, 6);
  p.drawLine(c + QPointF(-4, 0), c + QPointF(4, 0));
}

// The ring is size + 4 across, centred on the lamp square. The lens is inset 3 px from it: for a
// 16 px lamp, a 20 px ring and a 14 px lens. square draws both as rectangles instead.
void drawLampSocket(QPainter& p, int x, int y, int size = kLamp, bool square = false) {
  const QRectF r(x - 2, y - 2, size + 4, size + 4);
  p.setPen(QPen(QColor(20, 20, 20), 1));
  p.setBrush(QColor(45, 45, 48));
  if (square)
    p.drawRect(r);
  else
    p.drawEllipse(r);
  p.setBrush(QColor(90, 30, 30));  // an unlit lamp lens
  p.setPen(Qt::NoPen);
  const QRectF lens = r.adjusted(3, 3, -3, -3);
  if (square)
    p.drawRect(lens);
  else
    p.drawEllipse(lens);
}

// A right label starts 3 px past the lamp in a 26 px box. A left label ends 3 px before it (x − 36
// + 33 = x − 3), right-aligned. Both are centred on the lamp's height.
void drawSocketLabel(QPainter& p, const tSocket& s, int size = kLamp) {
  p.setPen(QColor(235, 235, 235));
  p.setFont(panelFont(10));
  if (s.labelRight)
    p.drawText(QRect(s.x + size + 3, s.y, 26, size), Qt::AlignLeft | Qt::AlignVCenter, s.label);
  else
    p.drawText(QRect(s.x - 36, s.y, 33, size), Qt::AlignRight | Qt::AlignVCenter, s.label);
}

// A brass shell lit from the upper left, a black insulator at 45 % of the radius and a pale pin at
// 15 %.
void drawBnc(QPainter& p, QPointF c, double r) {
  QRadialGradient g(c, r, c - QPointF(r / 3, r / 3));
  g.setColorAt(0, QColor(250, 240, 200));
  g.setColorAt(0.7, QColor(190, 160, 80));
  g.setColorAt(1, QColor(120, 95, 40));
  p.setPen(QPen(QColor(50, 40, 20), 1));
  p.setBrush(g);
  p.drawEllipse(c, r, r);
  p.setBrush(QColor(30, 30, 30));
  p.drawEllipse(c, r * 0.45, r * 0.45);
  p.setBrush(QColor(230, 230, 230));
  p.drawEllipse(c, r * 0.15, r * 0.15);
}

// The key tab fills the middle 40 % of the bottom 30 %. The eight contacts step 0.1 of the width
// from 0.15 to 0.85. The label sits below in a box 20 px wider than the jack.
void drawRj45(QPainter& p, QRectF r, const QString& label) {
  p.setPen(QPen(QColor(150, 150, 150), 1));
  p.setBrush(QColor(25, 25, 25));
  p.drawRect(r);
  QPainterPath key;
  const double w = r.width();
  key.addRect(r.left() + w * 0.3, r.bottom() - r.height() * 0.3, w * 0.4, r.height() * 0.3);
  p.fillPath(key, QColor(60, 60, 60));
  p.setPen(QColor(200, 170, 60));
  for (int i = 0; i < 8; ++i) {
    const double x = r.left() + w * 0.15 + i * w * 0.7 / 7;
    p.drawLine(QPointF(x, r.top() + 3), QPointF(x, r.top() + r.height() * 0.35));
  }
  p.setPen(QColor(235, 235, 235));
  p.setFont(panelFont(10, true));
  p.drawText(QRectF(r.left() - 10, r.bottom() + 2, r.width() + 20, 12), Qt::AlignCenter, label);
}

// Slots are 4 px wide on a 9 px pitch, and one is drawn only if it ends inside area. For QRect(52,
// 70, 120, 80), right() is 171, so slots start at 52 … 160: thirteen slots.
void drawVents(QPainter& p, QRect area) {
  p.setPen(Qt::NoPen);
  for (int x = area.left(); x + 4 <= area.right(); x += 9) {
    p.setBrush(QColor(18, 20, 24));
    p.drawRoundedRect(QRectF(x, area.top(), 4, area.height()), 2, 2);
  }
}

// Lamp positions for the lamp field, in four rows at y 52, 76, 100 and 124. EOU10 has its own
// layout: coax links in columns 457, 521 and 569, IP1/IP2 one pixel higher at 632, and PoC 1–10
// filling columns 673, 714 and 754 four at a time (1–4, 5–8, 9–10).
std::vector<tSocket> multiSockets(tMultiKind kind) {
  std::vector<tSocket> s;
  if (kind == tMultiKind::EOU10) {
    // Coax links 1..8 on the left two columns, 9 and 10 beside them; IP links; PoC 1..10.
    const char* coax[] = {"1", "2", "3", "4"};
    const int rows[] = {52, 76, 100, 124};
    for (int i = 0; i < 4; ++i) s.push_back({457, rows[i], coax[i], false});
    for (int i = 0; i < 4; ++i) s.push_back({521, rows[i], QString::number(i + 5), false});
    s.push_back({569, 52, "9", false});
    s.push_back({569, 76, "10", false});
    s.push_back({632, 51, "IP1", false});
    s.push_back({632, 75, "IP2", false});
    const int cols[] = {673, 714, 754};
    int port = 1;
    for (int c : cols)
      for (int r = 0; r < 4 && port <= 10; ++r)
        s.push_back({c, rows[r] - (c == 632 ? 1 : 0), QString::number(port++), true});
    return s;
  }
  // The other kinds share one layout. They differ only in how many quarter rows (2 or 4) and PoC
  // ports (8 or 16) are used.
  const bool sixteen = kind == tMultiKind::EOC16 || kind == tMultiKind::EOU16;
  const int groups = sixteen ? 4 : 2;  // rows used in the link and current-maximum columns
  const char* quarter[] = {"1~4", "5~8", "9~12", "13~16"};
  const int rows[] = {52, 76, 100, 124};
  for (int i = 0; i < groups; ++i) s.push_back({457, rows[i], quarter[i], false});
  for (int i = 0; i < 3; ++i) s.push_back({521, rows[i], QStringLiteral("P%1").arg(i + 1), false});
  for (int i = 0; i < groups; ++i) s.push_back({569, rows[i], quarter[i], false});
  const int cols[] = {632, 673, 714, 754};
  const int ports = sixteen ? 16 : 8;
  // Ports fill columns top to bottom, four per column. Port 6 gives column (6 − 1) / 4 = 1 (x 673)
  // and row 5 % 4 = 1 (y 76). Column 632 is raised 1 px.
  for (int port = 1; port <= ports; ++port) {
    const int c = cols[(port - 1) / 4];
    const int y = rows[(port - 1) % 4] - (c == 632 ? 1 : 0);
    s.push_back({c, y, QString::number(port), true});
  }
  return s;
}

// EOC kinds label the first and last groups C-LINK and PoC; EOU8 and EOU16 use U-LINK and POW.
std::vector<tHeader> multiHeaders(tMultiKind kind) {
  const bool eoc = kind == tMultiKind::EOC16 || kind == tMultiKind::EOC8;
  if (kind == tMultiKind::EOU10)
    return {{430, 34, "U-LINK"},
            {497, 34, "U-LINK"},
            {552, 34, "U-LINK"},
            {615, 34, "IP-LINK"},
            {700, 34, "PoC"}};
  return {{432, 34, eoc ? "C-LINK" : "U-LINK"},
          {500, 34, "IP-LINK"},
          {549, 34, "I-MAX"},
          {676, 34, eoc ? "PoC" : "POW"}};
}

// The empty string after the switch is reached only for a value outside the enum.
QString multiModel(tMultiKind kind) {
  switch (kind) {
    case tMultiKind::EOC16:
      return QStringLiteral("EOC-16  PoC Coax Head-End  16 CH");
    case tMultiKind::EOU16:
      return QStringLiteral("EOU-16  PoC Coax Receiver  16 CH");
    case tMultiKind::EOC8:
      return QStringLiteral("EOC-8  PoC Coax Head-End  8 CH");
    case tMultiKind::EOU8:
      return QStringLiteral("EOU-8  PoC Coax Receiver  8 CH");
    case tMultiKind::EOU10:
      return QStringLiteral("EOU-10  PoC Coax Receiver  10 CH");
  }
  return {};
}

// The default case covers EOC8 and EOU8.
int coaxCount(tMultiKind kind) {
  switch (kind) {
    case tMultiKind::EOC16:
    case tMultiKind::EOU16:
      return 16;
    case tMultiKind::EOU10:
      return 10;
    default:
      return 8;
  }
}

// A vertical gradient darkens from top to bottom inside a 2 px dark outline with 6 px corners.
void drawChassisBody(QPainter& p, QRect r) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, QColor(78, 84, 96));
  g.setColorAt(0.5, QColor(52, 57, 66));
  g.setColorAt(1, QColor(38, 41, 48));
  p.setPen(QPen(QColor(20, 20, 20), 2));
  p.setBrush(g);
  p.drawRoundedRect(r, 6, 6);
}

}  // namespace

// The opaque 923 × 171 image is first filled with the rack grey that shows around the ears and
// body.
QImage drawMultiPort(tMultiKind kind) {
  QImage img(923, 171, QImage::Format_RGB32);
  img.fill(QColor(200, 203, 208));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  // Rack ears with their screws, then the front plate between them.
  p.setPen(QPen(QColor(90, 90, 95), 1));
  // The ears span x 0–33 and 889–921. The body spans 34 + 855 = 889, so it exactly fills the gap
  // between them.
  p.setBrush(QColor(165, 168, 175));
  p.drawRect(QRect(0, 6, 34, 159));
  p.drawRect(QRect(889, 6, 33, 159));
  for (int y : {30, 140}) {
    drawScrew(p, QPointF(17, y));
    drawScrew(p, QPointF(906, y));
  }
  drawChassisBody(p, QRect(34, 4, 855, 163));

  // Brand, model and vents on the left.
  p.setPen(QColor(252, 142, 0));
  p.setFont(panelFont(22, true));
  p.drawText(QRect(50, 14, 240, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ORVANTIS"));
  p.setPen(QColor(225, 225, 225));
  p.setFont(panelFont(12));
  p.drawText(QRect(50, 42, 300, 18), Qt::AlignLeft | Qt::AlignVCenter, multiModel(kind));
  drawVents(p, QRect(52, 70, 120, 80));

  // Uplink ports: fibre cage and two copper ports.
  p.setPen(QPen(QColor(150, 150, 150), 1));
  p.setBrush(QColor(20, 20, 20));
  // The fibre cage is 34 × 28, with two blue 9 × 12 blocks inside it.
  p.drawRect(QRectF(190, 88, 34, 28));
  p.setBrush(QColor(70, 110, 200));
  p.drawRect(QRectF(196, 96, 9, 12));
  p.drawRect(QRectF(209, 96, 9, 12));
  p.setPen(QColor(235, 235, 235));
  p.setFont(panelFont(10, true));
  p.drawText(QRectF(180, 118, 54, 12), Qt::AlignCenter, QStringLiteral("P1 SFP"));
  drawRj45(p, QRectF(246, 88, 30, 26), QStringLiteral("P2"));
  drawRj45(p, QRectF(296, 88, 30, 26), QStringLiteral("P3"));

  // Power lamp.
  drawLampSocket(p, 378, 114);
  p.setPen(QColor(235, 235, 235));
  p.setFont(panelFont(10, true));
  // The caption box is centred at 366 + 20 = 386, which is the centre of the lamp at 378 + 8.
  p.drawText(QRect(366, 96, 40, 14), Qt::AlignCenter, QStringLiteral("PWR"));

  // Lamp field: a slightly darker inset with group headers, sockets and labels.
  p.setPen(QPen(QColor(25, 25, 28), 1));
  p.setBrush(QColor(34, 37, 43));
  // The inset spans x 410–789 and y 28–151, behind the headers at y 34 and the socket rows.
  p.drawRoundedRect(QRect(410, 28, 380, 124), 4, 4);
  p.setFont(panelFont(11, true));
  p.setPen(QColor(252, 190, 90));
  for (const tHeader& h : multiHeaders(kind)) p.drawText(QRect(h.x, h.y, 70, 14), Qt::AlignLeft, h.text);
  for (const tSocket& s : multiSockets(kind)) {
    drawLampSocket(p, s.x, s.y);
    drawSocketLabel(p, s);
  }

  // Coax sockets, one per channel, four to a column.
  const int n = coaxCount(kind);
  // The grid has four BNCs per column, 20 px apart from x 810, with rows 28 px apart from y 48.
  // Index 9 lands in column 2, row 1, at (850, 76). Sixteen channels end at x 870 + 8 = 878,
  // inside the body edge at 889.
  for (int i = 0; i < n; ++i) {
    const double cx = 810 + (i / 4) * 20;
    const double cy = 48 + (i % 4) * 28;
    drawBnc(p, QPointF(cx, cy), 8);
  }
  p.setPen(QColor(235, 235, 235));
  p.setFont(panelFont(10, true));
  p.drawText(QRect(796, 150, 90, 12), Qt::AlignLeft, QStringLiteral("COAX 1-%1").arg(n));
  return img;
}

// Opaque 443 × 266 on a sky-blue fill, with the body inset 6 px on every side.
QImage drawFourPort(tFourKind kind) {
  QImage img(443, 266, QImage::Format_RGB32);
  img.fill(QColor(135, 206, 235));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  drawChassisBody(p, QRect(6, 6, 431, 254));

  const bool video = kind == tFourKind::VEC4;
  p.setPen(QColor(252, 142, 0));
  p.setFont(panelFont(18, true));
  p.drawText(QRect(20, 12, 200, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ORVANTIS"));
  p.setPen(QColor(225, 225, 225));
  p.setFont(panelFont(12));
  const QString model = kind == tFourKind::EOC4   ? QStringLiteral("EOC-4  PoC Coax Head-End")
                        : kind == tFourKind::EOU4 ? QStringLiteral("EOU-4  PoC Coax Receiver")
                                                  : QStringLiteral("VEC-4  Video PoE Extender");
  p.drawText(QRect(200, 12, 228, 24), Qt::AlignRight | Qt::AlignVCenter, model);

  // The four sockets of the top row, where the video chassis shows its link pictures.
  const int linkX[] = {60, 128, 252, 322};
  for (int i = 0; i < 4; ++i) {
    // Each connector sits at offset (8, 6), 46 × 36, inside a 62 × 51 cell at (linkX[i], 52). This
    // is the same rectangle drawLinkOn uses, so its picture placed at that cell covers the socket
    // exactly.
    const QRectF r(linkX[i] + 8, 52 + 6, 46, 36);
    // Video puts RJ45 LINK1–4 in all four cells. The other kinds put LAN and OPT jacks at the ends
    // and BNCs of radius 16 in the middle two.
    if (video || i == 0 || i == 3)
      drawRj45(p, r,
               video ? QStringLiteral("LINK%1").arg(i + 1)
                     : (i == 0 ? QStringLiteral("LAN") : QStringLiteral("OPT")));
    else
      drawBnc(p, r.center(), 16);
  }
  if (!video) {
    p.setPen(QColor(235, 235, 235));
    p.setFont(panelFont(10, true));
    // These boxes start at linkX[1] and linkX[2] with the cell width of 62, so the captions centre
    // under the two BNCs.
    p.drawText(QRectF(128, 112, 62, 12), Qt::AlignCenter, QStringLiteral("COAX"));
    p.drawText(QRectF(252, 112, 62, 12), Qt::AlignCenter, QStringLiteral("PoC OUT"));
  }

  // Lamp column labels.
  std::vector<tSocket> lamps;
  // Two columns of four lamps: x 217 labelled on the left, x 324 on the right. The video kind
  // names PoE lamps where the others name PoC.
  if (video) {
    lamps = {{217, 157, "POC", false},    {217, 179, "PoE1", false}, {217, 200, "PoE3", false},
             {217, 222, "C-LINK", false}, {324, 157, "PWR", true},   {324, 178, "PoE2", true},
             {324, 201, "PoE4", true},    {324, 221, "I-MAX", true}};
  } else {
    lamps = {{217, 157, "OPT", false},  {217, 179, "PoC1", false}, {217, 200, "PoC3", false},
             {217, 222, "LINK", false}, {324, 157, "PWR", true},   {324, 178, "PoC2", true},
             {324, 201, "PoC4", true},  {324, 221, "I-MAX", true}};
  }
  p.setPen(QPen(QColor(25, 25, 28), 1));
  p.setBrush(QColor(34, 37, 43));
  // The inset spans x 170–389 and y 148–245, behind both lamp columns.
  p.drawRoundedRect(QRect(170, 148, 220, 98), 4, 4);
  // The label boxes here are wider than drawSocketLabel's (42 or 50 px, 4 px gap), which leaves
  // room for C-LINK and I-MAX.
  for (tSocket s : lamps) {
    drawLampSocket(p, s.x, s.y);
    if (s.labelRight) {
      p.setPen(QColor(235, 235, 235));
      p.setFont(panelFont(10));
      p.drawText(QRect(s.x + kLamp + 4, s.y, 50, kLamp), Qt::AlignLeft | Qt::AlignVCenter, s.label);
    } else {
      p.setPen(QColor(235, 235, 235));
      p.setFont(panelFont(10));
      p.drawText(QRect(s.x - 46, s.y, 42, kLamp), Qt::AlignRight | Qt::AlignVCenter, s.label);
    }
  }

  // The two square uplink lamps of the four-port chassis (hidden for video).
  if (!video) {
    // Square lamps of 24 and 32 px. Each caption box is centred on its lamp: 81 + 24 = 105 = 93 +
    // 12, and 123 + 24 = 147 = 131 + 16.
    drawLampSocket(p, 93, 206, 24, true);
    drawLampSocket(p, 131, 199, 32, true);
    p.setPen(QColor(235, 235, 235));
    p.setFont(panelFont(10, true));
    p.drawText(QRect(81, 234, 48, 12), Qt::AlignCenter, QStringLiteral("OPT"));
    p.drawText(QRect(123, 234, 48, 12), Qt::AlignCenter, QStringLiteral("LAN"));
  } else {
    // On the video kind, vents take the place of the two uplink lamps.
    drawVents(p, QRect(30, 160, 110, 80));
  }
  return img;
}

// The background is the body gradient's middle stop. The jack is the 46 × 36 rectangle at (8, 6),
// as in drawFourPort's top row, with a green outline in place of grey.
QImage drawLinkOn() {
  QImage img(62, 51, QImage::Format_RGB32);
  img.fill(QColor(52, 57, 66));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(8, 6, 46, 36);
  p.setPen(QPen(QColor(40, 200, 40), 2));
  p.setBrush(QColor(25, 25, 25));
  p.drawRect(r);
  p.setPen(QColor(200, 170, 60));
  for (int i = 0; i < 8; ++i) {
    // The eight contacts start 7 px in, 4.5 px apart, so the last one is at 7 + 31.5 from the left
    // edge.
    const double x = r.left() + 7 + i * 4.5;
    p.drawLine(QPointF(x, r.top() + 3), QPointF(x, r.top() + 12));
  }
  // The two lit activity lamps of a connected port.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 255, 0));
  p.drawRect(QRectF(r.left() + 3, r.bottom() - 8, 9, 6));
  p.setBrush(QColor(255, 200, 0));
  p.drawRect(QRectF(r.right() - 12, r.bottom() - 8, 9, 6));
  return img;
}

}  // namespace resgen
