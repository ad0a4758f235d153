/*
 * Runs the action; a std::exception it throws is shown in a message box and reported as false.
 */
#include "tActionGuard.h"

#include <QString>
#include <exception>

#include "MessageBox.h"

bool guardedAction(QWidget* parent, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    showmsgboxW(parent, QString::fromUtf8(e.what()));
    return false;
  }
}
