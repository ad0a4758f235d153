#pragma once
// Greys and hatches a widget whose values are not live any more (the server
// link is down, or the device is lost) and says why, so that an old green lamp
// or reading is never taken for a live one. It covers its parent, follows its
// size and lets every mouse event through.
#include <QString>
#include <QWidget>

class tStaleOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit tStaleOverlay(QWidget* covered);

  // Empty: the values are live and nothing is drawn.
  void setReason(const QString& reason);
  const QString& reason() const { return freason; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString freason;
};
