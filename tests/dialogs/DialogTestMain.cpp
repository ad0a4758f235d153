// The dialog tests need one QApplication for the whole run; offscreen unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Texts with readings follow the workstation's number format, read from the environment when the
  // application starts; the expected texts have a decimal point, whatever this machine's locale.
  qputenv("LC_ALL", "C.UTF-8");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
