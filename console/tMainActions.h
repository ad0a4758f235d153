#pragma once
// What the operator can do from the main window's menus, the tree's popup and
// the PING button: each action checks the user's rights, opens its dialog and
// writes the audit row. Devices are added, edited and removed through the
// monitor; the window is told when the pages must show the current device again.
#include <QDir>
#include <QObject>
#include <functional>
#include <initializer_list>
#include <string>

#include "UserGroups.h"

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;
class tAlarmDesk;
class tApp;
class tDeviceNodes;
class tDeviceTree;
class tMonitor;

class tMainActions : public QObject {
  Q_OBJECT
 public:
  // `window` parents the dialogs and message boxes. `nodes` are the first site's.
  tMainActions(tMonitor& monitor, tDeviceTree& tree, tDeviceNodes& nodes, tAlarmDesk& desk, QWidget* window);

  // The site whose node is selected: the tree popup's items act on it (its monitor and nodes).
  void setSite(tDeviceNodes& nodes);
  // The nodes of the tree's site `site`, or none when it is gone; the actions follow the selection.
  using SiteResolver = std::function<tDeviceNodes*(int site)>;
  void setSiteResolver(SiteResolver resolve);

  void buildMenus(QMenuBar* bar, const QDir& base);
  void buildPingButton(QToolBar* bar, const QDir& base);
  QMenu* treePopup() const { return fpopup; }
  // Sets the popup's items after the selected node.
  void preparePopup();
  // The "Alarm Sound" check marks as sys.ini has the setting.
  void showSoundSetting();
  QAction* darkThemeAction() const { return fdarkTheme; }
  void audit(const char* action, const std::string& object, const std::string& details = {});

  // The first site's part of "Alarm Confirm" and of the Active Alarms page's "Acknowledge All…"
  // (the alarm desk confirms the other sites).
  void confirmAll(const QString& comment);

 signals:
  // The current device's name, address or rule changed, or another device became current.
  void currentChanged();
  // Every alarm was acknowledged: lamps follow.
  void confirmed();
  // A database or file operation failed; the text says why.
  void failed(const QString& text);
  // The look was switched (tTheme::dark() tells which): colours that are not the palette's follow.
  void themeChanged();
  // "Sites…" stored a changed list of sites in sys.ini.
  void sitesChanged();

 private:
  QAction* addMenuAction(QMenu* menu, const QString& text, const char* name, const QString& icon,
                         void (tMainActions::*slot)());
  void buildTreePopup();
  bool allowed(std::initializer_list<tUserGroup> groups);
  void auditSite(const char* action, const std::string& object, const std::string& details = {});

  void lockSystem();
  void userManagement();
  void localParameter();
  void editSites();
  void alarmConfirm();
  void openAudit();
  void openAlarmReport();
  void alarmSound(bool on);
  void maintenanceWindows();
  void darkTheme(bool on);
  void openLog();
  void helpFile();
  void addDevice();
  void deleteDevice();
  void modifyNode();
  void modifyServer();
  void deviceNetwork();
  void pocManagement();
  void powerAlarmRule();
  void ping();

  bool firstSite() const;

  tMonitor* fmonitor;  // the selected site's
  tApp& fapp;
  tDeviceTree& ftree;
  tDeviceNodes* fnodes;  // the selected site's
  tDeviceNodes& fmainNodes;
  SiteResolver fresolve;
  tAlarmDesk& fdesk;
  QWidget* fwindow;
  QDir fbase;
  QAction* fsoundOn = nullptr;
  QAction* fsoundOff = nullptr;
  QAction* fdarkTheme = nullptr;
  QMenu* fpopup = nullptr;
  QAction* fadd = nullptr;
  QAction* fdelete = nullptr;
  QAction* fsites = nullptr;
  QAction* fmodify = nullptr;
  QAction* fnetwork = nullptr;
  QAction* fpoc = nullptr;
  QAction* frule = nullptr;
};
