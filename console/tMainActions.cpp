/*
 * Wires the menus, the PING button and the device-tree popup to handlers that check the user
 * group, run modal dialogs and write audit rows. The handlers act on a current site. fnodes and
 * fmonitor start at the first site and, once a resolver is set, are repointed by setSite whenever
 * the tree's current node changes; fmainNodes stays the first site throughout. Settings are stored
 * through guardedAction before they take effect and are rolled back when storing is abandoned.
 * Results leave through the sitesChanged, confirmed, themeChanged, failed and currentChanged
 * signals. buildMenus must run before the sound handlers and showSoundSetting, which use the
 * actions it creates.
 */
#include "tMainActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QUrl>

#include "AuditChanges.h"
#include "ConsoleIcons.h"
#include "DialogRunner.h"
#include "MessageBox.h"
#include "PingCommand.h"
#include "TFrmAudit.h"
#include "TFrmLog.h"
#include "TFrmSysUser.h"
#include "TfrmAddDEV.h"
#include "TfrmAddSerVer.h"
#include "TfrmAlarmReport.h"
#include "TfrmLogRule.h"
#include "TfrmMaintenance.h"
#include "TfrmPOC.h"
#include "TfrmRemoteSet.h"
#include "TfrmSites.h"
#include "TfrmSysLock.h"
#include "TfrmSysSet.h"
#include "tActionGuard.h"
#include "tActiveAlarmPage.h"
#include "tAlarmControl.h"
#include "tAlarmDesk.h"
#include "tAlarmSound.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tDataFolder.h"
#include "tDeviceNodes.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tMonitor.h"
#include "tNotifier.h"
#include "tSiteLink.h"
#include "tTheme.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {

// allowed shows this text whenever the user's group is not among those accepted.
const QString kRefused = QStringLiteral("Sorry,authority required.");
const QString kHelpPath = QStringLiteral("help/DiD AzE Dazeduv Azazozavod Eroved Users Manual v2 2.doc");

std::string subjectOf(const std::string& name, const std::string& ip) {
  return name + " (" + ip + ")";
}
tusers usersOf(tApp& app) {
  tusers users;
  // Copies users from index 0 upward until Getuser returns null. The snapshot is a copy, so a list
  // taken before a dialog can be compared with one taken after it.
  for (int32_t i = 0; const tuser* u = app.Getuser(i); ++i) users.push_back(*u);
  return users;
}

}  // namespace

tMainActions::tMainActions(tMonitor& monitor, tDeviceTree& tree, tDeviceNodes& nodes, tAlarmDesk& desk,
                           QWidget* window)
    : QObject(window),
      fmonitor(&monitor),
      fapp(monitor.app()),
      ftree(tree),
      fnodes(&nodes),
      fmainNodes(nodes),
      fdesk(desk),
      fwindow(window) {
  // The desk's confirm command comes back here, so the first site's monitor confirms and confirmed
  // is emitted.
  fdesk.setConfirm([this](const QString& comment) { confirmAll(comment); });
  // The popup is built at construction, so right-clicks on the tree work before buildMenus runs.
  buildTreePopup();
}

void tMainActions::setSiteResolver(SiteResolver resolve) {
  fresolve = std::move(resolve);
  // The popup's items and the device actions act on the site of the node selected.
  connect(ftree.selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& node) {
            // A negative site number from the node is read as 0. With no resolver, or when the
            // resolver returns null, the first site's nodes are used.
            tDeviceNodes* nodes = fresolve ? fresolve(std::max(0, tDeviceTreeModel::siteOf(node))) : nullptr;
            setSite(nodes ? *nodes : fmainNodes);
          });
}

void tMainActions::setSite(tDeviceNodes& nodes) {
  // The monitor follows the chosen site, while fapp stays the same for every site.
  fnodes = &nodes;
  fmonitor = &nodes.monitor();
}

bool tMainActions::firstSite() const {
  // Compares addresses: only the first site's own nodes object counts as the first site.
  return fnodes == &fmainNodes;
}

QAction* tMainActions::addMenuAction(QMenu* menu, const QString& text, const char* name, const QString& icon,
                                     void (tMainActions::*slot)()) {
  QAction* a = menu->addAction(text);
  a->setObjectName(QString::fromLatin1(name));
  if (!icon.isEmpty()) a->setIcon(menuIcon(fbase, icon));
  // A null slot lets the caller connect the action itself, as Exit and the sound items do.
  if (slot != nullptr) connect(a, &QAction::triggered, this, slot);
  return a;
}

void tMainActions::buildMenus(QMenuBar* bar, const QDir& base) {
  // Kept for icons and for helpFile, which resolves the manual's path against it.
  fbase = base;
  QMenu* system = bar->addMenu(QStringLiteral("System"));
  addMenuAction(system, QStringLiteral("Lock System"), "LockSystem", "lock", &tMainActions::lockSystem);
  system->addSeparator();
  addMenuAction(system, QStringLiteral("User Management"), "UserManagement", "users",
                &tMainActions::userManagement);
  addMenuAction(system, QStringLiteral("Audit"), "Audit", "log", &tMainActions::openAudit);
  addMenuAction(system, QStringLiteral("Alarm Report"), "AlarmReport", "log", &tMainActions::openAlarmReport);
  system->addSeparator();
  connect(addMenuAction(system, QStringLiteral("Exit"), "Exit", "exit", nullptr), &QAction::triggered,
          fwindow, &QWidget::close);

  QMenu* parameter = bar->addMenu(QStringLiteral("Parameter"));
  addMenuAction(parameter, QStringLiteral("Local Parameter"), "LocalParameter", "settings",
                &tMainActions::localParameter);
  addMenuAction(parameter, QStringLiteral("Sites…"), "Sites", QString(), &tMainActions::editSites);

  QMenu* alarm = bar->addMenu(QStringLiteral("Alarm"));
  addMenuAction(alarm, QStringLiteral("Alarm Confirm"), "AlarmConfirm", "alarm", &tMainActions::alarmConfirm);
  // The On and Off items are separately checkable, not grouped, so showSoundSetting sets both
  // marks each time. Off starts checked until that call reflects the stored setting.
  QMenu* sound = alarm->addMenu(menuIcon(fbase, QStringLiteral("soundon")), QStringLiteral("Alarm Sound"));
  fsoundOn = addMenuAction(sound, QStringLiteral("On"), "AlarmSoundOn", "soundon", nullptr);
  fsoundOff = addMenuAction(sound, QStringLiteral("Off"), "AlarmSoundOff", "soundoff", nullptr);
  fsoundOn->setCheckable(true);
  fsoundOff->setCheckable(true);
  fsoundOff->setChecked(true);
  connect(fsoundOn, &QAction::triggered, this, [this] { alarmSound(true); });
  connect(fsoundOff, &QAction::triggered, this, [this] { alarmSound(false); });
  addMenuAction(alarm, QStringLiteral("Maintenance Windows…"), "MaintenanceWindows", QString(),
                &tMainActions::maintenanceWindows);
  // The desk appends its own items to the Alarm menu.
  fdesk.addMenuItems(alarm);

  QMenu* log = bar->addMenu(QStringLiteral("Log"));
  addMenuAction(log, QStringLiteral("Log"), "Log", "log", &tMainActions::openLog);

  QMenu* view = bar->addMenu(QStringLiteral("View"));
  fdarkTheme = addMenuAction(view, QStringLiteral("Dark Theme"), "DarkTheme", QString(), nullptr);
  fdarkTheme->setCheckable(true);
  // The check mark starts from the theme currently in force.
  fdarkTheme->setChecked(tTheme::dark());
  connect(fdarkTheme, &QAction::triggered, this, &tMainActions::darkTheme);

  QMenu* help = bar->addMenu(QStringLiteral("Help"));
  addMenuAction(help, QStringLiteral("Help File"), "HelpFile", "help", &tMainActions::helpFile);
}

void tMainActions::buildPingButton(QToolBar* bar, const QDir& base) {
  QAction* ping = bar->addAction(menuIcon(base, QStringLiteral("ping")), QStringLiteral("PING"));
  ping->setObjectName(QStringLiteral("btnHelp"));
  connect(ping, &QAction::triggered, this, &tMainActions::ping);
  bar->addSeparator();
}

void tMainActions::buildTreePopup() {
  fpopup = new QMenu(fwindow);
  fpopup->setObjectName(QStringLiteral("Pop_AddServer"));
  // Like addMenuAction, but with no icon and a slot that is always given.
  auto add = [this](const QString& text, const char* name, void (tMainActions::*slot)()) {
    QAction* a = fpopup->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  fadd = add(QStringLiteral("ADD"), "N_AddServer", &tMainActions::addDevice);
  fdelete = add(QStringLiteral("Delete"), "N_DeleteIP", &tMainActions::deleteDevice);
  fmodify = add(QStringLiteral("Modify"), "N_ModifyAlias", &tMainActions::modifyNode);
  fpopup->addSeparator();
  fnetwork = add(QStringLiteral("Device Network Information"), "SetNetParam", &tMainActions::deviceNetwork);
  // Hidden until preparePopup finds a device node current.
  fnetwork->setVisible(false);
  fpoc = add(QStringLiteral("PoC Management"), "POCManagement1", &tMainActions::pocManagement);
  frule = add(QStringLiteral("Power Alarm Trigger Rule"), "Loggenerationconditions1",
              &tMainActions::powerAlarmRule);

  ftree.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&ftree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The popup is prepared just before it opens, so its items match the node that is current at
    // that moment.
    preparePopup();
    fpopup->exec(ftree.viewport()->mapToGlobal(pos));
  });
}

void tMainActions::preparePopup() {
  // No node at all is treated like the server node.
  const bool device = ftree.isDeviceNode(ftree.currentIndex());
  if (!device) fadd->setEnabled(true);
  // Delete and the three device items depend on a device node being current; Modify works on any
  // node.
  fdelete->setEnabled(device);
  fmodify->setEnabled(true);
  fnetwork->setVisible(device);
  fpoc->setVisible(device);
  frule->setVisible(device);
}

void tMainActions::showSoundSetting() {
  // Both marks are taken from the in-memory setting, so they agree with each other and with
  // sysrun.
  const bool sound = fapp.sysrun().balarmsound;
  fsoundOn->setChecked(sound);
  fsoundOff->setChecked(!sound);
}

void tMainActions::audit(const char* action, const std::string& object, const std::string& details) {
  // These rows carry no site key, unlike auditSite.
  fapp.audit().write(fapp.userName(), action, object, details);
}

void tMainActions::auditSite(const char* action, const std::string& object, const std::string& details) {
  // A row about a chassis names the chassis's site (none for the first site, as rows always were).
  fapp.audit().write(fmonitor->site().siteKey(), fapp.userName(), action, object, details);
}

bool tMainActions::allowed(std::initializer_list<tUserGroup> groups) {
  // On refusal the box is shown here, so callers just return.
  if (inGroups(fapp.userGroup(), groups)) return true;
  showmsgboxW(fwindow, kRefused);
  return false;
}

// ---------------------------------------------------------------- menus

void tMainActions::lockSystem() {
  // Unlock is written only after the modal run of the lock dialog returns.
  audit("Lock", fapp.userName());
  TfrmSysLock dlg(fapp, fwindow);
  runModal(dlg);
  audit("Unlock", fapp.userName());
}

void tMainActions::userManagement() {
  if (!allowed({tUserGroup::Administrator})) return;
  // Taken before the dialog so that each change the comparison reports afterwards becomes its own
  // audit row.
  const tusers before = usersOf(fapp);
  TFrmSysUser dlg(fapp, fwindow);
  runModal(dlg);
  for (const tAuditChange& c : userChanges(before, usersOf(fapp))) audit(c.action, c.object, c.details);
}

void tMainActions::localParameter() {
  if (!allowed({tUserGroup::Administrator})) return;
  const tsysrun before = fapp.sysrun();
  TfrmSysSet dlg(fapp, fwindow);
  runModal(dlg);
  // An empty result means nothing differed, and then no row is written.
  const std::string changes = localParamChanges(before, fapp.sysrun());
  if (!changes.empty()) audit("Local parameters", "SysTb", changes);
}

void tMainActions::editSites() {
  if (!allowed({tUserGroup::Administrator})) return;
  // The dialog stores and audits the list itself; whoever runs the sites reads it again.
  TfrmSites dlg(fapp, fwindow);
  // sitesChanged goes out only when the dialog is accepted.
  if (runModal(dlg) != QDialog::Accepted) return;
  emit sitesChanged();
}

void tMainActions::alarmConfirm() {
  if (!allowed({tUserGroup::Administrator, tUserGroup::Operator})) return;
  // An empty comment is passed for confirmations from the menu.
  fdesk.confirmAll(QString());  // every site
}

void tMainActions::confirmAll(const QString& comment) {
  fmainNodes.monitor().confirmAll(comment);  // the desk confirms the further sites
  emit confirmed();
}

void tMainActions::openAudit() {
  if (!allowed({tUserGroup::Administrator})) return;
  // The audit dialog gets the audit store and the site list read from the site configuration.
  TFrmAudit dlg(fapp.audit(), fapp.siteConfig().read().sites, fwindow);
  runModal(dlg);
}

void tMainActions::openAlarmReport() {
  // Reading figures changes nothing: whoever may read the event log may read them.
  if (!allowed({tUserGroup::Administrator, tUserGroup::Operator})) return;
  TfrmAlarmReport dlg(fapp, fwindow);
  runModal(dlg);
}

void tMainActions::alarmSound(bool on) {
  if (!allowed({tUserGroup::Administrator, tUserGroup::Operator})) {
    showSoundSetting();  // the check marks stay as they were
    return;
  }
  // Example: the sound is off and On is chosen, so before is false and the setting becomes true.
  // If writing sys.ini is abandoned, both the setting and on go back to false, the marks are reset
  // and the desk is not told. If the write succeeds, on differs from before and the desk follows.
  const bool before = fapp.sysrun().balarmsound;
  fapp.sysrun().balarmsound = on;
  if (!guardedAction(fwindow, [this] { fapp.writeini(); })) {
    // Abandoned: the setting stays as sys.ini has it.
    fapp.sysrun().balarmsound = before;
    on = before;
  }
  showSoundSetting();
  // Turning off stops any sound that is playing, even when the setting was already off.
  if (!on) fapp.sound().stop();
  if (on != before) fdesk.soundSettingChanged(on);  // every site follows the one setting
}

void tMainActions::maintenanceWindows() {
  if (!allowed({tUserGroup::Administrator, tUserGroup::Operator})) return;
  // The dialog stores, audits and applies each change itself; the alarm views follow the alarms.
  TfrmMaintenance dlg(fmonitor->maintenance(), fmonitor->alarms().alarms(), fmonitor->devices(),
                      ftree.currentHandle(), ftree.nodes()->filter(), fwindow);
  runModal(dlg);
}

void tMainActions::darkTheme(bool on) {
  // A look, not a command: open to every group. Kept in sys.ini first, so that what is shown is
  // what the next start shows; when it cannot be stored the look stays as it was.
  if (!guardedAction(fwindow, [&] { tTheme::store(fapp.workdir() / "sys.ini", on); })) {
    fdarkTheme->setChecked(tTheme::dark());
    return;
  }
  // Applied only after storing succeeded, then the mark is set to match.
  tTheme::apply(on);
  fdarkTheme->setChecked(on);
  emit themeChanged();
}

void tMainActions::openLog() {
  if (!allowed({tUserGroup::Administrator, tUserGroup::Operator})) return;
  TFrmLog dlg(fapp, fwindow);
  runModal(dlg);
}

void tMainActions::helpFile() {
  // This relies on fbase set by buildMenus, the only place this handler is connected.
  const QString path = fbase.filePath(kHelpPath);
  if (QFileInfo::exists(path)) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return;
  }
  // Otherwise the manual that comes with the program.
  const auto manual =
      tDataFolder::shippedManual(fapp.resdir(), QCoreApplication::applicationDirPath().toStdString());
  if (!manual.empty()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(manual.string())));
    return;
  }
  // The message names the path relative to the base folder.
  showmsgboxW(fwindow, QStringLiteral("Sorry,Help File Not Found!\r\n") + kHelpPath);
}

// ---------------------------------------------------------------- tree popup

void tMainActions::addDevice() {
  TfrmAddDEV dlg(*fmonitor, fwindow);
  dlg.setbox(0);
  if (runModal(dlg) != QDialog::Accepted) return;
  // The node appears when the server confirms the new device, which then becomes the current one.
  const std::string address = dlg.addrEdit()->text().trimmed().toStdString();
  fmonitor->expectDevice(address);
  auditSite("Device added", subjectOf(dlg.nameEdit()->text().trimmed().toStdString(), address));
}

void tMainActions::deleteDevice() {
  const uint64_t handle = ftree.currentHandle();
  // A handle of 0 leaves nothing to delete.
  if (handle == 0) return;
  if (!showmsgbox(fwindow,
                  QStringLiteral("You are trying to delete the device. Are you sure you want to proceed?")))
    return;
  // Read before removal so the audit row can still name the device afterwards.
  const auto device = fmonitor->view(handle);
  if (!device) return;
  // On failure, the text goes out through failed and no audit row is written.
  if (const auto failure = fmonitor->removeDevice(handle)) {
    emit failed(*failure);
    return;
  }
  auditSite("Device deleted", subjectOf(device->name.toStdString(), device->address.toStdString()));
}

void tMainActions::modifyServer() {
  TfrmAddSerVer dlg(fapp, fwindow);
  const QString before = ftree.nodes()->serverAddress();
  dlg.setServerAddr(before);
  if (runModal(dlg) != QDialog::Accepted) return;
  // The audit row records old and new addresses before the new one is set. The link's I/O is then
  // stopped.
  auditSite("Server address", "Server", (before + QStringLiteral(" -> ") + dlg.serverAddr()).toStdString());
  fnodes->setServerAddress(dlg.serverAddr());
  fmonitor->registry().link().iostop();
}

void tMainActions::modifyNode() {
  const QModelIndex node = ftree.currentIndex();
  if (!node.isValid()) return;
  if (!ftree.isDeviceNode(node)) {
    // A further site's server is kept with the other sites, by administrators.
    if (firstSite())
      modifyServer();
    else
      editSites();
    return;
  }
  const uint64_t handle = ftree.currentHandle();
  std::string before;
  // Captures the name and address before editing. If withDevice finds no device, nothing happens.
  if (!fmonitor->withDevice(handle, [&](tobjBox& b) { before = subjectOf(b.boxRD().fname, b.boxRD().ip); }))
    return;
  TfrmAddDEV dlg(*fmonitor, fwindow);
  dlg.setbox(handle);
  if (runModal(dlg) != QDialog::Accepted) return;
  // Re-read after the dialog. If the device is gone, no audit row is written and the tree is left
  // as it is.
  const auto after = fmonitor->view(handle);
  if (!after) return;
  auditSite("Device modified", before,
            "-> " + subjectOf(after->name.toStdString(), after->address.toStdString()));
  // The monitor is told first, then the tree node is relabelled with the site, then currentChanged
  // is emitted.
  fmonitor->deviceEdited(handle);
  ftree.nodes()->setDevice(handle, after->name, after->address,
                           fnodes->site());  // the filter applied to it again
  emit currentChanged();
}

void tMainActions::deviceNetwork() {
  // This runs only for a device node, whatever path triggered it.
  if (!ftree.isDeviceNode(ftree.currentIndex())) return;
  const uint64_t handle = ftree.currentHandle();
  if (!fmonitor->view(handle)) return;
  TfrmRemoteSet dlg(*fmonitor, fwindow);
  dlg.setfbox(handle);
  runModal(dlg);
  // Once the dialog's run ends, the notifier's Dialog receiver is reset to null; dlg is destroyed
  // when the method returns.
  fmonitor->site().notifier().setReceiver(tReceiver::Dialog, nullptr);
}

void tMainActions::pocManagement() {
  TfrmPOC dlg(*fmonitor, fwindow);
  runModal(dlg);
  fmonitor->site().notifier().setReceiver(tReceiver::Dialog, nullptr);
}

void tMainActions::powerAlarmRule() {
  TfrmLogRule dlg(*fmonitor, fwindow);
  runModal(dlg);
  fmonitor->site().notifier().setReceiver(tReceiver::Dialog, nullptr);
  // A deleted rule takes its alarm states along.
  fmonitor->ruleChanged(fmonitor->current());
}

void tMainActions::ping() {
  if (!ftree.isDeviceNode(ftree.currentIndex())) return;
  const auto device = fmonitor->view(ftree.currentHandle());
  if (!device) return;
  // Only a missing terminal gets a message; other ping results are silent here.
  if (startPing(device->address) == tPingResult::NoTerminal)
    showmsgboxW(fwindow, noTerminalMessage(device->address));
}
