/*
 * Test fixture that drives the main console window against a real application object in a
 * temporary directory. SetUp forces the C locale and reserves a loopback port that refuses
 * connections. It then seeds local parameters through a short-lived application object, logs in as
 * admin, and installs hooks that record every message box (answering yes) and every dialog
 * (rejecting it). The helpers inject frames straight into the registry and pump the Qt event
 * queue, then read results back from the tree, lamps, event list and the SysLOG and SysAudit
 * tables. loginAs must come before openConsole, and every window-based helper needs openConsole
 * first.
 */
#include "ConsoleFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QLocale>

#include "ByteIO.h"
#include "DeviceListFrames.h"
#include "DialogRunner.h"
#include "FrameCodec.h"
#include "MessageBox.h"
#include "tChassisPanel.h"
#include "tClientDb.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tEventListModel.h"
#include "tLamp.h"
#include "tPassword.h"
#include "tobjBoxMen.h"

MSG_EOC_STATUS_t healthyStatus() {
  MSG_EOC_STATUS_t s;
  s.P1.link = s.P2.link = s.P3.link = 1;
  s.FarEnd_EoC_Present = 0x0F;
  s.PoC_SupplyStatus = 0xFFFF;
  s.PoC_ConfigStatus = 0xFFFF;
  return s;
}

// Clears a single supply bit: bit 4 gives 0xFFFF & ~0x0010 = 0xFFEF. The cast keeps the 32-bit
// complement within the 16-bit field, so only bits 0..15 have any effect.
MSG_EOC_STATUS_t supplyDown(int bit) {
  MSG_EOC_STATUS_t s = healthyStatus();
  s.PoC_SupplyStatus &= static_cast<uint16_t>(~(1u << bit));
  return s;
}

std::ostream& operator<<(std::ostream& os, const tAuditLine& l) {
  return os << l.user << " | " << l.action << " | " << l.object << " | " << l.details;
}

// Filtering happens here rather than in SQL. An empty action keeps every row, and Id order makes
// the result oldest first.
std::vector<tAuditLine> ConsoleTest::audit(const std::string& action) {
  std::vector<tAuditLine> out;
  for (tDbResult r = app->db().query("SELECT * FROM SysAudit ORDER BY Id"); !r.eof(); r.next()) {
    tAuditLine l{r.fieldAsString("fuser"), r.fieldAsString("faction"), r.fieldAsString("fobject"),
                 r.fieldAsString("fdetails")};
    if (action.empty() || l.action == action) out.push_back(l);
  }
  return out;
}

namespace {

// Binds 127.0.0.1 on an ephemeral port without listening; returns the socket and its port.
std::pair<int, uint16_t> closedPort() {
  // With sin_port left at 0 the kernel picks a free port. getsockname then reads that port back.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot reserve a port");
  // The socket must stay open so the port is not handed out again. TearDown closes it through
  // fclosedPort.
  return {fd, ntohs(a.sin_port)};
}

}  // namespace

// The window is destroyed before the application object, because it was built on a reference to
// *app. Dropping the old object first also means only one application object ever works on the
// directory at a time.
void ConsoleTest::newApp() {
  main.reset();
  app.reset();
  app = std::make_unique<tApp>(dir.path());
  ASSERT_TRUE(app->checkuser("admin", "tulpe"));
}

void ConsoleTest::SetUp() {
  // Readings in the texts follow the default locale; these tests expect a decimal point.
  QLocale::setDefault(QLocale::c());
  const auto [fd, port] = closedPort();
  fclosedPort = fd;
  {
    // The silence limit is read when the application object is created.
    tApp seed(dir.path());
    // The seed object goes out of scope before newApp, so the new object starts from these stored
    // values. The later audit test expects offtime 3600 and querytime 1 from this call.
    seed.setLocalParams(port, 3600, 10000, 1);
  }
  newApp();
  // Message boxes are answered true, and dialogs are recorded by class name and rejected, so they
  // change nothing. Tests that need an accepted dialog replace this hook.
  setMessageHook([this](const QString& text, bool yesNo) {
    messages.push_back({text, yesNo});
    return true;
  });
  setDialogHook([this](QDialog& d) {
    dialogs.emplace_back(d.metaObject()->className());
    return int(QDialog::Rejected);
  });
}

void ConsoleTest::TearDown() {
  main.reset();
  app.reset();
  if (fclosedPort >= 0) ::close(fclosedPort);
  // The hooks capture this, so they are cleared before the fixture goes away.
  setMessageHook({});
  setDialogHook({});
}

// The id and name follow the group, so group 2 becomes id 102, "user2". The stored password is the
// hash, while checkuser is given the plain "pw".
void ConsoleTest::loginAs(int32_t group) {
  tuser& u = app->adduser();
  u.id = 100 + group;
  u.usergroup = group;
  u.username = "user" + std::to_string(group);
  u.password = hashPassword("pw");
  ASSERT_TRUE(app->checkuser(u.username, "pw"));
}

void ConsoleTest::openConsole() {
  main = std::make_unique<TfrmMain>(*app);
  main->resize(1400, 900);
  main->show();
  pump();
}

// Three rounds let handlers that post further events have those events handled before the test
// reads state.
void ConsoleTest::pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

void ConsoleTest::frame(uint16_t cmd, const std::vector<uint8_t>& payload, uint16_t trailer) {
  app->registry()->recvdata(buildframe(cmd, payload, trailer));
  pump();
}

// Devices get ids in list order, so {4, 1, 1} yields ids 1, 2 and 3, each then sent the same first
// status.
void ConsoleTest::loadDevices(const std::vector<int>& porttypes, const MSG_EOC_STATUS_t& first) {
  frame(CMD_RES_LIST, deviceListPayload(porttypes));
  for (size_t i = 0; i < porttypes.size(); ++i) sendStatus(static_cast<uint16_t>(i + 1), first);
}

// A linear search by Id over the registry's index order. It throws rather than returning null, so
// a missing id fails the test with its number.
tobjBox& device(tobjBoxMen& reg, uint16_t id) {
  for (int i = 0; i < reg.count(); ++i)
    if (reg.getobjboxbyid(i)->boxRD().Id == id) return *reg.getobjboxbyid(i);
  throw std::runtime_error("no device " + std::to_string(id));
}

tobjBox& ConsoleTest::device(uint16_t id) {
  return ::device(*app->registry(), id);
}

int ConsoleTest::nodePicture(uint16_t id) {
  return main->tree()->nodes()->picture(device(id).handle());
}

bool ConsoleTest::lampOn(int n) {
  return main->chassis()->lamp(n)->isOn();
}

bool ConsoleTest::lampVisible(int n) {
  return !main->chassis()->lamp(n)->isHidden();
}

int ConsoleTest::eventRows() {
  return main->events()->rowCount();
}

QString ConsoleTest::eventText(int row) {
  return main->events()->row(row).description;
}

int ConsoleTest::eventKey(int row) {
  return main->events()->row(row).colourKey;
}

std::vector<tStoredLogRow> ConsoleTest::logRows() {
  std::vector<tStoredLogRow> rows;
  tDbResult r = app->db().query("SELECT * FROM SysLOG ORDER BY Id");
  for (; !r.eof(); r.next())
    rows.push_back({r.fieldAsString("fip"), r.fieldAsInteger("faddr"), r.fieldAsInteger("fport"),
                    r.fieldAsInteger("fevent"), r.fieldAsInteger("flevel")});
  return rows;
}

void ConsoleTest::clickDevice(uint16_t id) {
  selectNode(id);
  // Emitting nodeClicked on the current index reproduces a left click after the selection.
  emit main->tree()->nodeClicked(main->tree()->currentIndex());
  pump();
}

void ConsoleTest::selectNode(uint16_t id) {
  const uint64_t handle = device(id).handle();
  // An ASSERT inside this void helper returns only from the helper, and the calling test goes on
  // running.
  ASSERT_TRUE(main->tree()->selectDevice(handle)) << "no node shown for device " << id;
  ASSERT_EQ(main->tree()->currentHandle(), handle);
}

int ConsoleTest::treeRows() {
  return main->tree()->model()->rowCount(main->serverNode());
}

QString ConsoleTest::treeText(int row) {
  return main->tree()->model()->index(row, 0, main->serverNode()).data().toString();
}

QString ConsoleTest::nodeText(uint16_t id) {
  return main->tree()->nodes()->indexOf(device(id).handle()).data().toString();
}

void ConsoleTest::trigger(const char* actionName) {
  // The action is looked up by object name among all of the window's children.
  auto* a = main->findChild<QAction*>(QString::fromLatin1(actionName));
  ASSERT_NE(a, nullptr) << actionName;
  a->trigger();
  pump();
}
