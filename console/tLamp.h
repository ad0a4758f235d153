#pragma once
// An indicator lamp: lime green when on, red when off; round or square.
#include <QWidget>

class tLamp : public QWidget {
  Q_OBJECT
 public:
  enum class Shape { Round, Square };
  tLamp(int number, int size, Shape shape, QWidget* parent);

  int number() const { return fnumber; }  // the AbLED number it stands for
  bool isOn() const { return fon; }
  void setOn(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int fnumber;
  Shape fshape;
  bool fon = false;
};
