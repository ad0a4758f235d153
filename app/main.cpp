// Start-up of the console: one copy per user, the application object in the
// working directory, the login, then the main window until it closes.
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <memory>

#include "MessageBox.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"
#include "tApp.h"
#include "tSingleInstance.h"
#include "tSqlite.h"

int main(int argc, char** argv) {
  // A second copy ends at once, without a window or a message.
  const tSingleInstance guard("QELSYSSoftx");
  if (!guard.acquired()) return 0;

  QApplication qapp(argc, argv);
  QApplication::setApplicationName(kAppTitle);
  QApplication::setApplicationDisplayName(kAppTitle);
  QFont font(QStringLiteral("Calibri"));
  font.setPointSize(9);
  QApplication::setFont(font);

  std::unique_ptr<tApp> app;
  try {
    app = std::make_unique<tApp>(".");
  } catch (const tDbError& e) {
    showmsgboxW(nullptr, QString::fromLocal8Bit(e.what()));
    return 1;
  }

  {
    TfrmLogin login(*app);
    if (login.exec() != QDialog::Accepted) return 0;
  }

  int rc = 0;
  {
    TfrmMain main(*app);
    // Without a window manager "maximised" means nothing; start at the screen's size anyway.
    main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    main.showMaximized();
    rc = QApplication::exec();
  }
  // Closing the window ends the program: the application object stops the
  // workers, closes the database and silences the alarm.
  app.reset();
  return rc;
}
