// Takes the manual's screenshots from the real console: the main window against
// the simulator (healthy, with an alarm, the PoC page), the login window and each
// dialog, saved as PNG into the folder given. Run it under an X server (or
// QT_QPA_PLATFORM=offscreen); it is a maintenance tool, not part of the build.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "TFrmLog.h"
#include "TFrmSysUser.h"
#include "TfrmAddDEV.h"
#include "TfrmAddSerVer.h"
#include "TfrmLogRule.h"
#include "TfrmLogin.h"
#include "TfrmMain.h"
#include "TfrmPOC.h"
#include "TfrmRemoteSet.h"
#include "TfrmSysLock.h"
#include "TfrmSysSet.h"
#include "tApp.h"
#include "tDeviceTree.h"
#include "tSimServer.h"
#include "tobjBoxMen.h"

namespace {

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool save(QWidget& w, const QDir& out, const char* name) {
  const QString file = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  const bool ok = w.grab().save(file);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

template <typename Dialog>
bool shootDialog(tApp& app, QWidget* parent, const QDir& out, const char* name,
                 const std::function<void(Dialog&)>& prepare = {}) {
  auto dlg = std::make_unique<Dialog>(app, parent);
  if (prepare) prepare(*dlg);
  dlg->show();
  pump(600);
  const bool ok = save(*dlg, out, name);
  dlg->close();
  pump(100);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvelion-helpshots OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  out.mkpath(QStringLiteral("."));
  QFont font(QStringLiteral("Calibri"));
  font.setPointSize(9);
  QApplication::setFont(font);

  tSimOptions opt;
  opt.port = 0;
  opt.devices = 8;
  opt.cardEvery = 0;
  tSimServer sim(opt);
  const uint16_t port = sim.start();
  QTemporaryDir data;
  tApp app(data.path().toStdString(), QCoreApplication::applicationDirPath().toStdString());
  app.setLocalParams(port, 3, 10000, 1);
  bool ok = true;
  {
    TfrmLogin login(app);
    login.show();
    pump(500);
    ok &= save(login, out, "login");
  }
  if (!app.checkuser("admin", "tulpe")) return 1;

  auto main = std::make_unique<TfrmMain>(app);
  main->resize(1366, 860);
  main->show();
  if (!waitFor([&] { return main->tree()->model()->rowCount(main->serverNode()) == 8; }, 20000)) return 1;
  pump(4000);  // every chassis reports and the first is shown
  ok &= save(*main, out, "main-window");

  tSimEvent trip;
  trip.kind = tSimEventKind::Trip;
  trip.id = 1;
  trip.port = 2;
  sim.inject(trip);
  tSimEvent lose;
  lose.kind = tSimEventKind::LoseLink;
  lose.id = 4;
  lose.port = 3;
  sim.inject(lose);
  pump(3000);
  ok &= save(*main, out, "main-alarm");

  main->pages()->setCurrentIndex(1);
  pump(4500);  // the PoC page asks for readings every two seconds
  ok &= save(*main, out, "main-poc");
  main->pages()->setCurrentIndex(0);
  pump(300);

  QWidget* parent = main.get();
  tobjBox* cur = app.registry() ? app.registry()->curbox() : nullptr;
  ok &= shootDialog<TfrmSysLock>(app, parent, out, "lock");
  ok &= shootDialog<TFrmSysUser>(app, parent, out, "users");
  ok &= shootDialog<TFrmLog>(app, parent, out, "event-log");
  ok &= shootDialog<TfrmSysSet>(app, parent, out, "local-parameter");
  ok &= shootDialog<TfrmAddSerVer>(app, parent, out, "server-address");
  ok &= shootDialog<TfrmAddDEV>(app, parent, out, "add-device", [](TfrmAddDEV& d) { d.setbox(nullptr); });
  ok &= shootDialog<TfrmAddDEV>(app, parent, out, "edit-device", [cur](TfrmAddDEV& d) { d.setbox(cur); });
  ok &= shootDialog<TfrmRemoteSet>(app, parent, out, "network-settings",
                                   [cur](TfrmRemoteSet& d) { d.setfbox(cur); });
  ok &= shootDialog<TfrmPOC>(app, parent, out, "poc-ports");
  ok &= shootDialog<TfrmLogRule>(app, parent, out, "alarm-rule");
  main->close();
  main.reset();
  sim.stop();
  return ok ? 0 : 1;
}
