#pragma once
// The orange band across the top of the main window: the tool bar (PING), the clock and the
// system's title.
#include <QWidget>

class QLCDNumber;
class QToolBar;

class tToolBand : public QWidget {
  Q_OBJECT
 public:
  explicit tToolBand(QWidget* parent = nullptr);

  QToolBar* bar() const { return fbar; }

 private:
  void buildClock();
  void buildTitle();

  QToolBar* fbar;
  QLCDNumber* fclock = nullptr;
};
