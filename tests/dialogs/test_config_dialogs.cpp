// Device, server and parameter dialogs, network settings and PoC management, with the
// frames they put on the wire as a recording loopback server receives them.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "ByteIO.h"
#include "Commands.h"
#include "DialogTestSupport.h"
#include "Notification.h"
#include "TfrmAddDEV.h"
#include "TfrmAddSerVer.h"
#include "TfrmLogRule.h"
#include "TfrmPOC.h"
#include "TfrmRemoteSet.h"
#include "TfrmSysSet.h"
#include "tApp.h"
#include "tChatterSettings.h"
#include "tClientDb.h"
#include "tNotifier.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {
// Builds the identification payload the tests expect in CMD_DEV_EDIT frames by letting Box_Ident_t
// lay out the address and name, so the expectation follows the same byte layout the dialogs send.
std::vector<uint8_t> identBytes(const std::string& ip, const std::string& name) {
  Box_Ident_t ident;
  ident.ip = ip;
  ident.fname = name;
  return ident.bytes();
}

// Builds an EOC status payload whose PoC word is the given value with the far-end flag set to 1;
// it is either appended after a Box_Info_t in CMD_DEV_INFO or sent alone as CMD_EOC_STATUS.
std::vector<uint8_t> statusWithConfig(uint16_t config) {
  MSG_EOC_STATUS_t s;
  s.PoC_ConfigStatus = config;
  s.FarEnd_EoC_Present = 1;
  return s.bytes();
}
}  // namespace

class DeviceDialogTest : public DialogTest {
 protected:
  void SetUp() override { connectDevices({tTestDevice{}}); }
};

TEST_F(DeviceDialogTest, AddSendsTheAddressAndNameAndTheAcknowledgementAddsTheDevice) {
  TfrmAddDEV dlg(*monitor);
  // Handle 0 puts the dialog in add mode: the caption reads Add Device and both fields start at
  // 192.168.1.200.
  dlg.setbox(0);
  dlg.show();
  EXPECT_EQ(dlg.captionLabel()->text(), "  Add Device");
  EXPECT_EQ(dlg.addrEdit()->text(), "192.168.1.200");
  EXPECT_EQ(dlg.nameEdit()->text(), "192.168.1.200");
  dlg.addrEdit()->setText("10.1.2.3");
  dlg.nameEdit()->setText("north rack");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  const auto adds = framesOf(CMD_DEV_ADD);
  ASSERT_EQ(adds.size(), 1u);
  // The add payload is 51 bytes, zero-padded: the address from offset 0 and the name from offset
  // 15, which leaves 36 bytes for the name.
  std::vector<uint8_t> expected(51, 0);
  const std::string ip = "10.1.2.3", name = "north rack";
  std::copy(ip.begin(), ip.end(), expected.begin());
  std::copy(name.begin(), name.end(), expected.begin() + 15);
  EXPECT_EQ(adds[0].payload, expected);
  EXPECT_EQ(adds[0].trailer, 0);
  EXPECT_EQ(registry->count(), 1);  // nothing is added before the server confirms

  Box_AddAck_t ack;
  ack.ip = ip;
  ack.fname = name;
  ack.id = 42;
  // The acknowledgement carries the server's id 42; only on receiving it does the registry gain a
  // second entry, at index 1.
  receive(CMD_DEV_ADD, ack.bytes(), 0);
  ASSERT_EQ(registry->count(), 2);
  EXPECT_EQ(device(1)->boxRD().fname, name);
  EXPECT_EQ(device(1)->boxRD().Id, 42);
}

TEST_F(DeviceDialogTest, AddressesThatAreNotDottedIPv4AreRefused) {
  // Three octets, an octet above 255, a host name, five octets, an empty field, and a stray space
  // and letter around an address are each refused with a message.
  for (const char* bad : {"10.1.2", "10.1.2.256", "host.local", "10.1.2.3.4", "", " 1.2.3.4x"}) {
    TfrmAddDEV dlg(*monitor);
    dlg.show();
    dlg.addrEdit()->setText(bad);
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted) << bad;
    EXPECT_TRUE(messages.last().contains("not a valid device address")) << bad;
  }
  // Lets any frame still in flight reach the recording server before the count, so a zero really
  // means nothing was sent.
  settle();
  EXPECT_EQ(server.count(CMD_DEV_ADD), 0u);
}

TEST_F(DeviceDialogTest, ModifyUnchangedSendsNothingAndAChangeIsPublishedWithTheNameCut) {
  {
    TfrmAddDEV dlg(*monitor);
    dlg.setbox(device(0)->handle());
    dlg.show();
    EXPECT_EQ(dlg.captionLabel()->text(), "  Modify Device");
    EXPECT_EQ(dlg.addrEdit()->text(), "10.0.0.5");
    EXPECT_EQ(dlg.nameEdit()->text(), "chassis");
    // Saving with nothing changed still accepts the dialog, but no CMD_DEV_EDIT goes out.
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    settle();
    EXPECT_EQ(server.count(CMD_DEV_EDIT), 0u);
  }
  TfrmAddDEV dlg(*monitor);
  dlg.setbox(device(0)->handle());
  dlg.show();
  // 35 ASCII bytes and a two-byte character: only the 35 bytes fit in 36.
  const std::string cut(35, 'x');
  dlg.nameEdit()->setText(QString::fromStdString(cut) + QStringLiteral("ü") + "more");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // The cut falls on a character boundary: 35 bytes plus the two bytes of ü would be 37, so ü and
  // everything after it are dropped rather than split.
  EXPECT_EQ(device(0)->boxRD().fname, cut);
  const auto edits = framesOf(CMD_DEV_EDIT);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].payload, identBytes("10.0.0.5", cut));
  // An edit carries trailer 1, where the add above carried 0.
  EXPECT_EQ(edits[0].trailer, 1);
}

class ServerAndParameterTest : public DialogTest {};

TEST_F(ServerAndParameterTest, ServerAddressIsStoredAndWrittenToTheIniOnlyWhenChanged) {
  const QString ini = fdir.filePath("sys.ini");
  {
    // An unchanged address is accepted without creating sys.ini.
    TfrmAddSerVer dlg(*app);
    dlg.setServerAddr("127.0.0.1");
    dlg.show();
    EXPECT_EQ(dlg.serverAddr(), "127.0.0.1");
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(ini));
  }
  {
    TfrmAddSerVer dlg(*app);
    // A host name is refused and the running server address keeps its earlier value.
    dlg.setServerAddr("server-1");
    dlg.show();
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.last().contains("not a valid server address"));
    EXPECT_EQ(app->sysrun().fserverip, "127.0.0.1");
  }
  TfrmAddSerVer dlg(*app);
  dlg.setServerAddr("192.168.7.9");
  dlg.show();
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(app->sysrun().fserverip, "192.168.7.9");
  QFile f(ini);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // A changed address is both stored in the running settings and written to sys.ini as a ServerIP
  // line.
  EXPECT_TRUE(f.readAll().contains("ServerIP=192.168.7.9"));
}

TEST_F(ServerAndParameterTest, LocalParametersShowSaveAndRefuseNonPositiveValues) {
  // Reads back the port, interval, offline and log-clear columns of the single SysTb row, in that
  // order.
  const auto stored = [&] {
    tDbResult r = app->db().query("select * from SysTb");
    return std::array<int64_t, 4>{r.fieldAsInteger("portnum"), r.fieldAsInteger("querytime"),
                                  r.fieldAsInteger("offtime"), r.fieldAsInteger("logclear")};
  };
  {
    TfrmSysSet dlg(*app);
    dlg.show();
    // The defaults the dialog shows: port 8088, interval 1, offline after 3, log cleared at 10000.
    EXPECT_EQ(dlg.portBox()->value(), 8088);
    EXPECT_EQ(dlg.intervalBox()->value(), 1);
    EXPECT_EQ(dlg.offlineBox()->value(), 3);
    EXPECT_EQ(dlg.logBox()->value(), 10000);
    // Unchanged: nothing is written (the row changed behind the dialog's back stays as it is).
    app->db().execsql("update SysTb set logclear=5");
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(stored()[3], 5);
  }
  {
    TfrmSysSet dlg(*app);
    dlg.show();
    // Zero is refused for the offline time; the message names the field and the running value
    // stays 3.
    dlg.offlineBox()->setValue(0);
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.last().contains("Offline When"));
    EXPECT_EQ(app->sysrun().offtime, 3);
  }
  TfrmSysSet dlg(*app);
  dlg.show();
  dlg.portBox()->setValue(9000);
  dlg.intervalBox()->setValue(2);
  dlg.offlineBox()->setValue(5);
  dlg.logBox()->setValue(20000);
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // A full change is written both to SysTb and to the running settings.
  EXPECT_EQ(stored(), (std::array<int64_t, 4>{9000, 2, 5, 20000}));
  const tsysrun& s = app->sysrun();
  EXPECT_EQ((std::array<int, 4>{s.portnum, s.querytime, s.offtime, s.logclear}),
            (std::array<int, 4>{9000, 2, 5, 20000}));
  EXPECT_EQ(s.offtimex, 3);  // the running time-out changes at the next start
}

// The chattering limits sit with the other local parameters and are kept in sys.ini.
TEST_F(ServerAndParameterTest, LocalParametersKeepTheChatterLimits) {
  const std::filesystem::path ini = app->workdir() / "sys.ini";
  {
    TfrmSysSet dlg(*app);
    dlg.show();
    // The chattering limits default to 3 raises within 60 seconds; a count of 1 is refused with a
    // message naming the field.
    EXPECT_EQ(dlg.chatterCountBox()->value(), 3);
    EXPECT_EQ(dlg.chatterSecondsBox()->value(), 60);
    dlg.chatterCountBox()->setValue(1);
    QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.last().contains("Alarm chatters when raised"));
  }
  TfrmSysSet dlg(*app);
  dlg.show();
  dlg.chatterCountBox()->setValue(4);
  dlg.chatterSecondsBox()->setValue(30);
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // Reading sys.ini back gives the saved pair, 4 raises within 30 seconds.
  EXPECT_EQ(tChatterSettings::read(ini), (tChatterSettings{4, 30}));
}

class RemoteSetTest : public DialogTest {
 protected:
  void SetUp() override {
    connectDevices({tTestDevice{}});
    // The dialog is opened for the single device before each test.
    dlg = std::make_unique<TfrmRemoteSet>(*monitor);
    dlg->setfbox(device(0)->handle());
    dlg->show();
    // Collects the network query that showing the dialog sends, so it has reached the server
    // before any test looks at the frames.
    framesOf(CMD_NET_QUERY);
  }
  // Destroys the dialog here, so it is gone before the rest of the fixture is torn down.
  void TearDown() override { dlg.reset(); }
  // Takes the accessor for one of the three four-octet rows (address, mask or gateway) and sets
  // its four spin boxes from v, first octet first.
  static void setFields(TfrmRemoteSet& d, QSpinBox* (TfrmRemoteSet::*field)(int) const, Octets4 v) {
    for (int i = 0; i < 4; ++i) (d.*field)(i)->setValue(v[static_cast<size_t>(i)]);
  }
  std::vector<int> values(QSpinBox* (TfrmRemoteSet::*field)(int) const) const {
    std::vector<int> out;
    for (int i = 0; i < 4; ++i) out.push_back(((*dlg).*field)(i)->value());
    return out;
  }
  void save() { QTest::mouseClick(dlg->saveButton(), Qt::LeftButton); }
  // The recording server's port, low byte first: port 8088 (0x1F98), for example, gives {0x98,
  // 0x1F}.
  std::vector<uint8_t> portBytes() const {
    const uint16_t p = server.port();
    return {static_cast<uint8_t>(p & 0xFF), static_cast<uint8_t>(p >> 8)};
  }
  std::unique_ptr<TfrmRemoteSet> dlg;
};

TEST_F(RemoteSetTest, ShowFillsTheTwelveOctetsAndQueriesWithEighteenZeroBytes) {
  EXPECT_EQ(values(&TfrmRemoteSet::ipField), (std::vector<int>{10, 0, 0, 5}));
  EXPECT_EQ(values(&TfrmRemoteSet::maskField), (std::vector<int>{255, 255, 255, 0}));
  EXPECT_EQ(values(&TfrmRemoteSet::gatewayField), (std::vector<int>{10, 0, 0, 1}));
  // The port field starts from the recording server's port, not from anything the device reported.
  EXPECT_EQ(dlg->portField()->value(), server.port());
  const auto queries = framesOf(CMD_NET_QUERY);
  ASSERT_EQ(queries.size(), 1u);
  // The query is 18 zero bytes, the same length as the CMD_NET_SET payload built below.
  EXPECT_EQ(queries[0].payload, std::vector<uint8_t>(18, 0));
  EXPECT_EQ(queries[0].trailer, 1);
}

TEST_F(RemoteSetTest, GatewayChangeSendsNetSetAndTheAcknowledgementPublishesTheDevice) {
  setFields(*dlg, &TfrmRemoteSet::gatewayField, {10, 0, 0, 254});
  dlg->portField()->setValue(1234);  // the port field never reaches the wire
  save();
  const auto sets = framesOf(CMD_NET_SET);
  ASSERT_EQ(sets.size(), 1u);
  // CMD_NET_SET is address, mask and gateway (four bytes each), then four zero bytes and the
  // server's port from portBytes; the 1234 typed in is not used.
  std::vector<uint8_t> expected = bytesOf({10, 0, 0, 5, 255, 255, 255, 0, 10, 0, 0, 254, 0, 0, 0, 0});
  const auto port = portBytes();
  expected.insert(expected.end(), port.begin(), port.end());
  EXPECT_EQ(sets[0].payload, expected);
  EXPECT_EQ(sets[0].trailer, 1);
  settle();
  // A gateway-only change sends no CMD_DEV_EDIT until the device acknowledges.
  EXPECT_EQ(server.count(CMD_DEV_EDIT), 0u);

  // Reply 3 for this device's handle is the acknowledgement; it brings the success notice and one
  // CMD_DEV_EDIT that still carries the device's unchanged address and name.
  app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 3, device(0)->handle());
  settle();
  EXPECT_EQ(messages.last(), "Set successfully.");
  const auto edits = framesOf(CMD_DEV_EDIT);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].payload, identBytes("10.0.0.5", "chassis"));
}

TEST_F(RemoteSetTest, AddressChangeSendsNetSetThenDevEditAndAnotherOnTheAcknowledgement) {
  setFields(*dlg, &TfrmRemoteSet::ipField, {10, 0, 0, 77});
  save();
  // An address change sends CMD_DEV_EDIT at once with the new address, without waiting for the
  // acknowledgement.
  const auto edits = framesOf(CMD_DEV_EDIT);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].payload, identBytes("10.0.0.77", "chassis"));
  const auto frames = server.frames();
  const auto setAt =
      std::find_if(frames.begin(), frames.end(), [](auto& f) { return f.cmdtype == CMD_NET_SET; });
  const auto editAt =
      std::find_if(frames.begin(), frames.end(), [](auto& f) { return f.cmdtype == CMD_DEV_EDIT; });
  ASSERT_NE(setAt, frames.end());
  // The iterators compare positions in arrival order, so CMD_NET_SET must come before
  // CMD_DEV_EDIT.
  EXPECT_LT(setAt, editAt);
  // The first four payload bytes of CMD_NET_SET carry the new address.
  EXPECT_EQ(std::vector<uint8_t>(setAt->payload.begin(), setAt->payload.begin() + 4),
            bytesOf({10, 0, 0, 77}));
  EXPECT_EQ(device(0)->boxRD().ip, "10.0.0.77");

  app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 3, device(0)->handle());
  settle();
  // The acknowledgement brings a second CMD_DEV_EDIT on top of the one sent at save, two in all.
  EXPECT_EQ(framesOf(CMD_DEV_EDIT, 2).size(), 2u);
  // Saving again without a change sends nothing more.
  server.clearFrames();
  save();
  settle();
  EXPECT_TRUE(server.frames().empty());
}

TEST_F(RemoteSetTest, QueryAnswerRefreshesMaskAndGatewayButNotAnAddressBeingEdited) {
  // The address row is edited first, so the answer below must not overwrite it.
  setFields(*dlg, &TfrmRemoteSet::ipField, {172, 16, 0, 9});
  NetCard_InfoQuery_t answer;
  answer.IpAddr = {10, 0, 0, 5};
  answer.SubMask = {255, 255, 0, 0};
  answer.GatewayAddr = {10, 0, 9, 9};
  receive(CMD_NET_QUERY, answer.bytes(), 1);  // the device stores it and tells the open dialog (4)
  settle();
  EXPECT_EQ(values(&TfrmRemoteSet::maskField), (std::vector<int>{255, 255, 0, 0}));
  EXPECT_EQ(values(&TfrmRemoteSet::gatewayField), (std::vector<int>{10, 0, 9, 9}));
  EXPECT_EQ(values(&TfrmRemoteSet::ipField), (std::vector<int>{172, 16, 0, 9}));
  // Other replies do nothing.
  app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 12, 0);
  settle();
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(RemoteSetTest, ClosingUnregistersTheDialog) {
  // The open dialog is the Dialog receiver until it is closed.
  EXPECT_TRUE(app->notifier().hasReceiver(tReceiver::Dialog));
  dlg->reject();
  EXPECT_FALSE(app->notifier().hasReceiver(tReceiver::Dialog));
}

class PocTest : public DialogTest {
 protected:
  // Reports the device with the given version and PoC word through CMD_DEV_INFO, checks that the
  // word reached the device's status, makes it the current device and opens the PoC dialog on it.
  void open(uint16_t version, uint16_t config) {
    tTestDevice d;
    d.version = version;
    connectDevices({d});
    Box_Info_t b;
    b.Id = d.id;
    b.fname = d.name;
    b.ip = d.ip;
    b.GatewayAddr = d.gateway;
    b.Version = version;
    std::vector<uint8_t> payload = b.bytes();
    const auto status = statusWithConfig(config);
    payload.insert(payload.end(), status.begin(), status.end());
    receive(CMD_DEV_INFO, payload, d.id);
    ASSERT_EQ(device(0)->status().PoC_ConfigStatus, config);
    registry->setcurbox(device(0));
    dlg = std::make_unique<TfrmPOC>(*monitor);
    dlg->show();
  }
  // Selects a port's entry by its text, On or Off.
  void choose(int port, const char* text) { dlg->choice(port)->setCurrentText(text); }
  void save() { QTest::mouseClick(dlg->saveButton(), Qt::LeftButton); }
  std::unique_ptr<TfrmPOC> dlg;
};

TEST_F(PocTest, ChoicesFollowTheWordAndASaveSendsTheNewWordThenFFFF) {
  // Bit n-1 of the word is port n: 0x0005 sets bits 0 and 2, so ports 1 and 3 show On.
  open(0x0F00, 0x0005);
  for (int port = 1; port <= 16; ++port) {
    EXPECT_EQ(dlg->choice(port)->currentText(), port == 1 || port == 3 ? "On" : "Off") << port;
    EXPECT_TRUE(dlg->choice(port)->isEnabled());
  }
  // Port 2's list has three entries; the third, which is empty, is used at the end of this test.
  EXPECT_EQ(dlg->choice(2)->count(), 3);
  choose(2, "On");
  choose(3, "Off");
  save();
  const auto sets = framesOf(CMD_POC_SET);
  ASSERT_EQ(sets.size(), 1u);
  // Ports 1 and 2 on and port 3 off give 0x0003, sent low byte first and followed by 0xFF 0xFF.
  EXPECT_EQ(sets[0].payload, bytesOf({0x03, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(sets[0].trailer, 1);
  // The device's word is updated at save, before any report from the device.
  EXPECT_EQ(device(0)->status().PoC_ConfigStatus, 0x0003);
  // A report of the new word is no change any more.
  receive(CMD_EOC_STATUS, statusWithConfig(0x0003), 1);
  EXPECT_EQ(device(0)->status().PoC_ConfigStatus, 0x0003);

  server.clearFrames();
  save();
  settle();
  // A save with the word unchanged sends nothing.
  EXPECT_EQ(server.count(CMD_POC_SET), 0u);
  // The empty third entry of port 2 counts as off.
  dlg->choice(2)->setCurrentIndex(2);
  save();
  const auto again = framesOf(CMD_POC_SET);
  ASSERT_EQ(again.size(), 1u);
  // With port 2 off again only port 1 remains, giving 0x0001.
  EXPECT_EQ(again[0].payload, bytesOf({0x01, 0x00, 0xFF, 0xFF}));
}

TEST_F(PocTest, PortTypeTwoDisablesPortsNineToSixteenAndTheirBitsGoUnchanged) {
  open(0x0800, 0x8100);  // ports 9 and 16 on
  // Only ports 1 to 8 can be changed for this version.
  for (int port = 1; port <= 16; ++port) EXPECT_EQ(dlg->choice(port)->isEnabled(), port <= 8) << port;
  choose(4, "On");
  save();
  const auto sets = framesOf(CMD_POC_SET);
  ASSERT_EQ(sets.size(), 1u);
  // Port 4 adds bit 3 (0x08) to the low byte; the high byte 0x81 is kept from the reported word
  // although ports 9 to 16 are disabled.
  EXPECT_EQ(sets[0].payload, bytesOf({0x08, 0x81, 0xFF, 0xFF}));
}

// The ten-port chassis keeps all sixteen choices open, not its ten PoC ports.
TEST_F(PocTest, PortTypeEightEnablesAllSixteen) {
  open(0x1A00, 0x0000);
  for (int port = 1; port <= 16; ++port) EXPECT_TRUE(dlg->choice(port)->isEnabled()) << port;
}

TEST_F(PocTest, PortTypeThreeEnablesFourAndOnlyReplyTwelveSaysSaved) {
  open(0x0400, 0x0000);
  // Only ports 1 to 4 can be changed for this version.
  for (int port = 1; port <= 16; ++port) EXPECT_EQ(dlg->choice(port)->isEnabled(), port <= 4) << port;
  // Replies 3 and 4 belong to the network dialog and bring no message here.
  app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 3, 0);
  app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 4, 0);
  settle();
  EXPECT_TRUE(messages.boxes.empty());
  app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 12, 0);
  settle();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.last(), "Configuration saved.");
  // The confirmation is a plain notice, not a yes/no question.
  EXPECT_FALSE(messages.boxes[0].yesNo);
}

// A device's name and address reach the caption strip as they are: never as markup.
class CaptionTest : public DialogTest {};

TEST_F(CaptionTest, EveryDeviceDialogShowsTheDeviceNameAndAddressAsPlainText) {
  // Markup, an entity text and a name containing a right-to-left override must each reach the
  // labels unchanged as text.
  const std::string names[] = {"<b>x</b>", "<img src=/dev/zero>", "&lt;a&gt;", "a\u202Eb"};
  // What the device keeps of each name: the link drops direction overrides where it reads the wire.
  const std::string kept[] = {"<b>x</b>", "<img src=/dev/zero>", "&lt;a&gt;", "ab"};
  std::vector<tTestDevice> devices;
  for (size_t i = 0; i < std::size(names); ++i) {
    tTestDevice d;
    d.id = static_cast<uint16_t>(i + 1);
    d.name = names[i];
    d.ip = {10, 0, 0, static_cast<uint8_t>(i + 1)};
    devices.push_back(d);
  }
  connectDevices(devices);
  for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
    tobjBox* box = device(i);
    ASSERT_EQ(box->boxRD().fname, kept[i]);
    registry->setcurbox(box);
    // Each dialog shows "name (address)" for the device.
    const QString expected = QString::fromStdString(kept[i] + " (10.0.0." + std::to_string(i + 1) + ")");
    TfrmAddDEV modify(*monitor);
    modify.setbox(box->handle());
    TfrmRemoteSet remote(*monitor);
    remote.setfbox(box->handle());
    TfrmPOC poc(*monitor);
    TfrmLogRule rule(*monitor);
    // The four device dialogs share tDialogFrame, so one loop checks the device label and the
    // caption of each.
    for (tDialogFrame* dlg : std::initializer_list<tDialogFrame*>{&modify, &remote, &poc, &rule}) {
      dlg->show();
      EXPECT_EQ(dlg->deviceLabel()->text(), expected) << dlg->metaObject()->className() << " " << names[i];
      EXPECT_EQ(dlg->deviceLabel()->textFormat(), Qt::PlainText) << dlg->metaObject()->className();
      EXPECT_TRUE(dlg->deviceLabel()->isVisible()) << dlg->metaObject()->className();
      EXPECT_EQ(dlg->captionLabel()->textFormat(), Qt::PlainText) << dlg->metaObject()->className();
      dlg->reject();
    }
  }
}

// A re-addressed chassis is polled again: both dialogs hand editbox a changed copy, so the registry sees
// that the address differs from the device's own and sends the device back to New.
TEST_F(DeviceDialogTest, ANewAddressSendsTheDeviceBackToNew) {
  // Both passes change the address of the same device, first through the Modify dialog and then
  // through the network dialog.
  enum Path { Modify, Network };
  for (Path path : {Modify, Network}) {
    Box_Info_t b;
    b.Id = 1;
    b.fname = "chassis";
    b.ip = {10, 0, 0, 5};
    b.Version = 0x0F00;
    std::vector<uint8_t> payload = b.bytes();
    const auto status = statusWithConfig(0);
    payload.insert(payload.end(), status.begin(), status.end());
    // Sent at the top of each pass so the device is initialised again, since the previous pass
    // sent it back to New.
    receive(CMD_DEV_INFO, payload, 1);
    ASSERT_TRUE(device(0)->inited());
    const std::string before = device(0)->boxRD().ip;
    const std::string after = path == Modify ? "10.0.0.99" : "10.0.0.77";
    // Frames from the previous pass must all have arrived before they are cleared, or they would
    // be counted in this pass.
    settle();  // the previous path's frames have all arrived before they are cleared
    server.clearFrames();
    if (path == Modify) {
      TfrmAddDEV dlg(*monitor);
      dlg.setbox(device(0)->handle());
      dlg.show();
      dlg.addrEdit()->setText(QString::fromStdString(after));
      QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    } else {
      TfrmRemoteSet dlg(*monitor);
      dlg.setfbox(device(0)->handle());
      dlg.show();
      dlg.ipField(3)->setValue(77);
      QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
    }
    EXPECT_FALSE(device(0)->inited()) << path;
    // The changed address leaves the device uninitialised and marked as new, so it is polled
    // again.
    EXPECT_TRUE(device(0)->isfirsted()) << path;
    EXPECT_EQ(device(0)->boxRD().ip, after) << path;
    const auto edits = framesOf(CMD_DEV_EDIT);
    ASSERT_EQ(edits.size(), 1u) << path;
    EXPECT_EQ(edits[0].payload, identBytes(after, "chassis")) << path;
    // Put back for the next path.
    tbox restore = device(0)->boxRD();
    restore.ip = before;
    // Restoring the old address goes through editbox too, which again differs from the device's
    // own address.
    registry->editbox(restore);
  }
}

TEST_F(DeviceDialogTest, EnterSavesOnceAndEscapeCancels) {
  {
    TfrmAddDEV dlg(*monitor);
    dlg.show();
    // The dialog must be the active window for focus changes and key presses to take effect.
    QApplication::setActiveWindow(&dlg);
    dlg.addrEdit()->setText("10.1.2.3");
    dlg.nameEdit()->setFocus();
    QTest::keyClick(dlg.nameEdit(), Qt::Key_Tab);
    EXPECT_FALSE(dlg.nameEdit()->hasFocus());
    // Return saves even though focus has moved away from the name field, and only one CMD_DEV_ADD
    // goes out.
    QTest::keyClick(dlg.nameEdit(), Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(framesOf(CMD_DEV_ADD).size(), 1u);
  }
  TfrmAddDEV dlg(*monitor);
  dlg.show();
  QTest::keyClick(dlg.addrEdit(), Qt::Key_Escape);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  settle();
  // Escape cancels, so the count stays at the one add from the first block.
  EXPECT_EQ(server.count(CMD_DEV_ADD), 1u);
}

TEST_F(DeviceDialogTest, ModifyForADeviceThatLeftTheListIsRefused) {
  TfrmAddDEV dlg(*monitor);
  dlg.setbox(device(0)->handle());
  dlg.show();
  {
    // The device is removed under the registry lock, which is released at the end of the block
    // before the dialog is used.
    auto hold = registry->lock();
    registry->delbox(tbox(device(0)->boxRD()));
  }
  server.clearFrames();
  dlg.addrEdit()->setText("10.0.0.9");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(messages.last().contains("no longer in the device list"));
  settle();
  EXPECT_EQ(server.count(CMD_DEV_EDIT), 0u);
}

// The query answer of another chassis does not fill this dialog's fields.
TEST_F(RemoteSetTest, RepliesAboutAnotherDeviceAreIgnored) {
  // The device's stored mask is changed, so a reply naming this device shows whether the fields
  // are refilled from it.
  device(0)->boxRD().SubMask = "255.0.0.0";
  // Handle plus 1000 names no device, so the fields keep their values.
  app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 4, device(0)->handle() + 1000);
  settle();
  EXPECT_EQ(values(&TfrmRemoteSet::maskField), (std::vector<int>{255, 255, 255, 0}));
  app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, 4, device(0)->handle());
  settle();
  EXPECT_EQ(values(&TfrmRemoteSet::maskField), (std::vector<int>{255, 0, 0, 0}));
}

// Removed while its dialog is open: Save is refused and said, and the replies that still come for it
// touch neither the wire nor the fields.
TEST_F(RemoteSetTest, ADeviceThatLeftTheListIsReportedAndNotTouched) {
  // The handle is kept before removal, because device(0) no longer reaches the removed device
  // afterwards.
  const uint64_t handle = device(0)->handle();
  {
    auto hold = registry->lock();
    registry->delbox(tbox(device(0)->boxRD()));
  }
  settle();
  server.clearFrames();
  setFields(*dlg, &TfrmRemoteSet::gatewayField, {10, 0, 0, 254});
  save();
  EXPECT_TRUE(messages.last().contains("no longer in the device list")) << messages.last().toStdString();
  // Replies 3 and 4 for the removed handle send no frame and leave the typed gateway in place.
  for (uint64_t reply : {3, 4}) app->notifier().post(tReceiver::Dialog, NTF_CMD_REPLY, reply, handle);
  settle();
  EXPECT_EQ(server.count(CMD_NET_SET), 0u);
  EXPECT_EQ(server.count(CMD_DEV_EDIT), 0u);
  EXPECT_EQ(values(&TfrmRemoteSet::gatewayField), (std::vector<int>{10, 0, 0, 254}));
}

class TwoDevicePocTest : public DialogTest {};

TEST_F(TwoDevicePocTest, SaveActsOnTheDeviceShownAndIsRefusedOnceItIsGone) {
  tTestDevice a, b;
  b.id = 2;
  b.name = "other";
  b.ip = {10, 0, 0, 6};
  connectDevices({a, b});
  // The dialog is opened while device 0 is current.
  registry->setcurbox(device(0));
  TfrmPOC dlg(*monitor);
  dlg.show();
  EXPECT_EQ(dlg.deviceLabel()->text(), "chassis (10.0.0.5)");
  // Changing the current device after the dialog opened must not change which device the save acts
  // on.
  registry->setcurbox(device(1));
  dlg.choice(4)->setCurrentText("On");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  const auto sets = framesOf(CMD_POC_SET);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].trailer, 1);
  // Port 4 on gives 0x0008 for the device shown; the other device's word stays 0.
  EXPECT_EQ(device(0)->status().PoC_ConfigStatus, 0x0008);
  EXPECT_EQ(device(1)->status().PoC_ConfigStatus, 0x0000);

  {
    auto hold = registry->lock();
    registry->delbox(tbox(device(0)->boxRD()));
  }
  server.clearFrames();
  dlg.choice(5)->setCurrentText("On");
  QTest::mouseClick(dlg.saveButton(), Qt::LeftButton);
  EXPECT_TRUE(messages.last().contains("no longer in the device list"));
  settle();
  EXPECT_EQ(server.count(CMD_POC_SET), 0u);
  EXPECT_EQ(device(0)->status().PoC_ConfigStatus, 0x0000);  // the survivor, now first in the list
}
