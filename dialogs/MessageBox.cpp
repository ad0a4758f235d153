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
  return QMessageBox::question(parent, kAppTitle, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void showmsgboxW(QWidget* parent, const QString& text) {
  if (hook()) {
    hook()(text, false);
    return;
  }
  QMessageBox::information(parent, kAppTitle, text, QMessageBox::Ok);
}
