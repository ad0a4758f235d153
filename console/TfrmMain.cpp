/*
 * Builds the console's main window: a tool band, a filterable device tree on the left, the chassis
 * and PoC tabs above a splitter with the event list and active alarms, and the seven-panel status
 * bar. fmonitor is the first site's monitor, and tConsoleSites starts further sites. fshownMonitor
 * points at whichever monitor the pages show, so each monitor's signals are acted on only while it
 * is the shown one. Device changes mark the shown device dirty and are drawn once per burst.
 * Timer1 asks for fresh readings every 2 s while the PoC tab is up.
 */
#include "TfrmMain.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "MessageBox.h"
#include "StatusPanels.h"
#include "tActiveAlarmPage.h"
#include "tAlarmDesk.h"
#include "tAlarmSound.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tChassisPanel.h"
#include "tConsoleSites.h"
#include "tDeviceNodes.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tEventList.h"
#include "tEventListModel.h"
#include "tLamp.h"
#include "tMainActions.h"
#include "tMonitor.h"
#include "tPocPage.h"
#include "tTheme.h"
#include "tToolBand.h"
#include "tTreeFilter.h"
#include "tTrendChart.h"

namespace {

// Fixed height of the tab pages; the event and alarm splitter below takes the rest of the column.
constexpr int kPageHeight = 420;

}  // namespace

// ---------------------------------------------------------------- construction

TfrmMain::TfrmMain(tApp& app, QWidget* parent)
    : QMainWindow(parent),
      fapp(app),
      fbase(QString::fromStdString(app.resdir().string())),
      fmonitor(std::make_unique<tMonitor>(app)),
      fshownMonitor(fmonitor.get()) {
  setObjectName(QStringLiteral("frmMain"));
  // The look comes first: the widgets below are built in it.
  tTheme::apply(tTheme::stored(fapp.workdir() / "sys.ini"));
  setWindowTitle(kAppTitle);
  QFont f(QStringLiteral("Calibri"));
  f.setPointSize(9);
  setFont(f);
  // The desk must exist before buildBody, which calls createPage and attachStale on it, and before
  // buildStatusBar, which calls attachStatus.
  fdesk = new tAlarmDesk(*fmonitor, this);
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* band = new tToolBand(central);
  column->addWidget(band);
  // buildBody creates ftree, fchassis, fpoc and fevents; the nodes, sites and actions built after
  // it dereference ftree, so this call must come first.
  column->addWidget(buildBody(), 1);
  setCentralWidget(central);
  buildStatusBar();
  fnodes = new tDeviceNodes(*fmonitor, *ftree, this);
  fsites = new tConsoleSites(fapp, *ftree, this);
  factions = new tMainActions(*fmonitor, *ftree, *fnodes, *fdesk, this);
  // Site 0 resolves to the first site's nodes; any other number is looked up in fsites and may
  // come back null.
  factions->setSiteResolver([this](int site) { return nodesOf(site); });
  factions->buildMenus(menuBar(), fbase);
  factions->buildPingButton(band->bar(), fbase);
  // Connections are made only once every object they reach exists.
  wire();
  Timer1 = new QTimer(this);
  // The timer runs from the start, but Timer1Timer queries only while the PoC tab is shown, and
  // pageChanged stops it on the chassis tab.
  Timer1->setInterval(2000);
  connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
  Timer1->start();
}

TfrmMain::~TfrmMain() {
  fsites->clear();  // each site lets go of the desk and the tree before it ends
  fmonitor->stop();
  delete fdesk;  // its page watches the monitor's alarms: it goes before the monitor
}

QWidget* TfrmMain::buildBody() {
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);

  auto* left = new QTabWidget(body);
  left->setFixedWidth(193);
  auto* resources = new QWidget(left);
  auto* stack = new QVBoxLayout(resources);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(2);
  ftree = new tDeviceTree(fbase, resources);
  ffilter = new tTreeFilter(ftree, resources);
  stack->addWidget(ffilter);
  stack->addWidget(ftree, 1);
  QWidget::setTabOrder(ffilter, ftree);  // Tab from the filter box goes on to the nodes it left
  left->addTab(resources, QStringLiteral("Device Resources"));
  row->addWidget(left);

  // The pages over the event list and the active alarms, each at full width.
  auto* client = new QWidget(body);
  client->setObjectName(QStringLiteral("Pnl_Client"));
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 1);
  column->setSpacing(2);
  row->addWidget(client, 1);

  PageSP1 = new QTabWidget(client);
  PageSP1->setObjectName(QStringLiteral("PageSP1"));
  PageSP1->setFixedHeight(kPageHeight);
  fchassis = new tChassisPanel(fbase, PageSP1);
  fpoc = new tPocPage(PageSP1);
  // The chart starts on the first site's monitor; showSite moves it to whichever site is shown.
  ftrend = attachTrendChart(*fmonitor, *fpoc);
  PageSP1->addTab(fchassis, QStringLiteral("Chassis Working Status"));
  PageSP1->addTab(fpoc, QStringLiteral("PoC Operation Parameter"));
  column->addWidget(PageSP1);

  auto* lower = new QSplitter(Qt::Vertical, client);
  lower->setObjectName(QStringLiteral("LowerPane"));
  fevents = new tEventList(lower);
  lower->addWidget(fevents);
  lower->addWidget(fdesk->createPage(lower));
  lower->setStretchFactor(0, 1);
  lower->setStretchFactor(1, 1);
  // Initial heights in pixels for the event list and alarm page; both have stretch 1, so they
  // share any extra room evenly.
  lower->setSizes({220, 200});
  column->addWidget(lower, 1);
  // The desk gets the chassis panel, PoC grid and age label so it can mark them when values are
  // not live.
  fdesk->attachStale(fchassis, fpoc->grid(), fpoc->ageLabel());
  return body;
}

void TfrmMain::buildStatusBar() {
  const std::array<QLabel*, 7> panels = buildStatusPanels(statusBar());
  std::copy(panels.begin(), panels.end(), fpanels);
  // themeChanged reads fpanels[1], so it must follow the copy.
  themeChanged();  // the alarm count's colour follows the look
  // Panels 1 and 5 are the alarm-count and silence panels of the status bar's order.
  fdesk->attachStatus(fpanels[1], fpanels[5]);
}

void TfrmMain::wire() {
  wireMonitor(*fmonitor);
  // Every started site gets the same signal handling as the first one, and its alarms join the
  // desk under its site key.
  connect(fsites, &tConsoleSites::siteStarted, this, [this](tMonitor* m) {
    wireMonitor(*m);
    fdesk->addSite(m->alarms(), QString::fromStdString(m->site().siteKey()));
  });
  connect(fsites, &tConsoleSites::siteStopping, this, &TfrmMain::siteStopping);
  connect(this, &TfrmMain::sitesChanged, this, &TfrmMain::applySites);
  // The chassis picture, hidden at show time, appears with the first device nodes of any site.
  connect(fsites, &tConsoleSites::nodesAdded, this, [this] {
    if (!fchassis->chassisShown()) fchassis->showchassis(true);
  });
  connect(fsites, &tConsoleSites::currentShown, this, [this](tDeviceNodes* nodes, bool added) {
    showSite(*nodes);
    followCurrent(added);
  });
  connect(fnodes, &tDeviceNodes::nodesAdded, this, [this] {
    if (!fchassis->chassisShown()) fchassis->showchassis(true);
  });
  connect(fnodes, &tDeviceNodes::currentShown, this, [this](bool added) {
    showSite(*fnodes);
    followCurrent(added);
  });
  connect(factions, &tMainActions::currentChanged, this, &TfrmMain::showbox);
  connect(factions, &tMainActions::failed, this, [this](const QString& text) { fnotice.show(text); });
  connect(factions, &tMainActions::themeChanged, this, &TfrmMain::themeChanged);
  connect(factions, &tMainActions::sitesChanged, this, &TfrmMain::sitesChanged);
  // The working lamp is lit only when the chassis tab is up and the shown site's current device
  // has been inited.
  connect(factions, &tMainActions::confirmed, this, [this] {
    const auto cur = fshownMonitor->view(fshownMonitor->current());
    if (chassisPageShown() && cur && cur->inited) fchassis->setWorkingLamp(true);
  });
  connect(fdesk, &tAlarmDesk::siteDeviceActivated, this, [this](const QString& site, quint64 handle) {
    // The key "main" means the first site; an unknown key gives null and the activation is
    // dropped.
    tDeviceNodes* nodes = site == QLatin1String("main") ? fnodes : fsites->nodesOfKey(site.toStdString());
    if (nodes) showDevice(*nodes, handle);
  });
  connect(ftree, &tDeviceTree::nodeClicked, this, &TfrmMain::TreeView1Click);
  connect(PageSP1, &QTabWidget::currentChanged, this, &TfrmMain::pageChanged);
}

void TfrmMain::wireMonitor(tMonitor& m) {
  tMonitor* site = &m;
  connect(site, &tMonitor::rowsAdded, this,
          [this, key = QString::fromStdString(m.site().siteKey())](const std::vector<tEventRow>& rows) {
            fevents->model()->appendEvents(rows, key);
          });
  connect(site, &tMonitor::logFailed, this, [this](const QString& text) { fnotice.show(text); });
  connect(site, &tMonitor::deviceChanged, this, [this, site](const tDeviceView& device) {
    // The remaining handlers drop anything from a site that is not shown; that site's state is
    // read again when showSite switches to it.
    if (site == fshownMonitor) deviceChanged(device);
  });
  connect(site, &tMonitor::serverLink, this, [this, site] {
    if (site == fshownMonitor) fdesk->refreshStale();
  });
  connect(site, &tMonitor::readings, this, [this, site] {
    if (site == fshownMonitor) showpocvalues();
  });
  connect(site, &tMonitor::burstDone, this, [this, site] {
    if (site == fshownMonitor) burstDone();
  });
}

tDeviceNodes* TfrmMain::nodesOf(int site) const {
  // Returns null for a site number fsites does not know, and callers check for it.
  return site == 0 ? fnodes : fsites->nodesOf(site);
}

void TfrmMain::applySites() {
  // Each string apply returns becomes a "Sites" notice in the event list.
  for (const std::string& p : fsites->apply(fapp.siteConfig().read().sites))
    fevents->model()->appendNotice(QStringLiteral("Sites"), QString::fromStdString(p));
}

void TfrmMain::siteStopping(tMonitor* m) {
  // Every stopping site leaves the desk, shown or not; only the shown one also moves the pages.
  fdesk->removeSite(m->alarms());  // before its alarms end
  if (m != fshownMonitor) return;
  // The site shown goes: the pages go back to the first site's current device.
  showSite(*fnodes);
  ftree->selectServer();
  showbox();
}

void TfrmMain::showSite(tDeviceNodes& nodes) {
  // The trend chart and the desk follow the same monitor as the pages, so all of them always show
  // one site.
  fshownMonitor = &nodes.monitor();
  ftrend->setMonitor(*fshownMonitor);
  fdesk->setShownMonitor(*fshownMonitor);
}

// ---------------------------------------------------------------- window

QModelIndex TfrmMain::serverNode() const {
  return ftree->serverNode();
}

tEventListModel* TfrmMain::events() const {
  return fevents->model();
}

QMenu* TfrmMain::treePopup() const {
  return factions->treePopup();
}

tActiveAlarmPage* TfrmMain::alarmPage() const {
  return fdesk->page();
}

tAlarmControl* TfrmMain::alarmControl() const {
  return &fdesk->control();
}

void TfrmMain::refreshStale() {
  fdesk->refreshStale();
}

void TfrmMain::Pop_AddServerPopup() {
  factions->preparePopup();
}

QString TfrmMain::statusPanel(int i) const {
  // Indices outside 0 to 6 give an empty string rather than touching fpanels.
  return i >= 0 && i < 7 ? fpanels[i]->text() : QString();
}

void TfrmMain::themeChanged() {
  // The palette reaches every widget by itself; the status bar's link colour is not the palette's.
  QPalette pal = fpanels[1]->palette();
  pal.setColor(QPalette::WindowText, tTheme::linkText());
  fpanels[1]->setPalette(pal);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // FormShow runs on the first show only; later show events, such as after a restore, skip it.
  if (fshown) return;
  fshown = true;
  FormShow();
}

void TfrmMain::FormShow() {
  // Panel 0 shows the user name here, not in the constructor, and the login is audited at the same
  // moment.
  fpanels[0]->setText(QStringLiteral("Local User：") + QString::fromStdString(fapp.userName()));
  factions->audit("Login", fapp.userName());
  factions->showSoundSetting();
  fchassis->showchassis(false);
  reportSiteProblems();
  try {
    fmonitor->start();  // the workers run even when trimming the log or loading rules failed
  } catch (const std::exception& e) {
    fnotice.show(QString::fromUtf8(e.what()));
  }
  // Sites are applied even when the first monitor failed to start, after its exception has been
  // shown as a notice.
  applySites();
}

void TfrmMain::reportSiteProblems() {
  // A section of sys.ini that is no site is left out; the operator learns which and why here,
  // beside the other start-up problems, and "Sites…" lists it too.
  for (const std::string& p : fapp.siteConfig().read().problems)
    fevents->model()->appendNotice(QStringLiteral("Sites"), QString::fromStdString(p));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Nothing more may reach the window; the application object is destroyed by
  // its owner once the event loop has ended, which stops the workers.
  fsites->clear();
  // Sites are cleared before the first monitor stops, the same order as in the destructor.
  fmonitor->stop();
  Timer1->stop();
  // Sound stops and the logout is audited before the close is accepted.
  fapp.sound().stop();
  factions->audit("Logout", fapp.userName());
  event->accept();
}

// ---------------------------------------------------------------- what the monitor reports

void TfrmMain::deviceChanged(const tDeviceView& device) {
  // fshownHandle is the device showbox last drew, so changes to other devices never trigger a
  // redraw.
  if (device.handle == fshownHandle) fcurrentDirty = true;
}

void TfrmMain::burstDone() {
  if (!fcurrentDirty) return;
  // The flag is cleared even when the chassis tab is hidden; the next showbox from a tab switch
  // draws the current state anyway.
  fcurrentDirty = false;
  // The device shown is drawn once per burst, from the state the monitor took over.
  if (chassisPageShown()) showbox();
  fdesk->refreshStale();
}

void TfrmMain::showbox() {
  // Nothing changes when the monitor has no view or no status for its current device, and
  // fshownHandle then keeps the previous device.
  const uint64_t handle = fshownMonitor->current();
  const auto cur = fshownMonitor->view(handle);
  const auto status = fshownMonitor->statusOf(handle);
  if (!cur || !status) return;
  fshownHandle = handle;
  fchassis->setDevice(cur->name, cur->address);
  fpanels[4]->setText(QStringLiteral("Local Device: ") + cur->name);
  fchassis->setDeviceLamps(cur->inited, !cur->fault());
  fchassis->lamp(kLampMultiReady)->setOn(cur->inited);
  // The port lamps are drawn from the layout of the device's port type and its status.
  fchassis->paintLayout(cur->porttype, *status, cur->inited);
  fdesk->refreshStale();
}

void TfrmMain::followCurrent(bool added) {
  // The pages always show the current device.
  showbox();
  // The PoC grid is resized only for a newly added device while the PoC tab is up; otherwise only
  // the chassis is drawn.
  if (!added || !pocPageShown()) return;
  if (const auto cur = fshownMonitor->view(fshownMonitor->current())) fpoc->sizepocgrid(cur->porttype);
  showpocvalues();
}

void TfrmMain::TreeView1Click(const QModelIndex& node) {
  // Clicks on server or site nodes are ignored; only device nodes change what is shown.
  if (!ftree->isDeviceNode(node)) return;
  tDeviceNodes* nodes = nodesOf(tDeviceTreeModel::siteOf(node));
  const uint64_t handle = ftree->nodes()->handleOf(node);
  // A device node whose site has gone, or that its monitor no longer knows, leaves the pages
  // unchanged.
  if (!nodes || !nodes->monitor().view(handle)) return;
  showSite(*nodes);
  // Switching tabs first may fire pageChanged, which stops the timer; the device is then made
  // current and drawn.
  PageSP1->setCurrentWidget(fchassis);
  fshownMonitor->setCurrent(handle);
  showbox();
}

void TfrmMain::showDevice(tDeviceNodes& nodes, quint64 handle) {
  const int site = nodes.site();
  // The device must be both in the tree and known to its monitor, or nothing happens.
  if (!ftree->nodes()->contains(handle, site) || !nodes.monitor().view(handle)) return;
  // A device the filter hides leaves the selection with the server node, not on another device.
  if (!ftree->selectDevice(handle, site)) ftree->selectServer(site);
  showSite(nodes);
  PageSP1->setCurrentWidget(fchassis);
  fshownMonitor->setCurrent(handle);
  showbox();
}

// ---------------------------------------------------------------- pages

bool TfrmMain::chassisPageShown() const {
  return PageSP1->currentWidget() == fchassis;
}

bool TfrmMain::pocPageShown() const {
  return PageSP1->currentWidget() == fpoc;
}

void TfrmMain::pageChanged(int) {
  // On the chassis tab polling stops and the current device is drawn.
  if (chassisPageShown()) {
    Timer1->stop();
    showbox();
    return;
  }
  const uint64_t cur = fshownMonitor->current();
  const auto device = fshownMonitor->view(cur);
  // Without a view of the current device nothing is drawn and the timer is not restarted.
  if (!device) return;
  fpoc->sizepocgrid(device->porttype);
  showpocvalues();
  // Readings are asked for at once rather than after the first 2 s tick; the cached values are
  // shown meanwhile.
  fshownMonitor->queryReadings(cur);
  Timer1->start();
}

void TfrmMain::showpocvalues() {
  if (!pocPageShown()) return;
  // Nothing is shown until the monitor holds readings for the current device; the two parts of the
  // result go to the grid as they are.
  if (const auto r = fshownMonitor->readingsOf(fshownMonitor->current()))
    fpoc->showpocvalues(r->first, r->second);
}

void TfrmMain::Timer1Timer() {
  // Each tick asks again for the shown site's current device, so a change of device or site is
  // followed without restarting the timer.
  if (pocPageShown()) fshownMonitor->queryReadings(fshownMonitor->current());
}
