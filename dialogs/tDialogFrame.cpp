#include "tDialogFrame.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

namespace {
const QColor kFrameOrange(252, 142, 0);
constexpr int kCornerEllipse = 20;

// The body is white on the usual light look; on a dark application palette (the console's night
// look) it takes the palette's own window colour, so that the labels' light text stays readable.
QPalette bodyPalette() {
  const QColor window = QApplication::palette().color(QPalette::Window);
  QPalette pal;  // only the window colour is set: every other role follows the dialog's
  pal.setColor(QPalette::Window, window.lightness() < 128 ? window : QColor(Qt::white));
  return pal;
}
}  // namespace

tDialogFrame::tDialogFrame(QWidget* parent, const QString& caption, QSize clientSize) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowTitle(caption.trimmed());
  setFixedSize(clientSize);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kFrameOrange);
  setPalette(pal);

  fstrip = new QWidget(this);
  fstrip->setObjectName("captionStrip");
  fstrip->setFixedHeight(kStripHeight);
  fstrip->setAutoFillBackground(true);
  fstrip->setPalette(pal);
  fstrip->setCursor(Qt::SizeAllCursor);
  fcaption = new QLabel(caption, fstrip);
  fcaption->setObjectName("caption");
  fcaption->setTextFormat(Qt::PlainText);
  fcaption->setStyleSheet("color: white;");
  // Names come from the server: plain text only, so markup in a name is shown, never rendered.
  fdevice = new QLabel(fstrip);
  fdevice->setObjectName("captionDevice");
  fdevice->setTextFormat(Qt::PlainText);
  fdevice->setStyleSheet("color: white;");
  fdevice->hide();
  fclose = new QLabel("X", fstrip);
  fclose->setObjectName("closeX");
  fclose->setStyleSheet("color: white; font-weight: bold;");
  fclose->setCursor(Qt::PointingHandCursor);
  // Caption and "X" keep their own widths; the space between them goes to the device name when
  // there is one and to the stretch otherwise, so the "X" stays at the right end either way (left
  // to share the slack, the labels would each grow and the "X" would be drawn mid-strip).
  fcaption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  fclose->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* stripLayout = new QHBoxLayout(fstrip);
  stripLayout->setContentsMargins(4, 0, 10, 0);
  stripLayout->addWidget(fcaption);
  stripLayout->addSpacing(12);
  stripLayout->addWidget(fdevice, 1);
  stripLayout->addStretch(0);
  stripLayout->addWidget(fclose);
  fstrip->installEventFilter(this);
  fcaption->installEventFilter(this);
  fdevice->installEventFilter(this);
  fclose->installEventFilter(this);

  fbody = new QWidget(this);
  fbody->setObjectName("body");
  fbody->setAutoFillBackground(true);
  fbody->setPalette(bodyPalette());

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(fstrip);
  auto* inset = new QVBoxLayout;
  // A thin orange rim stays visible around the white body, bottom corners included.
  inset->setContentsMargins(3, 0, 3, 6);
  inset->addWidget(fbody);
  outer->addLayout(inset, 1);
  applyRoundedMask();
}

void tDialogFrame::setCaption(const QString& caption) {
  fcaption->setText(caption);
  setWindowTitle(caption.trimmed());
}

void tDialogFrame::setDeviceCaption(const std::string& name, const std::string& ip) {
  fdevice->setText(QStringLiteral("%1 (%2)").arg(QString::fromStdString(name), QString::fromStdString(ip)));
  fdevice->setVisible(true);
}

void tDialogFrame::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  applyRoundedMask();
}

void tDialogFrame::applyRoundedMask() {
  // Platforms without window shapes (the offscreen one of the tests) keep the square outline.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kCornerEllipse / 2.0, kCornerEllipse / 2.0);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool tDialogFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fclose && event->type() == QEvent::MouseButtonRelease) {
    fdrag = QPoint(-1, -1);
    if (fcloseOnX) reject();
    return true;
  }
  if ((watched == fstrip || watched == fcaption || watched == fdevice) && stripMouse(event)) return true;
  return QDialog::eventFilter(watched, event);
}

// Any button on the strip starts a drag; the window follows the pointer by the
// distance moved until the button goes up.
bool tDialogFrame::stripMouse(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      fdrag = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      return true;
    }
    case QEvent::MouseMove: {
      if (fdrag.x() < 0) return false;
      const QPoint now = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      if (now != fdrag) {
        move(pos() + (now - fdrag));
        fdrag = now;
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      fdrag = QPoint(-1, -1);
      return true;
    default:
      return false;
  }
}

QPushButton* tDialogFrame::makeSaveButton() {
  auto* save = new QPushButton("Save", fbody);
  save->setAutoDefault(false);
  save->setDefault(true);
  return save;
}

QHBoxLayout* tDialogFrame::makeButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* cancel = new QPushButton("Cancel", fbody);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (auto* b : buttons) {
    // A focused auto-default button would take Enter from the default one.
    if (!b->isDefault()) b->setAutoDefault(false);
    row->addWidget(b);
  }
  row->addWidget(cancel);
  return row;
}

void tDialogFrame::addHeading(QVBoxLayout* layout, const QString& text) {
  auto* heading = new QLabel(text, fbody);
  heading->setStyleSheet("font-weight: bold;");
  auto* rule = new QFrame(fbody);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  layout->addWidget(heading);
  layout->addWidget(rule);
}
