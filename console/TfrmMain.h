#pragma once
// The console's main window: device tree, chassis and PoC pages, event list,
// menus and status bar. It is the receiver of the workers' notifications and
// handles them one at a time on the user-interface thread.
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QModelIndex>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Notification.h"
#include "tDeviceTreeModel.h"
#include "tEventBatch.h"
#include "tFailureNotice.h"

class QAction;
class QSplitter;
class QLabel;
class QLCDNumber;
class QMenu;
class QTabWidget;
class QTimer;
class tApp;
class tActiveAlarmPage;
class tAlarmControl;
class tAlarmDesk;
class tChassisPanel;
class tDeviceTree;
class tEventList;
class tEventListModel;
class tPocPage;
class tTreeFilter;
class tNotifyQueue;
class tobjBox;
class tobjBoxMen;

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(tApp& app, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The parts, for tests and for the dialogs that work beside the console.
  tDeviceTree* tree() const { return ftree; }
  tTreeFilter* treeFilter() const { return ffilter; }
  QModelIndex serverNode() const { return fcomnode; }
  tChassisPanel* chassis() const { return fchassis; }
  tPocPage* pocPage() const { return fpoc; }
  tEventListModel* events() const;
  tEventList* eventList() const { return fevents; }
  QTabWidget* pages() const { return PageSP1; }
  QTimer* timer() const { return Timer1; }
  QString statusPanel(int i) const;
  QMenu* treePopup() const { return Pop_AddServer; }
  tActiveAlarmPage* alarmPage() const;
  tAlarmControl* alarmControl() const;
  // The veils over values that are not live and the readings' age (also once a second by itself).
  void refreshStale();

  // Adds a row to the event list; rows raised while a burst of notifications is
  // handled appear together when the burst is done.
  void addevent(const QString& object, int a, int kind, uint8_t event, uint16_t flag, double value = 0);
  void showbox();
  void setalarm(tobjBox& box, bool fault);
  void Pop_AddServerPopup();  // sets the popup's items after the selected node
  // Handles one notification as a burst of its own.
  void handleNotification(const tNotification& n);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Construction.
  void buildMenus();
  QWidget* buildToolBand();
  QWidget* buildBody();
  void buildStatusBar();
  void buildTreePopup();
  QAction* addMenuAction(QMenu* menu, const QString& text, const char* name, const QString& icon);

  // Window.
  void FormShow();
  void FormResize();
  void sizeTitle();
  bool allowed(std::initializer_list<int> groups);

  // Bursts of notifications and the rows they raise.
  void drainNotifications();
  void dispatch(const tNotification& n);
  void finishBurst();
  void addlog(const std::string& fip, int64_t faddr, int32_t fport, uint8_t fevent, uint16_t flevel);
  void flushEvents();

  // Tree.
  void addboxnode(tobjBox& box);
  void addDeviceNode(tobjBox& box);  // the node alone; it joins the tree with the burst's others
  bool hasNode(const tobjBox& box) const;
  void flushNewNodes();
  // The server node's text: address and devices by state, counted again when they may have changed.
  void updateServerNode();
  bool takePendingAdd(const tobjBox& box);
  void followCurrent();
  void loadboxnodes();
  tobjBox* deviceOf(const QModelIndex& node) const;  // registry lock held
  void setNodePicture(tobjBox& box, int index);
  void TreeView1Click(const QModelIndex& node);
  void selectCurrentNode();

  // Pages.
  void pageChanged(int index);
  bool chassisPageShown() const;
  bool pocPageShown() const;
  void showpocvalues();
  void queryCurVol(tobjBox& box);
  void Timer1Timer();

  // Notification handlers.
  void onBoxOn(tobjBox& box, uint64_t firstContact);
  void onBoxOff(tobjBox& box);
  void onServerLink(uint64_t online);
  void onCmdReply(uint64_t w, uint64_t l);
  void onCardPresent(tobjBox& box);
  void onStatusChanged(tobjBox& box);
  void dealstatus(tobjBox& box, bool shown);
  void onPowerAlarm(tobjBox& box, uint16_t code, uint64_t port);

  // Menu and popup actions.
  void lockSystem();
  void userManagement();
  void localParameter();
  void alarmConfirm();
  void confirmAll(const QString& comment);  // every alarm acknowledged and what clearalarm does
  void showDevice(quint64 handle);          // an alarm row double-clicked
  void openAudit();
  void audit(const char* action, const std::string& object, const std::string& details = {});
  void alarmSound(bool on);
  void openLog();
  void helpFile();
  void addDevice();
  void deleteDevice();
  std::optional<QString> removeDevice(tobjBox& box);  // registry lock held; the failure text, if any
  void modifyNode();
  void deviceNetwork();
  void pocManagement();
  void powerAlarmRule();
  void btnHelpClick();

  tApp& fapp;
  QDir fbase;
  bool fshown = false;
  std::shared_ptr<tNotifyQueue> fsink;
  tEventBatch fbatch;
  tFailureNotice fnotice{this};
  std::vector<tDeviceTreeModel::Device> fnewNodes;  // device nodes of this burst, not yet in the tree
  std::unordered_map<uint64_t, size_t> fnewIndex;   // their handles -> place in fnewNodes
  std::vector<std::string> fpendingAdds;            // addresses the operator asked the server to add

  tDeviceTree* ftree = nullptr;
  tTreeFilter* ffilter = nullptr;
  QModelIndex fcomnode;           // the server node
  bool fcountsStale = true;       // a device changed state, joined or left since the server node was counted
  QTimer* fcountTimer = nullptr;  // a count put off until the gap after the last one is over
  QElapsedTimer fcountClock;
  qint64 fcountedAtMs = -1;  // when the last count was made, on fcountClock
  QWidget* Pnl_Client = nullptr;
  QTabWidget* PageSP1 = nullptr;
  tChassisPanel* fchassis = nullptr;
  tPocPage* fpoc = nullptr;
  tEventList* fevents = nullptr;
  tAlarmDesk* fdesk = nullptr;
  QSplitter* flower = nullptr;  // the event list over the active alarms, both at full width
  QLabel* ftitle = nullptr;
  QLCDNumber* fclock = nullptr;
  QLabel* fpanels[7] = {};
  QTimer* Timer1 = nullptr;
  QTimer* fclockTimer = nullptr;
  QAction* fsoundOn = nullptr;
  QAction* fsoundOff = nullptr;
  QMenu* Pop_AddServer = nullptr;
  QAction* N_AddServer = nullptr;
  QAction* N_DeleteIP = nullptr;
  QAction* N_ModifyAlias = nullptr;
  QAction* SetNetParam = nullptr;
  QAction* POCManagement1 = nullptr;
  QAction* Loggenerationconditions1 = nullptr;
};
