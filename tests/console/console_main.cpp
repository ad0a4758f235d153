// GoogleTest main with a QApplication, for tests that build widgets.
#include <gtest/gtest.h>

#include <QApplication>

#include "tPassword.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  // Texts with readings follow the workstation's number format, read from the environment when the
  // application starts; the expected texts have a decimal point, whatever this machine's locale.
  qputenv("LC_ALL", "C.UTF-8");
  QApplication app(argc, argv);
  setPasswordCostForTesting(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
