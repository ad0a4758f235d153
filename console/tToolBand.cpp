/*
 * Builds the orange band across the top of the main window: the tool bar at the left, then an LCD
 * clock that a one-second timer keeps current, then the title, which takes all remaining width.
 * The constructor creates the horizontal row before calling buildClock and buildTitle, and both
 * append to layout(), so the widgets appear in the order those calls run.
 */
#include "tToolBand.h"

#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QToolBar>

namespace {

const QColor kOrange(252, 142, 0);

QString clockText() {
  return QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

}  // namespace

tToolBand::tToolBand(QWidget* parent) : QWidget(parent), fbar(new QToolBar(this)) {
  setObjectName(QStringLiteral("ToolBand"));
  // Without auto-fill the orange Window colour set below would not be painted behind the tool bar.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kOrange);
  setPalette(pal);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  fbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  row->addWidget(fbar);
  buildClock();
  buildTitle();
}

void tToolBand::buildClock() {
  // Eight positions, the length of the "hh:mm:ss" text.
  fclock = new QLCDNumber(8, this);
  fclock->setObjectName(QStringLiteral("Clock"));
  fclock->setSegmentStyle(QLCDNumber::Filled);
  fclock->setFrameShape(QFrame::NoFrame);
  fclock->setFixedSize(130, 32);
  QPalette lcd = fclock->palette();
  lcd.setColor(QPalette::WindowText, QColor(0, 255, 0));
  lcd.setColor(QPalette::Light, QColor(0, 255, 0));
  lcd.setColor(QPalette::Window, Qt::black);
  // Auto-fill is needed for the black Window colour to be painted behind the green segments.
  fclock->setAutoFillBackground(true);
  fclock->setPalette(lcd);
  // layout() is the row made in the constructor, so the clock lands right of the tool bar.
  layout()->addWidget(fclock);
  auto* tick = new QTimer(this);
  connect(tick, &QTimer::timeout, this, [this] { fclock->display(clockText()); });
  tick->start(1000);
  // Shows the time at once rather than a blank display until the first tick.
  fclock->display(clockText());
}

void tToolBand::buildTitle() {
  auto* title = new QLabel(QStringLiteral("        Power over Cable Network Management System"), this);
  title->setObjectName(QStringLiteral("Title"));
  QFont tf(QStringLiteral("Calibri"));
  tf.setPixelSize(29);
  tf.setBold(true);
  title->setFont(tf);
  title->setAlignment(Qt::AlignCenter);
  title->setFrameStyle(QFrame::Panel | QFrame::Raised);
  QPalette tp = title->palette();
  tp.setColor(QPalette::Window, kOrange);
  tp.setColor(QPalette::WindowText, Qt::white);
  title->setAutoFillBackground(true);
  title->setPalette(tp);
  // The cast reaches QBoxLayout's stretch argument; stretch 1 gives the title all width the tool
  // bar and clock leave.
  static_cast<QHBoxLayout*>(layout())->addWidget(title, 1);
}
