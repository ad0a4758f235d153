// Start-up of the console: one copy per user, the application object in the
// working directory, the login, then the main window until it closes.
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <iostream>
#include <memory>

#include "MessageBox.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"
#include "tApp.h"
#include "tSingleInstance.h"
#include "tSqlite.h"

int main(int argc, char** argv) {
  // The database, its journal files and sys.ini hold hashes and settings: only this user reads them.
  ::umask(077);
  // A second copy ends at once, without a window or a message; a lock file that cannot be used is an error.
  const tSingleInstance guard("QELSYSSoftx");
  if (guard.state() == tSingleInstance::tState::Running) return 0;

  QApplication qapp(argc, argv);
  QApplication::setApplicationName(kAppTitle);
  QApplication::setApplicationDisplayName(kAppTitle);
  QFont font(QStringLiteral("Calibri"));
  font.setPointSize(9);
  QApplication::setFont(font);
  if (!guard.acquired()) {
    std::cerr << guard.error() << '\n';
    showmsgboxW(nullptr, QString::fromLocal8Bit(guard.error()));
    return 1;
  }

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
