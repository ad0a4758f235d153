#include "MessageBox.h"

#include <QMessageBox>

namespace {
tMessageHook& hook() {
  static tMessageHook h;
  return h;
}
}  // namespace

void setMessageHook(tMessageHook h) {
  hook() = std::move(h);
}

bool showmsgbox(QWidget* parent, const QString& text) {
  if (hook()) return hook()(text, true);
  // Every question here guards something that cannot be undone: Enter or Escape means No.
  QMessageBox box(QMessageBox::Question, kAppTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void showmsgboxW(QWidget* parent, const QString& text) {
  if (hook()) {
    hook()(text, false);
    return;
  }
  // Texts may carry a device's name or a database error: shown as they are, never as markup.
  QMessageBox box(QMessageBox::Information, kAppTitle, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
