/*
 * A function-local static holds the hook; runModal calls it when one is set, otherwise exec().
 */
#include "DialogRunner.h"

#include <QDialog>

namespace {
tDialogHook& hookSlot() {
  static tDialogHook hook;
  return hook;
}
}  // namespace

void setDialogHook(tDialogHook hook) {
  hookSlot() = std::move(hook);
}

int runModal(QDialog& dialog) {
  if (hookSlot()) return hookSlot()(dialog);
  return dialog.exec();
}
