#include "TfrmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <optional>

#include "AuditChanges.h"
#include "ChassisLayout.h"
#include "Commands.h"
#include "ConsoleIcons.h"
#include "DialogRunner.h"
#include "EventKinds.h"
#include "EventText.h"
#include "FleetCounts.h"
#include "MessageBox.h"
#include "PingCommand.h"
#include "PocValues.h"
#include "TFrmAudit.h"
#include "TFrmLog.h"
#include "TFrmSysUser.h"
#include "TfrmAddDEV.h"
#include "TfrmAddSerVer.h"
#include "TfrmLogRule.h"
#include "TfrmPOC.h"
#include "TfrmRemoteSet.h"
#include "TfrmSysLock.h"
#include "TfrmSysSet.h"
#include "tActionGuard.h"
#include "tActiveAlarmPage.h"
#include "tAlarmControl.h"
#include "tAlarmDesk.h"
#include "tAlarmSound.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tChassisPanel.h"
#include "tDataFolder.h"
#include "tDeviceTree.h"
#include "tEventList.h"
#include "tEventListModel.h"
#include "tLamp.h"
#include "tNotifyDispatch.h"
#include "tNotifyHandler.h"
#include "tNotifyQueue.h"
#include "tPocPage.h"
#include "tTreeFilter.h"
#include "tTrendChart.h"
#include "tobjBoxMen.h"

namespace {

const QColor kOrange(252, 142, 0);
const QString kRefused = QStringLiteral("Sorry,authority required.");
const QString kHelpPath = QStringLiteral("help/DiD AzE Dazeduv Azazozavod Eroved Users Manual v2 2.doc");
constexpr int kPageHeight = 420;

QString ipOf(const tobjBox& box) {
  return QString::fromStdString(box.boxRD().ip);
}
QString nameOf(const tobjBox& box) {
  return QString::fromStdString(box.boxRD().fname);
}
std::string subjectOf(const std::string& name, const std::string& ip) {
  return name + " (" + ip + ")";
}
tusers usersOf(tApp& app) {
  tusers users;
  for (int32_t i = 0; const tuser* u = app.Getuser(i); ++i) users.push_back(*u);
  return users;
}

}  // namespace

// ---------------------------------------------------------------- construction

TfrmMain::TfrmMain(tApp& app, QWidget* parent)
    : QMainWindow(parent),
      fapp(app),
      fbase(QString::fromStdString(app.resdir().string())),
      fsink(std::make_shared<tNotifyQueue>(this)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(kAppTitle);
  QFont f(QStringLiteral("Calibri"));
  f.setPointSize(9);
  setFont(f);
  fdesk = new tAlarmDesk(fapp, &fapp.audit(), this);
  fdesk->setConfirm([this](const QString& comment) { confirmAll(comment); });
  connect(fdesk, &tAlarmDesk::deviceActivated, this, &TfrmMain::showDevice);
  buildMenus();
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildToolBand());
  column->addWidget(buildBody(), 1);
  setCentralWidget(central);
  buildStatusBar();
  buildTreePopup();

  // The server node comes first and shows "on line" until the link says otherwise.
  // The node keeps the server address beside its text, which also counts the devices by state.
  const QString server = QString::fromStdString(fapp.sysrun().fserverip);
  ftree->nodes()->setServerAddress(server);
  ftree->nodes()->setServerPicture(8);
  fcomnode = ftree->serverNode();

  fcountClock.start();
  fcountTimer = new QTimer(this);
  fcountTimer->setSingleShot(true);
  connect(fcountTimer, &QTimer::timeout, this, &TfrmMain::updateServerNode);

  Timer1 = new QTimer(this);
  Timer1->setInterval(2000);
  connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
  Timer1->start();
}

TfrmMain::~TfrmMain() {
  fapp.notifier().setReceiver(tReceiver::Main, nullptr);
}

QAction* TfrmMain::addMenuAction(QMenu* menu, const QString& text, const char* name, const QString& icon) {
  QAction* a = menu->addAction(text);
  a->setObjectName(QString::fromLatin1(name));
  if (!icon.isEmpty()) a->setIcon(menuIcon(fbase, icon));
  return a;
}

void TfrmMain::buildMenus() {
  QMenu* system = menuBar()->addMenu(QStringLiteral("System"));
  connect(addMenuAction(system, QStringLiteral("Lock System"), "LockSystem", "lock"), &QAction::triggered,
          this, &TfrmMain::lockSystem);
  system->addSeparator();
  connect(addMenuAction(system, QStringLiteral("User Management"), "UserManagement", "users"),
          &QAction::triggered, this, &TfrmMain::userManagement);
  connect(addMenuAction(system, QStringLiteral("Audit"), "Audit", "log"), &QAction::triggered, this,
          &TfrmMain::openAudit);
  system->addSeparator();
  connect(addMenuAction(system, QStringLiteral("Exit"), "Exit", "exit"), &QAction::triggered, this,
          &QWidget::close);

  QMenu* parameter = menuBar()->addMenu(QStringLiteral("Parameter"));
  connect(addMenuAction(parameter, QStringLiteral("Local Parameter"), "LocalParameter", "settings"),
          &QAction::triggered, this, &TfrmMain::localParameter);

  QMenu* alarm = menuBar()->addMenu(QStringLiteral("Alarm"));
  connect(addMenuAction(alarm, QStringLiteral("Alarm Confirm"), "AlarmConfirm", "alarm"), &QAction::triggered,
          this, &TfrmMain::alarmConfirm);
  QMenu* sound = alarm->addMenu(menuIcon(fbase, QStringLiteral("soundon")), QStringLiteral("Alarm Sound"));
  fsoundOn = addMenuAction(sound, QStringLiteral("On"), "AlarmSoundOn", "soundon");
  fsoundOff = addMenuAction(sound, QStringLiteral("Off"), "AlarmSoundOff", "soundoff");
  fsoundOn->setCheckable(true);
  fsoundOff->setCheckable(true);
  fsoundOff->setChecked(true);
  connect(fsoundOn, &QAction::triggered, this, [this] { alarmSound(true); });
  connect(fsoundOff, &QAction::triggered, this, [this] { alarmSound(false); });
  fdesk->addMenuItems(alarm);

  QMenu* log = menuBar()->addMenu(QStringLiteral("Log"));
  connect(addMenuAction(log, QStringLiteral("Log"), "Log", "log"), &QAction::triggered, this,
          &TfrmMain::openLog);

  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  connect(addMenuAction(help, QStringLiteral("Help File"), "HelpFile", "help"), &QAction::triggered, this,
          &TfrmMain::helpFile);
}

QWidget* TfrmMain::buildToolBand() {
  auto* band = new QWidget;
  band->setObjectName(QStringLiteral("ToolBand"));
  band->setAutoFillBackground(true);
  QPalette pal = band->palette();
  pal.setColor(QPalette::Window, kOrange);
  band->setPalette(pal);
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(4, 2, 4, 2);

  auto* bar = new QToolBar(band);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QAction* ping = bar->addAction(menuIcon(fbase, QStringLiteral("ping")), QStringLiteral("PING"));
  ping->setObjectName(QStringLiteral("btnHelp"));
  connect(ping, &QAction::triggered, this, &TfrmMain::btnHelpClick);
  bar->addSeparator();
  row->addWidget(bar);

  fclock = new QLCDNumber(8, band);
  fclock->setObjectName(QStringLiteral("Clock"));
  fclock->setSegmentStyle(QLCDNumber::Filled);
  fclock->setFrameShape(QFrame::NoFrame);
  fclock->setFixedSize(130, 32);
  QPalette lcd = fclock->palette();
  lcd.setColor(QPalette::WindowText, QColor(0, 255, 0));
  lcd.setColor(QPalette::Light, QColor(0, 255, 0));
  lcd.setColor(QPalette::Window, Qt::black);
  fclock->setAutoFillBackground(true);
  fclock->setPalette(lcd);
  row->addWidget(fclock);
  fclockTimer = new QTimer(this);
  connect(fclockTimer, &QTimer::timeout, this,
          [this] { fclock->display(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); });
  fclockTimer->start(1000);
  fclock->display(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));

  ftitle = new QLabel(QStringLiteral("        Power over Cable Network Management System"), band);
  ftitle->setObjectName(QStringLiteral("Title"));
  QFont tf(QStringLiteral("Calibri"));
  tf.setPixelSize(29);
  tf.setBold(true);
  ftitle->setFont(tf);
  ftitle->setAlignment(Qt::AlignCenter);
  ftitle->setFrameStyle(QFrame::Panel | QFrame::Raised);
  row->addWidget(ftitle, 1);
  return band;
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
  connect(ftree, &tDeviceTree::nodeClicked, this, &TfrmMain::TreeView1Click);

  Pnl_Client = new QWidget(body);
  Pnl_Client->setObjectName(QStringLiteral("Pnl_Client"));
  Pnl_Client->installEventFilter(this);
  row->addWidget(Pnl_Client, 1);

  PageSP1 = new QTabWidget(Pnl_Client);
  PageSP1->setObjectName(QStringLiteral("PageSP1"));
  fchassis = new tChassisPanel(fbase, PageSP1);
  fpoc = new tPocPage(PageSP1);
  attachTrendChart(fapp, *fpoc);
  PageSP1->addTab(fchassis, QStringLiteral("Chassis Working Status"));
  PageSP1->addTab(fpoc, QStringLiteral("PoC Operation Parameter"));
  connect(PageSP1, &QTabWidget::currentChanged, this, &TfrmMain::pageChanged);

  flower = new QSplitter(Qt::Vertical, Pnl_Client);
  flower->setObjectName(QStringLiteral("LowerPane"));
  fevents = new tEventList(flower);
  flower->addWidget(fevents);
  flower->addWidget(fdesk->createPage(flower));
  flower->setStretchFactor(0, 1);
  flower->setStretchFactor(1, 1);
  flower->setSizes({220, 200});
  auto* age = new QLabel(fpoc);
  age->setObjectName(QStringLiteral("ReadingAge"));
  age->setGeometry(182, 54, 642, 22);
  fdesk->attachStale(fchassis, fpoc->grid(), age);
  return body;
}

void TfrmMain::buildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar_info"));
  bar->setFixedHeight(20);
  bar->setSizeGripEnabled(false);
  const std::array<int, 7> widths = {150, 120, 190, 100, 180, 220, 0};
  const std::array<QString, 7> texts = {QString(),
                                        QString(),
                                        QStringLiteral("Local Protocol：  UDP Protocol   "),
                                        QStringLiteral("Versions：1.0"),
                                        QStringLiteral("Versions：1.0"),
                                        QString(),
                                        QStringLiteral("22121")};
  for (int i = 0; i < 7; ++i) {
    auto* panel = new QLabel(texts[static_cast<size_t>(i)], bar);
    panel->setObjectName(QStringLiteral("Panel%1").arg(i));
    panel->setTextFormat(Qt::PlainText);  // user and device names are shown as typed or received
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (i == 0 || i == 2 || i == 4) panel->setAlignment(Qt::AlignCenter);
    if (i == 3 || i == 5) {
      panel->setAutoFillBackground(true);
      QPalette pal = panel->palette();
      pal.setColor(QPalette::Window, QColor(135, 206, 235));
      panel->setPalette(pal);
    }
    if (i == 1) {
      QPalette pal = panel->palette();
      pal.setColor(QPalette::WindowText, QColor(0, 102, 204));
      panel->setPalette(pal);
    }
    if (widths[static_cast<size_t>(i)] > 0) panel->setFixedWidth(widths[static_cast<size_t>(i)]);
    bar->addWidget(panel, widths[static_cast<size_t>(i)] > 0 ? 0 : 1);
    fpanels[i] = panel;
  }
  fdesk->attachStatus(fpanels[1], fpanels[5]);
}

void TfrmMain::buildTreePopup() {
  Pop_AddServer = new QMenu(this);
  Pop_AddServer->setObjectName(QStringLiteral("Pop_AddServer"));
  auto add = [this](const QString& text, const char* name, void (TfrmMain::*slot)()) {
    QAction* a = Pop_AddServer->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  N_AddServer = add(QStringLiteral("ADD"), "N_AddServer", &TfrmMain::addDevice);
  N_DeleteIP = add(QStringLiteral("Delete"), "N_DeleteIP", &TfrmMain::deleteDevice);
  N_ModifyAlias = add(QStringLiteral("Modify"), "N_ModifyAlias", &TfrmMain::modifyNode);
  Pop_AddServer->addSeparator();
  SetNetParam = add(QStringLiteral("Device Network Information"), "SetNetParam", &TfrmMain::deviceNetwork);
  SetNetParam->setVisible(false);
  POCManagement1 = add(QStringLiteral("PoC Management"), "POCManagement1", &TfrmMain::pocManagement);
  Loggenerationconditions1 =
      add(QStringLiteral("Power Alarm Trigger Rule"), "Loggenerationconditions1", &TfrmMain::powerAlarmRule);

  ftree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ftree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    Pop_AddServerPopup();
    Pop_AddServer->exec(ftree->viewport()->mapToGlobal(pos));
  });
}

// ---------------------------------------------------------------- window

tEventListModel* TfrmMain::events() const {
  return fevents->model();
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

void TfrmMain::audit(const char* action, const std::string& object, const std::string& details) {
  fapp.audit().write(fapp.userName(), action, object, details);
}

QString TfrmMain::statusPanel(int i) const {
  return i >= 0 && i < 7 ? fpanels[i]->text() : QString();
}

bool TfrmMain::event(QEvent* event) {
  if (event->type() == tNotifyQueue::kDrainType) {
    drainNotifications();
    return true;
  }
  return QMainWindow::event(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (fshown) return;
  fshown = true;
  FormShow();
}

void TfrmMain::FormShow() {
  FormResize();
  sizeTitle();
  fapp.notifier().setReceiver(tReceiver::Main, fsink);
  const QString user = QString::fromStdString(fapp.userName());
  fpanels[0]->setText(QStringLiteral("Local User：") + user);
  addlog(fapp.userName(), 0, 0, entLogin, 0);
  audit("Login", fapp.userName());
  addevent(user, 0, 0, entLogin, 0);
  flushEvents();
  fapp.createRegistry();
  const bool sound = fapp.sysrun().balarmsound;
  fsoundOn->setChecked(sound);
  fsoundOff->setChecked(!sound);
  fchassis->showchassis(false);
  try {
    fapp.start();  // the workers run even when trimming the log or loading rules failed
  } catch (const std::exception& e) {
    fnotice.show(QString::fromUtf8(e.what()));
  }
}

void TfrmMain::sizeTitle() {
  QPalette pal = ftitle->palette();
  pal.setColor(QPalette::Window, kOrange);
  pal.setColor(QPalette::WindowText, Qt::white);
  ftitle->setAutoFillBackground(true);
  ftitle->setPalette(pal);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Pnl_Client && event->type() == QEvent::Resize) FormResize();
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormResize() {
  const int w = Pnl_Client->width();
  const int h = Pnl_Client->height();
  PageSP1->setGeometry(0, 0, w, kPageHeight);
  flower->setGeometry(0, kPageHeight + 2, w, std::max(0, h - kPageHeight - 3));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Nothing more may reach the window; the application object is destroyed by
  // its owner once the event loop has ended, which stops the workers.
  fapp.notifier().setReceiver(tReceiver::Main, nullptr);
  Timer1->stop();
  fapp.sound().stop();
  audit("Logout", fapp.userName());
  event->accept();
}

bool TfrmMain::allowed(std::initializer_list<int> groups) {
  for (int g : groups)
    if (g == fapp.userGroup()) return true;
  showmsgboxW(this, kRefused);
  return false;
}

// ---------------------------------------------------------------- event list

void TfrmMain::addevent(const QString& object, int a, int kind, uint8_t event, uint16_t flag, double value) {
  tEventListModel::Row row;
  row.time = eventTimeText(QDateTime::currentDateTime());
  row.object = object;
  if (auto text = eventDescription(event, a, kind, flag, value)) {
    row.description = *text;
    row.hasDescription = true;
  }
  row.colourKey = eventColourKey(event, flag);
  fbatch.addRow(std::move(row));
}

void TfrmMain::addlog(const std::string& fip, int64_t faddr, int32_t fport, uint8_t fevent, uint16_t flevel) {
  fbatch.addLog({fip, faddr, fport, fevent, flevel, tDateTime::now()});
}

void TfrmMain::flushEvents() {
  // A log row that cannot be written is lost with the error shown; the screen goes on.
  if (auto failure = fbatch.flush(fapp, *fevents->model())) fnotice.show(*failure);
}

// ---------------------------------------------------------------- tree

tobjBox* TfrmMain::deviceOf(const QModelIndex& node) const {
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr || !ftree->isDeviceNode(node)) return nullptr;
  return reg->findByHandle(ftree->nodes()->handleOf(node));
}

bool TfrmMain::hasNode(const tobjBox& box) const {
  return fnewIndex.count(box.handle()) != 0 || ftree->nodes()->contains(box.handle());
}

void TfrmMain::setNodePicture(tobjBox& box, int index) {
  fcountsStale = true;
  // Pictures can be set before the node joins the tree with the rest of its burst.
  const auto pending = fnewIndex.find(box.handle());
  if (pending == fnewIndex.end()) {
    ftree->nodes()->setPicture(box.handle(), index);
  } else if (index >= 0 && index <= 8) {
    fnewNodes[pending->second].picture = static_cast<uint8_t>(index);
  }
}

void TfrmMain::addDeviceNode(tobjBox& box) {
  // A device announced twice (a list that arrives again) keeps its one node.
  if (hasNode(box)) return;
  fnewIndex.emplace(box.handle(), fnewNodes.size());
  fnewNodes.push_back({box.handle(), nameOf(box), ipOf(box), 1});
  box.factive = true;
  if (!fchassis->chassisShown()) fchassis->showchassis(true);
}

void TfrmMain::addboxnode(tobjBox& box) {
  if (hasNode(box)) return;
  addDeviceNode(box);
  fapp.registry()->setcurbox(&box);
}

void TfrmMain::updateServerNode() {
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr || !fcountsStale) return;
  // Counting visits every device under the registry lock, milliseconds for a large fleet: bursts
  // that follow one another faster than the gap share one count, made when the gap is over.
  const qint64 now = fcountClock.elapsed();
  const qint64 gap = countGapMs(reg->count());
  if (fcountedAtMs >= 0 && now - fcountedAtMs < gap) {
    if (!fcountTimer->isActive()) fcountTimer->start(static_cast<int>(gap - (now - fcountedAtMs)));
    return;
  }
  tFleetCounts counts;
  {
    auto lock = reg->lock();
    counts = countFleet(*reg);
  }
  fcountsStale = false;
  fcountedAtMs = now;
  ftree->nodes()->setServerText(serverNodeText(ftree->nodes()->serverAddress(), counts));
}

void TfrmMain::flushNewNodes() {
  if (fnewNodes.empty()) return;
  std::vector<tDeviceTreeModel::Device> nodes;
  nodes.swap(fnewNodes);
  fnewIndex.clear();
  fcountsStale = true;
  ftree->nodes()->append(std::move(nodes));  // one insert for the burst, the filter applied
}

bool TfrmMain::takePendingAdd(const tobjBox& box) {
  const auto it = std::find(fpendingAdds.begin(), fpendingAdds.end(), box.boxRD().ip);
  if (it == fpendingAdds.end()) return false;
  fpendingAdds.erase(it);
  return true;
}

void TfrmMain::followCurrent() {
  // The pages always show the current device.
  showbox();
  tobjBox* cur = fapp.registry()->curbox();
  if (cur == nullptr || !pocPageShown()) return;
  fpoc->sizepocgrid(cur->boxporttype());
  showpocvalues();
}

void TfrmMain::selectCurrentNode() {
  tobjBox* cur = fapp.registry()->curbox();
  if (cur == nullptr || !hasNode(*cur)) return;
  ftree->expand(fcomnode);
  ftree->selectDevice(cur->handle());
  ftree->setFocus();
}

void TfrmMain::loadboxnodes() {
  tobjBoxMen* reg = fapp.registry();
  {
    auto lock = reg->lock();
    if (reg->count() > 0) {
      for (int i = 0; i < reg->count(); ++i) addboxnode(*reg->getobjboxbyid(i));
      flushNewNodes();
      reg->setcurbox(reg->getobjboxbyid(0));
      selectCurrentNode();
      showbox();
    }
  }
  reg->startdev();
}

void TfrmMain::TreeView1Click(const QModelIndex& node) {
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr || !ftree->isDeviceNode(node)) return;
  auto lock = reg->lock();
  tobjBox* box = deviceOf(node);
  if (box == nullptr) return;
  PageSP1->setCurrentWidget(fchassis);
  reg->setcurbox(box);
  showbox();
}

void TfrmMain::Pop_AddServerPopup() {
  // No node at all is treated like the server node.
  const bool device = ftree->isDeviceNode(ftree->currentIndex());
  if (!device) N_AddServer->setEnabled(true);
  N_DeleteIP->setEnabled(device);
  N_ModifyAlias->setEnabled(true);
  SetNetParam->setVisible(device);
  POCManagement1->setVisible(device);
  Loggenerationconditions1->setVisible(device);
}

// ---------------------------------------------------------------- pages

bool TfrmMain::chassisPageShown() const {
  return PageSP1->currentWidget() == fchassis;
}

bool TfrmMain::pocPageShown() const {
  return PageSP1->currentWidget() == fpoc;
}

void TfrmMain::pageChanged(int) {
  tobjBoxMen* reg = fapp.registry();
  if (chassisPageShown()) {
    Timer1->stop();
    if (reg == nullptr) return;
    auto lock = reg->lock();
    if (reg->curbox()) showbox();
    return;
  }
  if (reg == nullptr) return;
  auto lock = reg->lock();
  tobjBox* cur = reg->curbox();
  if (cur == nullptr) return;
  fpoc->sizepocgrid(cur->boxporttype());
  showpocvalues();
  queryCurVol(*cur);
  Timer1->start();
}

void TfrmMain::showpocvalues() {
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr || !pocPageShown()) return;
  auto lock = reg->lock();
  if (tobjBox* cur = reg->curbox()) fpoc->showpocvalues(cur->boxporttype(), cur->curvol());
}

void TfrmMain::queryCurVol(tobjBox& box) {
  const std::array<uint8_t, 64> payload{};
  box.sendcmd(CMD_POC_CURRENT_VOLTAGE, payload);
}

void TfrmMain::Timer1Timer() {
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr || !pocPageShown()) return;
  auto lock = reg->lock();
  if (tobjBox* cur = reg->curbox()) queryCurVol(*cur);
}

void TfrmMain::showbox() {
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr) return;
  auto lock = reg->lock();
  tobjBox* cur = reg->curbox();
  if (cur == nullptr) return;
  fchassis->setDevice(nameOf(*cur), ipOf(*cur));
  fpanels[4]->setText(QStringLiteral("Local Device: ") + nameOf(*cur));
  setNodePicture(*cur, cur->nerror() > 0 ? 3 : 2);
  fchassis->setDeviceLamps(cur->inited(), cur->nerror() == 0);
  fchassis->lamp(29)->setOn(cur->inited());
  fchassis->paintLayout(cur->boxporttype(), cur->statusNew(), cur->inited());
  fdesk->refreshStale();
}

// ---------------------------------------------------------------- notifications

void TfrmMain::drainNotifications() {
  for (const tNotification& n : fsink->take()) dispatch(n);
  finishBurst();
}

void TfrmMain::handleNotification(const tNotification& n) {
  dispatch(n);
  finishBurst();
}

void TfrmMain::finishBurst() {
  flushNewNodes();
  updateServerNode();
  if (!fbatch.empty()) flushEvents();  // outside the registry lock: a failure box never holds up the workers
}

void TfrmMain::dispatch(const tNotification& n) {
  // The window's handlers for the kinds the shared dispatch maps; a local class reaches the
  // window's private handlers.
  class tHandler final : public tNotifyHandler {
   public:
    explicit tHandler(TfrmMain& w) : fw(w) {}
    void onServerLink(uint64_t online) override { fw.onServerLink(online); }
    void onCmdReply(uint64_t w, uint64_t l) override { fw.onCmdReply(w, l); }
    void onPocValues() override { fw.showpocvalues(); }  // the grid always shows the current device
    void onBoxOn(tobjBox& box, uint64_t firstContact) override { fw.onBoxOn(box, firstContact); }
    void onBoxOff(tobjBox& box) override { fw.onBoxOff(box); }
    void onCardPresent(tobjBox& box) override { fw.onCardPresent(box); }
    void onStatusChanged(tobjBox& box) override { fw.onStatusChanged(box); }
    void onPowerAlarm(tobjBox& box, uint16_t code, uint64_t port) override {
      fw.onPowerAlarm(box, code, port);
    }

   private:
    TfrmMain& fw;
  };
  tHandler handler(*this);
  tNotifyDispatch(handler).dispatch(fapp.registry(), n);
}

void TfrmMain::onBoxOn(tobjBox& box, uint64_t firstContact) {
  box.acceptNewStatus();
  const bool shown = chassisPageShown() && &box == fapp.registry()->curbox();
  if (firstContact != 0) {
    setNodePicture(box, 2);
  } else {
    if (shown) fchassis->setDeviceLamps(true, true);
    addlog(box.boxRD().ip, 0, 0, entBoxOn, 0);
    addevent(ipOf(box), 0, 0, entBoxOn, 0);
  }
  fdesk->control().feed().deviceChanged(box);
  if (firstContact == 0) setalarm(box, false);
  if (shown) showbox();
}

void TfrmMain::onBoxOff(tobjBox& box) {
  box.acceptNewStatus();
  addlog(box.boxRD().ip, 0, 0, entBoxOff, 0);
  addevent(ipOf(box), 0, 0, entBoxOff, 0);
  if (chassisPageShown() && &box == fapp.registry()->curbox()) fchassis->setDeviceLamps(false, false);
  fdesk->control().feed().deviceChanged(box);
  setalarm(box, true);
  if (&box == fapp.registry()->curbox()) fdesk->refreshStale();
}

void TfrmMain::onServerLink(uint64_t online) {
  const uint8_t kind = online != 0 ? entServerOn : entServerOff;
  const QString server = ftree->nodes()->serverAddress();
  addlog(server.toStdString(), 1, 1, kind, 0);
  addevent(server, 1, 1, kind, static_cast<uint16_t>(online & 0xFFFF));
  ftree->nodes()->setServerPicture(online != 0 ? 8 : 7);
  fdesk->control().feed().serverLink(online != 0, server);
  fdesk->refreshStale();
}

void TfrmMain::onCmdReply(uint64_t w, uint64_t l) {
  tobjBoxMen* reg = fapp.registry();
  if (w == 14) {
    loadboxnodes();
    return;
  }
  if (w != 0 || !reg->loadRES()) return;
  auto lock = reg->lock();
  tobjBox* box = reg->findByHandle(l);
  if (box == nullptr) return;
  if (!takePendingAdd(*box)) {
    // Announced by a later part of the server's list: it joins the tree with the
    // rest of its burst and never takes the pages from the device shown.
    addDeviceNode(*box);
    return;
  }
  addboxnode(*box);
  flushNewNodes();
  selectCurrentNode();
  followCurrent();
}

void TfrmMain::onCardPresent(tobjBox& box) {
  if (&box == fapp.registry()->curbox() && chassisPageShown()) showbox();
}

void TfrmMain::onStatusChanged(tobjBox& box) {
  const bool shown = chassisPageShown() && &box == fapp.registry()->curbox();
  dealstatus(box, shown);
  box.acceptNewStatus();
  // The alarms are read from the status just taken over; the sound follows them.
  fdesk->control().feed().deviceChanged(box);
  setalarm(box, box.nerror() > 0);
}

void TfrmMain::dealstatus(tobjBox& box, bool shown) {
  const int porttype = box.boxporttype();
  const tLayout layout = layoutOf(porttype);
  if (shown && (layout == tLayout::Four || layout == tLayout::Video))
    fchassis->prepareFourPage(layout == tLayout::Video);
  const uint8_t kind = statusEventOf(porttype);
  const QString ip = ipOf(box);
  for (const tStatusEntry& e : entriesOf(layout)) {
    if (!entryChanged(box.status(), box.statusNew(), e)) continue;
    const bool healthy = entryOn(box.statusNew(), e);
    box.EocDealError(healthy ? 1 : 0);
    if (shown) fchassis->setEntry(e, healthy);
    addlog(box.boxRD().ip, e.group, e.k, kind, healthy ? 1 : 0);
    addevent(ip, e.group, e.k, kind, healthy ? 1 : 0);
  }
  setNodePicture(box, box.nerror() > 0 ? 3 : 2);
  if (&box == fapp.registry()->curbox()) {
    fchassis->setDeviceLamps(box.inited(), box.nerror() == 0);
    if (layout == tLayout::Four)
      fchassis->lamp(37)->setOn(box.inited());
    else if (layout != tLayout::Video)
      fchassis->lamp(29)->setOn(box.inited());
  }
}

void TfrmMain::onPowerAlarm(tobjBox& box, uint16_t code, uint64_t port) {
  if (port < 1 || port > 16) return;
  const size_t i = port - 1;
  const uint16_t c = box.curvol().Port_Current[i];
  const uint16_t v = box.curvol().Port_Voltage[i];
  uint8_t kind = entpow_c;
  double value = pocCurrentmA(c);
  switch (code) {
    case NTF_POW_V_ALARM:
      kind = entpow_v;
      value = pocVoltageV(v);
      break;
    case NTF_POW_P_ALARM:
      kind = entpow_p;
      value = pocAlarmPowerW(c, v);
      break;
    case NTF_POW_C_CLEAR:
      kind = entpow_c_r;
      break;
    case NTF_POW_V_CLEAR:
      kind = entpow_v_r;
      value = pocVoltageV(v);
      break;
    case NTF_POW_P_CLEAR:
      kind = entpow_p_r;
      value = pocAlarmPowerW(c, v);
      break;
    default:
      break;
  }
  addevent(ipOf(box), 0, static_cast<int>(port), kind, 0, value);
  fdesk->control().feed().powerChanged(box);
}

void TfrmMain::setalarm(tobjBox& box, bool fault) {
  fcountsStale = true;  // the device came or went, or its faults changed: the server node counts again
  fdesk->control().setalarm(fault);
  if (fault)
    setNodePicture(box, 3);
  else if (box.nerror() == 0)
    setNodePicture(box, 2);
}

// ---------------------------------------------------------------- menus

void TfrmMain::lockSystem() {
  audit("Lock", fapp.userName());
  TfrmSysLock dlg(fapp, this);
  runModal(dlg);
  audit("Unlock", fapp.userName());
}

void TfrmMain::userManagement() {
  if (!allowed({0})) return;
  const tusers before = usersOf(fapp);
  TFrmSysUser dlg(fapp, this);
  runModal(dlg);
  for (const tAuditChange& c : userChanges(before, usersOf(fapp))) audit(c.action, c.object, c.details);
}

void TfrmMain::localParameter() {
  if (!allowed({0})) return;
  const tsysrun before = fapp.sysrun();
  TfrmSysSet dlg(fapp, this);
  runModal(dlg);
  const std::string changes = localParamChanges(before, fapp.sysrun());
  if (!changes.empty()) audit("Local parameters", "SysTb", changes);
}

void TfrmMain::alarmConfirm() {
  if (!allowed({0, 1})) return;
  confirmAll(QString());
}

void TfrmMain::confirmAll(const QString& comment) {
  tobjBoxMen* reg = fapp.registry();
  {
    std::unique_lock<std::recursive_mutex> lock;
    if (reg != nullptr) lock = reg->lock();
    fdesk->control().confirmAll(comment, [this](tobjBox& box) { setNodePicture(box, 2); });
    tobjBox* cur = reg != nullptr ? reg->curbox() : nullptr;
    if (chassisPageShown() && cur != nullptr && cur->inited()) fchassis->setWorkingLamp(true);
  }
  fcountsStale = true;
  updateServerNode();
}

void TfrmMain::showDevice(quint64 handle) {
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr) return;
  auto lock = reg->lock();
  tobjBox* box = reg->findByHandle(handle);
  if (box == nullptr || !hasNode(*box)) return;
  // A device the filter hides leaves the selection with the server node, not on another device.
  if (!ftree->selectDevice(handle)) ftree->selectServer();
  PageSP1->setCurrentWidget(fchassis);
  reg->setcurbox(box);
  showbox();
}

void TfrmMain::openAudit() {
  if (!allowed({0})) return;
  TFrmAudit dlg(fapp.audit(), this);
  runModal(dlg);
}

void TfrmMain::alarmSound(bool on) {
  if (!allowed({0, 1})) {
    // The check marks stay as they were.
    fsoundOn->setChecked(fapp.sysrun().balarmsound);
    fsoundOff->setChecked(!fapp.sysrun().balarmsound);
    return;
  }
  const bool before = fapp.sysrun().balarmsound;
  fapp.sysrun().balarmsound = on;
  if (!guardedAction(this, [this] { fapp.writeini(); })) {
    // Abandoned: the setting stays as sys.ini has it.
    fapp.sysrun().balarmsound = before;
    on = before;
  }
  fsoundOn->setChecked(on);
  fsoundOff->setChecked(!on);
  if (!on) fapp.sound().stop();
  if (on != before) fdesk->control().soundSettingChanged(on);
}

void TfrmMain::openLog() {
  if (!allowed({0, 1})) return;
  TFrmLog dlg(fapp, this);
  runModal(dlg);
}

void TfrmMain::helpFile() {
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
  showmsgboxW(this, QStringLiteral("Sorry,Help File Not Found!\r\n") + kHelpPath);
}

// ---------------------------------------------------------------- tree popup actions

void TfrmMain::addDevice() {
  TfrmAddDEV dlg(fapp, this);
  dlg.setbox(nullptr);
  if (runModal(dlg) != QDialog::Accepted) return;
  // The node appears when the server confirms the new device, which then becomes the current one.
  fpendingAdds.push_back(dlg.addrEdit()->text().trimmed().toStdString());
  audit("Device added", subjectOf(dlg.nameEdit()->text().trimmed().toStdString(), fpendingAdds.back()));
}

void TfrmMain::deleteDevice() {
  const uint64_t handle = ftree->currentHandle();
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr || handle == 0) return;
  if (!showmsgbox(this,
                  QStringLiteral("You are trying to delete the device. Are you sure you want to proceed?")))
    return;
  std::optional<QString> failure;
  std::string subject;
  {
    // The rule and the device go together under the registry lock, so no worker meets the device half
    // removed.
    auto lock = reg->lock();
    if (tobjBox* box = reg->findByHandle(handle)) {
      subject = subjectOf(box->boxRD().fname, box->boxRD().ip);
      failure = removeDevice(*box);
      if (!failure) fdesk->control().feed().deviceRemoved(handle);
    }
  }
  if (failure) {
    fnotice.show(*failure);  // after the lock: an open box must not hold up the workers
    return;
  }
  if (!subject.empty()) audit("Device deleted", subject);
  ftree->nodes()->remove(handle);
  fcountsStale = true;
  updateServerNode();
}

std::optional<QString> TfrmMain::removeDevice(tobjBox& box) {
  tobjBoxMen* reg = fapp.registry();
  try {
    if (box.powalarms() != nullptr) fapp.deleterule(box.powalarms());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());  // abandoned: the device stays
  }
  if (&box == reg->curbox()) reg->setcurbox(nullptr);
  reg->delboxByHandle(box.handle());
  return std::nullopt;
}

void TfrmMain::modifyNode() {
  const QModelIndex node = ftree->currentIndex();
  tobjBoxMen* reg = fapp.registry();
  if (!node.isValid() || reg == nullptr) return;
  if (!ftree->isDeviceNode(node)) {
    TfrmAddSerVer dlg(fapp, this);
    const QString before = ftree->nodes()->serverAddress();
    dlg.setServerAddr(before);
    if (runModal(dlg) != QDialog::Accepted) return;
    audit("Server address", "Server", (before + QStringLiteral(" -> ") + dlg.serverAddr()).toStdString());
    ftree->nodes()->setServerAddress(dlg.serverAddr());
    fcountsStale = true;
    updateServerNode();
    reg->link().iostop();
    return;
  }
  const uint64_t handle = ftree->currentHandle();
  tobjBox* box = nullptr;
  {
    auto lock = reg->lock();
    box = reg->findByHandle(handle);
  }
  if (box == nullptr) return;
  std::string before;
  {
    auto lock = reg->lock();
    before = subjectOf(box->boxRD().fname, box->boxRD().ip);
  }
  TfrmAddDEV dlg(fapp, this);
  dlg.setbox(box);
  if (runModal(dlg) != QDialog::Accepted) return;
  auto lock = reg->lock();
  if ((box = reg->findByHandle(handle)) == nullptr) return;
  audit("Device modified", before, "-> " + subjectOf(box->boxRD().fname, box->boxRD().ip));
  fdesk->control().feed().deviceRenamed(*box);
  ftree->nodes()->setDevice(handle, nameOf(*box), ipOf(*box));  // the filter applied to it again
  showbox();
}

void TfrmMain::deviceNetwork() {
  const QModelIndex node = ftree->currentIndex();
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr || !ftree->isDeviceNode(node)) return;
  tobjBox* box = nullptr;
  {
    auto lock = reg->lock();
    box = deviceOf(node);
  }
  if (box == nullptr) return;
  TfrmRemoteSet dlg(fapp, this);
  dlg.setfbox(box);
  runModal(dlg);
  fapp.notifier().setReceiver(tReceiver::Dialog, nullptr);
}

void TfrmMain::pocManagement() {
  TfrmPOC dlg(fapp, this);
  runModal(dlg);
  fapp.notifier().setReceiver(tReceiver::Dialog, nullptr);
}

void TfrmMain::powerAlarmRule() {
  TfrmLogRule dlg(fapp, this);
  runModal(dlg);
  fapp.notifier().setReceiver(tReceiver::Dialog, nullptr);
  // A deleted rule takes its alarm states along.
  if (tobjBoxMen* reg = fapp.registry()) {
    auto lock = reg->lock();
    if (tobjBox* cur = reg->curbox()) fdesk->control().feed().powerChanged(*cur);
  }
}

void TfrmMain::btnHelpClick() {
  const QModelIndex node = ftree->currentIndex();
  tobjBoxMen* reg = fapp.registry();
  if (reg == nullptr || !ftree->isDeviceNode(node)) return;
  QString ip;
  {
    auto lock = reg->lock();
    tobjBox* box = deviceOf(node);
    if (box == nullptr) return;
    ip = ipOf(*box);
  }
  if (startPing(ip) == tPingResult::NoTerminal) showmsgboxW(this, noTerminalMessage(ip));
}
