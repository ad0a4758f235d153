#pragma once
// Shows the text of a failed database or file operation in an OK box, one box at
// a time: while one is open (its modal loop goes on handling notifications),
// further failures are not stacked on top of it; the operator has seen the cause.
#include <QString>

class QWidget;

class tFailureNotice {
 public:
  explicit tFailureNotice(QWidget* parent) : fparent(parent) {}
  void show(const QString& text);
  int suppressed() const { return fsuppressed; }

 private:
  QWidget* fparent;
  bool fopen = false;
  int fsuppressed = 0;
};
