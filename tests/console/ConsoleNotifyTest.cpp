// Notification handling: device status, on/off line, server link, list loading,
// deleted devices, and what each does to lamps, tree pictures, events, log and fault counts.
#include <QLabel>
#include <QTabWidget>

#include "ConsoleFixture.h"
#include "DialogRunner.h"
#include "EventKinds.h"
#include "MessageBox.h"
#include "tAlarmSound.h"
#include "tChassisPanel.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tEventListModel.h"
#include "tobjBoxMen.h"

namespace {

// Uses the shared console fixture as it is. loadDevices takes one port type per device and numbers
// the devices from 1. The assertions show their names as devN and their addresses as 192.168.1.N.
class ConsoleNotify : public ConsoleTest {};

// Before any device exists, the only event row is admin's login, with key 0 and one matching log
// row. Loading the list then makes device 1 current in the registry and in the tree alike.
TEST_F(ConsoleNotify, FirstShowLogsTheLoginAndListLoadMakesFirstDeviceCurrent) {
  openConsole();
  ASSERT_EQ(eventRows(), 1);
  EXPECT_EQ(eventText(0), QStringLiteral("User Login"));
  EXPECT_EQ(main->events()->row(0).object, QStringLiteral("admin"));
  EXPECT_EQ(eventKey(0), 0);
  EXPECT_EQ(logRows(), (std::vector<tStoredLogRow>{{"admin", 0, 0, entLogin, 0}}));
  EXPECT_EQ(main->statusPanel(0), QStringLiteral("Local User：admin"));
  EXPECT_FALSE(main->chassis()->chassisShown()) << "pictures stay hidden until a device node exists";

  // Loads two devices with port types 4 and 2. Port type 4 is why the multi-port page shows
  // EOU16.jpg.
  loadDevices({4, 2});
  tobjBoxMen& reg = *app->registry();
  EXPECT_EQ(reg.curbox(), &device(1));
  EXPECT_EQ(main->tree()->currentHandle(), device(1).handle());
  EXPECT_EQ(treeRows(), 2);
  EXPECT_TRUE(main->chassis()->chassisShown());
  EXPECT_EQ(nodePicture(1), 2);
  EXPECT_EQ(nodePicture(2), 2);
  EXPECT_EQ(main->chassis()->multiPicture(), QStringLiteral("res/EOU16.jpg"));
  EXPECT_EQ(main->statusPanel(4), QStringLiteral("Local Device: dev1"));
  EXPECT_EQ(main->chassis()->deviceAddr()->text(), QStringLiteral("192.168.1.1"));
  EXPECT_EQ(eventRows(), 1) << "first contact adds no row";
}

// Clears one supply bit and then restores it, giving one fault and then one recovery. The lamp,
// fault count, tree picture, sound and log row are checked in both directions.
TEST_F(ConsoleNotify, SupplyBitOfReceiverFallsAndRises) {
  openConsole();
  loadDevices({4});
  tobjBox& d = device(1);
  ASSERT_EQ(d.nerror(), 0u);
  ASSERT_TRUE(lampOn(10));
  const int before = eventRows();

  MSG_EOC_STATUS_t s = healthyStatus();
  // Bit 4 counts from zero, but the event text and the third log field number the entry 5, so this
  // clear is reported as POW 5.
  s.PoC_SupplyStatus &= ~(1u << 4);
  sendStatus(1, s);
  EXPECT_FALSE(lampOn(10));
  EXPECT_EQ(d.nerror(), 1u);
  ASSERT_EQ(eventRows(), before + 1);
  EXPECT_EQ(eventText(before), QStringLiteral("POW 5 no signal"));
  EXPECT_EQ(eventKey(before), 1) << "red";
  EXPECT_EQ(nodePicture(1), 3);
  EXPECT_FALSE(lampOn(70)) << "working lamp";
  EXPECT_TRUE(app->sound().playing());
  // The last log field is 0 for this loss and 1 for the return below.
  EXPECT_EQ(logRows().back(), (tStoredLogRow{"192.168.1.1", 4, 5, entEou, 0}));
  EXPECT_EQ(d.status(), s) << "the new status becomes the accepted one";

  sendStatus(1, healthyStatus());
  EXPECT_TRUE(lampOn(10));
  EXPECT_EQ(d.nerror(), 0u);
  EXPECT_EQ(eventText(before + 1), QStringLiteral("POW 5  signal"));
  EXPECT_EQ(eventKey(before + 1), 2) << "yellow";
  EXPECT_EQ(nodePicture(1), 2);
  EXPECT_TRUE(lampOn(70));
  // The sound stops because device 1 was the only device with a fault.
  EXPECT_FALSE(app->sound().playing()) << "no device has a fault left";
  EXPECT_EQ(logRows().back(), (tStoredLogRow{"192.168.1.1", 4, 5, entEou, 1}));
}

// Three entries change in one status. They are reported in the console's table order rather than
// in bit order, and each adds one to the fault count, which ends at 3.
TEST_F(ConsoleNotify, SeveralEntriesReportInTableOrderAndFarEndMaximumIsInverted) {
  openConsole();
  loadDevices({1});
  MSG_EOC_STATUS_t s = healthyStatus();
  s.PoC_SupplyStatus = 0xFFFE;  // port 1 lost
  s.FarEnd_EoC_Present = 0x1F;  // current maximum 1~4 reached
  // A zero P2 link is the third change, and it is reported first, as IP-LINK 2.
  s.P2.link = 0;
  const int before = eventRows();
  sendStatus(1, s);
  ASSERT_EQ(eventRows(), before + 3);
  EXPECT_EQ(eventText(before), QStringLiteral("IP-LINK 2 no signal"));
  EXPECT_EQ(eventText(before + 1), QStringLiteral("I-MAX 1~4 no signal"));
  EXPECT_EQ(eventText(before + 2), QStringLiteral("POC 1 no signal"));
  EXPECT_FALSE(lampOn(18));
  EXPECT_FALSE(lampOn(21));
  EXPECT_FALSE(lampOn(14));
  EXPECT_EQ(device(1).nerror(), 3u);
}

// A fault on a device that is not current still updates that device's tree picture and adds an
// event row. The lamps are left alone because they show only the current device.
TEST_F(ConsoleNotify, ChangeOfAnotherDeviceLeavesTheLampsAlone) {
  openConsole();
  loadDevices({4, 4});
  ASSERT_EQ(app->registry()->curbox(), &device(1));
  MSG_EOC_STATUS_t s = healthyStatus();
  s.PoC_SupplyStatus &= ~(1u << 4);
  const int before = eventRows();
  sendStatus(2, s);
  EXPECT_TRUE(lampOn(10)) << "device 2 is not shown";
  EXPECT_TRUE(lampOn(70));
  EXPECT_EQ(device(2).nerror(), 1u);
  EXPECT_EQ(nodePicture(2), 3);
  EXPECT_EQ(nodePicture(1), 2);
  ASSERT_EQ(eventRows(), before + 1);
  EXPECT_EQ(main->events()->row(before).object, QStringLiteral("192.168.1.2"));

  // Clicking the device repaints the page from its newest status.
  clickDevice(2);
  // Lamps 10 and 70 now follow device 2's stored status, in which the supply bit is cleared.
  EXPECT_FALSE(lampOn(10));
  EXPECT_FALSE(lampOn(70));
}

// Port type 7 uses the four-port page with the VEC4 picture. Some square lamps are hidden, and the
// link images depend on the supply bits.
TEST_F(ConsoleNotify, VideoChassisLinkPicture) {
  openConsole();
  MSG_EOC_STATUS_t s = healthyStatus();
  s.PoC_SupplyStatus = 0x0F0F;  // PoE 1-4, I-MAX, C-LINK, PWR, POC; links 1-4 down
  loadDevices({7}, s);
  tChassisPanel& c = *main->chassis();
  EXPECT_FALSE(c.multiPageShown());
  EXPECT_EQ(c.fourPicture(), QStringLiteral("res/VEC4.jpg"));
  EXPECT_TRUE(lampVisible(30));
  EXPECT_FALSE(lampVisible(38));
  EXPECT_FALSE(lampVisible(58));
  EXPECT_FALSE(c.linkImageOn(2));
  EXPECT_FALSE(lampOn(34)) << "I-MAX is on while supply bit 8 is clear";

  // Setting bit 14 raises one event, named Link2, and shows link image 2 only. The log row carries
  // 14, then 1 for on.
  s.PoC_SupplyStatus |= 1u << 14;
  const int before = eventRows();
  sendStatus(1, s);
  EXPECT_TRUE(c.linkImageOn(2));
  EXPECT_FALSE(c.linkImageOn(1));
  EXPECT_FALSE(c.linkImage(2)->isHidden());
  ASSERT_EQ(eventRows(), before + 1);
  EXPECT_EQ(eventText(before), QStringLiteral("Link2   signal"));
  EXPECT_EQ(logRows().back(), (tStoredLogRow{"192.168.1.1", 1, 14, entvec, 1}));
}

// Port type 6 shows the square lamps that port type 7 hides. Losing P2 turns off both lamp 30 and
// lamp 38, and the event is named OPT.
TEST_F(ConsoleNotify, FourPortLayoutShowsSquareLampsAndDriesBothP2Lamps) {
  openConsole();
  loadDevices({6});
  tChassisPanel& c = *main->chassis();
  EXPECT_EQ(c.fourPicture(), QStringLiteral("res/EOU4.jpg"));
  EXPECT_TRUE(lampVisible(38));
  EXPECT_TRUE(lampVisible(58));
  EXPECT_TRUE(c.linkImage(1)->isHidden());
  EXPECT_TRUE(lampOn(37)) << "initialised";
  MSG_EOC_STATUS_t s = healthyStatus();
  s.P2.link = 0;
  sendStatus(1, s);
  EXPECT_FALSE(lampOn(30));
  EXPECT_FALSE(lampOn(38));
  EXPECT_EQ(eventText(eventRows() - 1), QStringLiteral("OPT  no signal"));
}

// Port type 8 uses the ten-port picture. With all eight far-end bits set, lamps 17 and 18 stay off
// and six lamps are hidden.
TEST_F(ConsoleNotify, TenPortLayoutKeepsCoaxNineAndTenOff) {
  openConsole();
  MSG_EOC_STATUS_t s = healthyStatus();
  s.FarEnd_EoC_Present = 0xFF;
  loadDevices({8}, s);
  EXPECT_EQ(main->chassis()->multiPicture(), QStringLiteral("res/EOU10.jpg"));
  EXPECT_FALSE(lampOn(18));
  EXPECT_FALSE(lampOn(17));
  for (int n : {26, 25, 27, 28, 22, 21, 23, 24, 14, 13, 10, 9, 11, 12, 6, 5, 7, 8, 1, 2})
    EXPECT_TRUE(lampOn(n)) << "AbLED" << n;
  for (int n : {3, 4, 15, 16, 19, 20}) EXPECT_FALSE(lampVisible(n)) << "AbLED" << n;
  EXPECT_TRUE(lampVisible(24));

  // Far-end bits 4 and 5 are coax links 5 and 6 here (lamps 22 and 21), never the lamps of links 9 and 10.
  s.FarEnd_EoC_Present = 0xCF;
  // 0xCF is 0xFF with bits 4 and 5 cleared, so exactly two events follow, numbered 5 and 6.
  sendStatus(1, s);
  EXPECT_FALSE(lampOn(22));
  EXPECT_FALSE(lampOn(21));
  EXPECT_FALSE(lampOn(18));
  EXPECT_FALSE(lampOn(17));
  EXPECT_EQ(eventText(eventRows() - 2), QStringLiteral("U-LINK 5 no signal"));
  EXPECT_EQ(eventText(eventRows() - 1), QStringLiteral("U-LINK 6 no signal"));
}

// Port types 2 and 5 share the eight-port page, and only the picture name differs between them.
// The visible lamp set is checked for the first device only.
TEST_F(ConsoleNotify, EightPortPicturesFollowTheReceiverFlag) {
  openConsole();
  loadDevices({2, 5});
  EXPECT_EQ(main->chassis()->multiPicture(), QStringLiteral("res/EOC8.jpg"));
  for (int n : {1, 8, 19, 20, 24, 27, 28}) EXPECT_FALSE(lampVisible(n)) << "AbLED" << n;
  for (int n : {9, 15, 16, 17, 18, 25, 26, 29}) EXPECT_TRUE(lampVisible(n)) << "AbLED" << n;
  clickDevice(2);
  EXPECT_EQ(main->chassis()->multiPicture(), QStringLiteral("res/EOU8.jpg"));
}

// A device-lost frame with an empty payload marks device 1 offline. The next healthy status, not a
// separate frame, brings it back online with key 2.
TEST_F(ConsoleNotify, DeviceLostAndBack) {
  openConsole();
  loadDevices({1, 1});
  frame(CMD_DEV_LOST, {}, 1);
  EXPECT_EQ(eventText(eventRows() - 1), QStringLiteral("Device Offline"));
  EXPECT_EQ(eventKey(eventRows() - 1), 1);
  EXPECT_EQ(nodePicture(1), 3);
  EXPECT_FALSE(lampOn(69));
  EXPECT_FALSE(lampOn(70));
  EXPECT_TRUE(app->sound().playing());
  EXPECT_EQ(logRows().back(), (tStoredLogRow{"192.168.1.1", 0, 0, entBoxOff, 0}));

  sendStatus(1, healthyStatus());
  EXPECT_EQ(eventText(eventRows() - 1), QStringLiteral("Device Online"));
  EXPECT_EQ(eventKey(eventRows() - 1), 2);
  EXPECT_EQ(nodePicture(1), 2);
  EXPECT_TRUE(lampOn(69));
  EXPECT_TRUE(lampOn(70));
  EXPECT_FALSE(app->sound().playing());
  EXPECT_EQ(logRows().back(), (tStoredLogRow{"192.168.1.1", 0, 0, entBoxOn, 0}));
}

// The sound flag is cleared before the console opens. The fault still changes the tree picture,
// but no sound plays.
TEST_F(ConsoleNotify, SoundOffStillMarksTheFault) {
  app->sysrun().balarmsound = false;
  openConsole();
  loadDevices({1});
  frame(CMD_DEV_LOST, {}, 1);
  EXPECT_EQ(nodePicture(1), 3);
  EXPECT_FALSE(app->sound().playing());
}

TEST_F(ConsoleNotify, ServerLinkRows) {
  openConsole();
  // The second argument is the link state. 0 gives the offline row, picture 7 and an entServerOff
  // log row; 1 gives the online row and picture 8.
  post(NTF_SERVER_LINK, 0, 0);
  EXPECT_EQ(eventText(eventRows() - 1), QStringLiteral("Server Offline"));
  EXPECT_EQ(main->events()->row(eventRows() - 1).object, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(eventKey(eventRows() - 1), 19) << "red";
  EXPECT_EQ(main->serverNode().data(tDeviceTreeModel::PictureRole).toInt(), 7);
  EXPECT_EQ(logRows().back(), (tStoredLogRow{"127.0.0.1", 1, 1, entServerOff, 0}));
  post(NTF_SERVER_LINK, 1, 0);
  EXPECT_EQ(eventText(eventRows() - 1), QStringLiteral("Server Online"));
  EXPECT_EQ(main->serverNode().data(tDeviceTreeModel::PictureRole).toInt(), 8);
}

// With the fixture's default answer the yes/no question is accepted. Device 1 is removed and no
// device stays current.
TEST_F(ConsoleNotify, NotificationForDeletedDeviceIsDropped) {
  openConsole();
  loadDevices({1, 1});
  const uint64_t handle = device(1).handle();
  selectNode(1);
  trigger("N_DeleteIP");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            QStringLiteral("You are trying to delete the device. Are you sure you want to proceed?"));
  EXPECT_TRUE(messages[0].yesNo);
  EXPECT_EQ(app->registry()->count(), 1);
  EXPECT_EQ(app->registry()->curbox(), nullptr);
  EXPECT_EQ(treeRows(), 1);

  const int rows = eventRows();
  // Each code is posted with the removed device's handle, and none of them adds an event row.
  for (uint16_t code : {NTF_STATUS_CHANGED, NTF_BOX_OFF, NTF_BOX_ON, NTF_POW_C_ALARM}) post(code, handle, 1);
  EXPECT_EQ(eventRows(), rows);
}

TEST_F(ConsoleNotify, DeleteAnsweredNoChangesNothing) {
  openConsole();
  loadDevices({1});
  // Answering no leaves the registry count and the current device unchanged.
  setMessageHook([](const QString&, bool) { return false; });
  selectNode(1);
  trigger("N_DeleteIP");
  EXPECT_EQ(app->registry()->count(), 1);
  EXPECT_EQ(app->registry()->curbox(), &device(1));
}

TEST_F(ConsoleNotify, ClearEmptiesTheListButNotTheLog) {
  openConsole();
  loadDevices({1});
  frame(CMD_DEV_LOST, {}, 1);
  const size_t logged = logRows().size();
  // Action N25 empties the event list, while the stored log keeps every row.
  trigger("N25");
  EXPECT_EQ(eventRows(), 0);
  EXPECT_EQ(logRows().size(), logged);
}

}  // namespace
