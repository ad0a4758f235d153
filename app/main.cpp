// Start-up of the console: the program's own options, one copy per user, the
// application object in its data folder, then either the login and the main
// window until it closes, or (--headless) the monitoring alone until SIGTERM/SIGINT.
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FreeMemory.h"
#include "MessageBox.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"
#include "tAlarmControl.h"
#include "tApp.h"
#include "tCommandLine.h"
#include "tConsoleSites.h"
#include "tDataFolder.h"
#include "tEventListModel.h"
#include "tMonitor.h"
#include "tMonitoringFeeds.h"
#include "tSignalQuit.h"
#include "tSingleInstance.h"
#include "tSiteConfig.h"
#include "tSiteMonitors.h"
#include "tSqlite.h"

namespace {

std::filesystem::path programFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

int runConsole(int argc, char** argv, const tDataFolder& folder) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(kAppTitle);
  QApplication::setApplicationDisplayName(kAppTitle);
  QFont font(QStringLiteral("Calibri"));
  font.setPointSize(9);
  QApplication::setFont(font);

  std::unique_ptr<tApp> app;
  try {
    app = std::make_unique<tApp>(folder.data, folder.resources);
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
    // Before the window shows (which starts the workers), so that every row reaches the feeds.
    tMonitoringFeeds feeds(*app);
    feeds.watchSite(main.monitor());
    // The further sites start as the window shows; each one joins the feeds.
    QObject::connect(&main.sites(), &tConsoleSites::siteStarted,
                     [&feeds](tMonitor* site) { feeds.watchSite(*site); });
    feeds.setProblemSink([&main](const std::string& text) {
      main.events()->appendNotice(QStringLiteral("Monitoring"), QString::fromStdString(text));
    });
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

int runHeadless(int argc, char** argv, const tDataFolder& folder) {
  QCoreApplication qapp(argc, argv);
  QCoreApplication::setApplicationName(kAppTitle);
  std::unique_ptr<tApp> app;
  try {
    app = std::make_unique<tApp>(folder.data, folder.resources);
  } catch (const tDbError& e) {
    std::cerr << "tarvelion: " << e.what() << '\n';
    return 1;
  }
  {
    // The same monitoring as the window's, its rows under the user "service" and its feeds alone.
    app->setServiceUser("service");
    tMonitoringFeeds feeds(*app);
    tMonitor monitor(*app);
    monitor.alarms().setAudible(false);
    feeds.watchAlarms(monitor.alarms());
    QObject::connect(&monitor, &tMonitor::logFailed, [](const QString& text) {
      // Nobody is there to read a message box; the service keeps recording what it can.
      std::cerr << "tarvelion: event rows not logged: " << text.toStdString() << '\n';
    });
    // Every further site of sys.ini, each with its own link and the same handling.
    tSiteMonitors sites(*app, [&feeds](tMonitor& site) {
      site.alarms().setAudible(false);
      feeds.watchSite(site);
      QObject::connect(&site, &tMonitor::logFailed, [key = site.site().siteLabel()](const QString& text) {
        std::cerr << "tarvelion: site " << key << ": event rows not logged: " << text.toStdString() << '\n';
      });
    });
    const tSignalQuit quit([](int) { QCoreApplication::quit(); });
    try {
      monitor.start();
    } catch (const std::exception& e) {
      std::cerr << "tarvelion: " << e.what() << '\n';
    }
    const tSiteRead read = app->siteConfig().read();
    for (const std::string& problem : read.problems) std::cerr << "tarvelion: " << problem << '\n';
    for (const std::string& problem : sites.apply(read.sites)) std::cerr << "tarvelion: " << problem << '\n';
    // Said once the start is logged and a stop signal is handled, so whoever watches the output
    // knows a signal from here on ends the service cleanly.
    std::cerr << "tarvelion: running headless, data folder " << folder.data.string() << std::endl;
    QCoreApplication::exec();
  }
  // Workers stopped and waited for, the database closed: every row is on disk.
  app.reset();
  std::cerr << "tarvelion: stopped\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  keepHeapLean();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const tCommandLine cmd = tCommandLine::parse(args);
  switch (cmd.mode) {
    case tRunMode::Help:
      std::cout << tCommandLine::usage("tarvelion");
      return 0;
    case tRunMode::Version:
      std::cout << tCommandLine::version();
      return 0;
    case tRunMode::Error:
      std::cerr << "tarvelion: " << cmd.error << "\nTry 'tarvelion --help'.\n";
      return 2;
    default:
      break;
  }
  const bool headless = cmd.mode == tRunMode::Headless;
  // The database, its journal files and sys.ini hold hashes and settings: only this user reads them.
  ::umask(077);

  // One copy per user, whichever way it was started. A second console ends at
  // once, without a window or a message; a second service says why. A lock file
  // that cannot be used is an error either way.
  const tSingleInstance guard("QELSYSSoftx");
  if (guard.state() == tSingleInstance::tState::Running) {
    if (!headless) return 0;
    std::cerr << "tarvelion: another copy is already running for this user\n";
    return 1;
  }
  if (!guard.acquired()) {
    std::cerr << "tarvelion: " << guard.error() << '\n';
    if (!headless) {
      QApplication qapp(argc, argv);
      showmsgboxW(nullptr, QString::fromLocal8Bit(guard.error()));
    }
    return 1;
  }

  // --per-user-data (the menu entry's way) makes the same choice as TARVELION_PER_USER_DATA=1.
  const tDataFolder::Env processEnv = tDataFolder::processEnv();
  const tDataFolder::Env env = [&](const char* name) -> std::optional<std::string> {
    if (cmd.perUserData && std::string_view(name) == "TARVELION_PER_USER_DATA") return "1";
    return processEnv(name);
  };
  const tDataFolder folder = tDataFolder::choose(env, std::filesystem::current_path(), programFolder());
  if (!folder.warning.empty()) std::cerr << "tarvelion: " << folder.warning << '\n';
  try {
    folder.prepare();
  } catch (const std::exception& e) {
    std::cerr << "tarvelion: " << e.what() << '\n';
    return 1;
  }
  return headless ? runHeadless(argc, argv, folder) : runConsole(argc, argv, folder);
}
