#pragma once
// The console's main window: builds the device tree, the chassis and PoC pages,
// the event list with the active alarms, menus and status bar, and wires them to
// the monitor, whose signals say what happened. The tree's nodes, the menu
// actions and the alarm desk are classes of their own.
#include <QDir>
#include <QMainWindow>
#include <QModelIndex>
#include <memory>
#include <vector>

#include "tFailureNotice.h"

class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class tApp;
class tActiveAlarmPage;
class tAlarmControl;
class tAlarmDesk;
class tChassisPanel;
class tConsoleSites;
class tDeviceNodes;
class tDeviceTree;
class tEventList;
class tEventListModel;
class tMainActions;
class tMonitor;
class tPocPage;
class tTreeFilter;
class tTrendChart;
struct tDeviceView;

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(tApp& app, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The parts, for tests and for the dialogs that work beside the console.
  tMonitor& monitor() { return *fmonitor; }
  // The further sites of sys.ini, each with its server node in the tree (started when the window shows).
  tConsoleSites& sites() { return *fsites; }
  // The monitor whose device the pages show: the first site's, or the site of the device node chosen.
  tMonitor& shownMonitor() { return *fshownMonitor; }
  tDeviceTree* tree() const { return ftree; }
  tTreeFilter* treeFilter() const { return ffilter; }
  QModelIndex serverNode() const;
  tChassisPanel* chassis() const { return fchassis; }
  tPocPage* pocPage() const { return fpoc; }
  tEventListModel* events() const;
  tEventList* eventList() const { return fevents; }
  QTabWidget* pages() const { return PageSP1; }
  QTimer* timer() const { return Timer1; }
  QString statusPanel(int i) const;
  QMenu* treePopup() const;
  tActiveAlarmPage* alarmPage() const;
  tAlarmControl* alarmControl() const;
  // The veils over values that are not live and the readings' age (also once a second by itself).
  void refreshStale();
  void Pop_AddServerPopup();  // sets the popup's items after the selected node

 signals:
  // "Sites…" was closed with OK: the sites in sys.ini (tSiteConfig) are to be applied again.
  void sitesChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildBody();
  void buildStatusBar();
  void wire();
  void FormShow();
  void themeChanged();
  void reportSiteProblems();
  void applySites();
  // The signals every site's monitor gives the window (the first site's and each further one's).
  void wireMonitor(tMonitor& m);
  void siteStopping(tMonitor* m);
  tDeviceNodes* nodesOf(int site) const;  // the tree's site number; none when that site is gone

  void deviceChanged(const tDeviceView& device);
  void burstDone();
  void showbox();
  void followCurrent(bool added);
  void TreeView1Click(const QModelIndex& node);
  void showDevice(tDeviceNodes& nodes, quint64 handle);  // an alarm row double-clicked
  void showSite(tDeviceNodes& nodes);                    // the pages follow this site's current device
  void pageChanged(int index);
  bool chassisPageShown() const;
  bool pocPageShown() const;
  void showpocvalues();
  void Timer1Timer();

  tApp& fapp;
  QDir fbase;
  std::unique_ptr<tMonitor> fmonitor;  // outlives every widget that shows its state
  tMonitor* fshownMonitor = nullptr;   // the first site's, or a further site's while its device is shown
  bool fshown = false;
  bool fcurrentDirty = false;  // the device shown changed during the burst
  uint64_t fshownHandle = 0;
  tFailureNotice fnotice{this};

  tAlarmDesk* fdesk = nullptr;
  tDeviceTree* ftree = nullptr;
  tTreeFilter* ffilter = nullptr;
  tDeviceNodes* fnodes = nullptr;  // the first site's
  tConsoleSites* fsites = nullptr;
  tTrendChart* ftrend = nullptr;
  tMainActions* factions = nullptr;
  QTabWidget* PageSP1 = nullptr;
  tChassisPanel* fchassis = nullptr;
  tPocPage* fpoc = nullptr;
  tEventList* fevents = nullptr;
  QLabel* fpanels[7] = {};
  QTimer* Timer1 = nullptr;
};
