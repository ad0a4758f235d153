// The device tree and the event list at scale: later list frames, devices the
// operator added, keyboard choice of the shown device, bursts of notifications
// and the bounded event list.
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <atomic>
#include <functional>

#include "ByteIO.h"
#include "ConsoleFixture.h"
#include "ConsoleIcons.h"
#include "DialogRunner.h"
#include "EventKinds.h"
#include "FleetCounts.h"
#include "LoopbackServer.h"
#include "TfrmAddDEV.h"
#include "tChassisPanel.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tEventListModel.h"
#include "tPocPage.h"
#include "tTreeFilter.h"
#include "tobjBoxMen.h"

namespace {

std::vector<uint8_t> listPayload(uint32_t firstId, size_t n, int porttype) {
  // Two bytes are reserved first so wr16 can write the count in place before any record is
  // appended.
  std::vector<uint8_t> p(2);
  wr16(p, 0, static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    Box_Info_t b;
    b.Id = firstId + static_cast<uint32_t>(i);
    b.fname = "more" + std::to_string(b.Id);
    b.ip = {10, 1, static_cast<uint8_t>(b.Id >> 8), static_cast<uint8_t>(b.Id)};
    b.Version = versionOf(porttype);
    const auto r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return p;
}

// Helpers over ConsoleTest for the tree tests: keyboard input to the tree, scripted answers to the
// add dialog, server add replies, per-device node pictures and drawn icons, and counters fed by
// the models' rowsInserted signals.
class ConsoleTree : public ConsoleTest {
 protected:
  std::vector<int> pictures(uint16_t n);
  QImage iconOf(uint16_t id);
  QImage pictureImage(int index);
  std::string serverText() { return main->serverNode().data().toString().toStdString(); }
  // Counts the model inserts under the server node and into the event list.
  void countInserts() {
    // Connected with main as the context object, so it must be called after openConsole. Only
    // inserts under a valid parent are counted, which leaves out top-level rows. ftreeRows adds
    // last - first + 1 per signal, so one signal for rows 2 to 301 adds 300.
    QObject::connect(main->tree()->model(), &QAbstractItemModel::rowsInserted, main.get(),
                     [this](const QModelIndex& parent, int first, int last) {
                       if (parent.isValid()) {
                         ++ftreeInserts;
                         ftreeRows += last - first + 1;
                       }
                     });
    // Each rowsInserted on the event model counts once, however many rows it carries; the burst
    // tests depend on that.
    QObject::connect(main->events(), &QAbstractItemModel::rowsInserted, main.get(),
                     [this](const QModelIndex&, int, int) { ++flistInserts; });
  }
  void key(int k) {
    // Only a press is sent, straight to the tree. The pump afterwards lets the selection, page and
    // status changes it causes run before the caller checks them.
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(main->tree(), &press);
    pump();
  }
  // Answers the "ADD" dialog with an address and a name and presses Save.
  void operatorAdds(const QString& ip, const QString& name) {
    // Any dialog other than TfrmAddDEV is rejected. For the add dialog, the returned result is
    // whatever clicking Save left in it.
    setDialogHook([ip, name](QDialog& d) {
      auto* dlg = qobject_cast<TfrmAddDEV*>(&d);
      if (dlg == nullptr) return int(QDialog::Rejected);
      dlg->addrEdit()->setText(ip);
      dlg->nameEdit()->setText(name);
      dlg->saveButton()->click();
      return dlg->result();
    });
    // The add action is triggered with the server node selected.
    main->tree()->selectServer();
    trigger("N_AddServer");
  }
  // Sends a CMD_DEV_ADD frame that carries the address, name and id, as the reply to an add.
  void addAck(const std::string& ip, const std::string& name, uint16_t id) {
    Box_AddAck_t ack;
    ack.ip = ip;
    ack.fname = name;
    ack.id = id;
    frame(CMD_DEV_ADD, ack.bytes());
  }

  // Tests zero these between phases so each phase counts only its own inserts.
  int ftreeInserts = 0, ftreeRows = 0, flistInserts = 0;
};

// The first list arrives as one insert under the server node. Each later 300-device frame must
// also be one insert of 300 rows, and must leave the current device, its selection, the chassis
// picture and the status panel on dev1.
TEST_F(ConsoleTree, LaterListFramesJoinTheTreeInOneInsertEachAndNeverTakeTheCurrentDevice) {
  openConsole();
  countInserts();
  loadDevices({1, 4});
  EXPECT_EQ(ftreeInserts, 1) << "the first list in one insert";
  ASSERT_EQ(app->registry()->curbox(), &device(1));

  for (uint32_t first : {100u, 400u}) {
    SCOPED_TRACE(first);
    ftreeInserts = ftreeRows = 0;
    // Porttype 8 gives the listed devices a different version; the chassis picture stays dev1's
    // res/EOC16.jpg, which shows none of them took the page.
    frame(CMD_RES_LIST, listPayload(first, 300, 8));
    EXPECT_EQ(ftreeInserts, 1);
    EXPECT_EQ(ftreeRows, 300);
    EXPECT_EQ(app->registry()->curbox(), &device(1)) << "a listed device is never made current";
    EXPECT_EQ(main->tree()->currentHandle(), device(1).handle());
    EXPECT_EQ(main->chassis()->multiPicture(), QStringLiteral("res/EOC16.jpg"));
    EXPECT_EQ(main->statusPanel(4), QStringLiteral("Local Device: dev1"));
  }
  // 602 = the 2 loaded devices + 300 + 300 listed ones.
  EXPECT_EQ(treeRows(), 602);
  // A listed device's first report still reaches its node.
  sendStatus(100, healthyStatus());
  EXPECT_EQ(nodePicture(100), 2);
  EXPECT_EQ(treeText(2), QStringLiteral("more100"));
}

TEST_F(ConsoleTree, DeviceTheOperatorAddedBecomesCurrentAndIsShown) {
  openConsole();
  MSG_EOC_STATUS_t s = healthyStatus();
  loadDevices({7}, s);  // a video chassis is shown (four-port page)
  ASSERT_FALSE(main->chassis()->multiPageShown());

  // An add reply nobody asked for does not take the pages.
  addAck("10.9.9.9", "stray", 77);
  EXPECT_EQ(app->registry()->curbox(), &device(1));

  // The registry only expects an answer to a request that reached a server: give it one to talk to.
  LoopbackServer server;
  // Points the application at the loopback server. It then waits up to 10 s for the connection,
  // and up to 500 × 10 ms for the link to report active, before the add is sent.
  app->setLocalParams(server.port(), 3600, 10000, 1);
  ASSERT_TRUE(server.waitForClient(std::chrono::seconds(10)));
  for (int i = 0; i < 500 && !app->registry()->link().active(); ++i) QThread::msleep(10);
  ASSERT_TRUE(app->registry()->link().active());
  operatorAdds(QStringLiteral("10.0.0.9"), QStringLiteral("north"));
  // The reply repeats the address and name that were typed, with the new id 42, so it answers the
  // pending request and device 42 becomes current, selected and shown.
  addAck("10.0.0.9", "north", 42);
  tobjBox& added = device(42);
  EXPECT_EQ(app->registry()->curbox(), &added);
  EXPECT_EQ(main->tree()->currentHandle(), added.handle());
  EXPECT_EQ(main->chassis()->deviceName()->text(), QStringLiteral("north"));
  EXPECT_EQ(main->chassis()->deviceAddr()->text(), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(main->statusPanel(4), QStringLiteral("Local Device: north"));
  EXPECT_TRUE(main->chassis()->multiPageShown()) << "the page shows the new device, not the video chassis";

  // Its identity and status arrive: the page keeps following it.
  std::vector<uint8_t> info;
  Box_Info_t b;
  b.Id = 42;
  b.fname = "north";
  b.ip = {10, 0, 0, 9};
  b.Version = versionOf(4);
  info = b.bytes();
  const auto st = healthyStatus().bytes();
  info.insert(info.end(), st.begin(), st.end());
  frame(CMD_DEV_INFO, info, 42);
  EXPECT_EQ(main->chassis()->multiPicture(), QStringLiteral("res/EOU16.jpg"));
  EXPECT_TRUE(lampOn(10));
  MSG_EOC_STATUS_t t = healthyStatus();
  // Clearing bit 4 of PoC_SupplyStatus puts lamp 10 out. Clearing bit 5 as well puts lamp 9 out
  // and logs "POW 6 no signal". Lamp 70 must stay out throughout.
  t.PoC_SupplyStatus &= ~(1u << 4);
  sendStatus(42, t);
  EXPECT_FALSE(lampOn(10));
  t.PoC_SupplyStatus &= ~(1u << 5);
  sendStatus(42, t);
  EXPECT_FALSE(lampOn(9));
  EXPECT_EQ(eventText(eventRows() - 1), QStringLiteral("POW 6 no signal"));
  EXPECT_FALSE(lampOn(70));
}

TEST_F(ConsoleTree, ArrowKeysAndEnterChooseTheShownDevice) {
  openConsole();
  loadDevices({1, 5, 7});
  // The PoC page is brought forward first, so the test can see the arrow key bring the chassis
  // page back the way a click does.
  main->pages()->setCurrentWidget(main->pocPage());
  main->tree()->setFocus();
  ASSERT_EQ(main->tree()->currentHandle(), device(1).handle());

  key(Qt::Key_Down);
  // Down moves the selection and also makes the next device current, with its picture and
  // status-bar name.
  EXPECT_EQ(app->registry()->curbox(), &device(2));
  EXPECT_EQ(main->pages()->currentWidget(), main->chassis()) << "as a click: the chassis page comes forward";
  EXPECT_EQ(main->chassis()->multiPicture(), QStringLiteral("res/EOU8.jpg"));
  EXPECT_EQ(main->statusPanel(4), QStringLiteral("Local Device: dev2"));
  key(Qt::Key_Down);
  EXPECT_EQ(app->registry()->curbox(), &device(3));
  EXPECT_EQ(main->chassis()->fourPicture(), QStringLiteral("res/VEC4.jpg"));
  key(Qt::Key_Up);
  EXPECT_EQ(app->registry()->curbox(), &device(2));

  // Enter on a node chosen without showing it (as a right click does).
  selectNode(1);
  ASSERT_EQ(app->registry()->curbox(), &device(2));
  key(Qt::Key_Return);
  EXPECT_EQ(app->registry()->curbox(), &device(1));
  EXPECT_EQ(main->chassis()->multiPicture(), QStringLiteral("res/EOC16.jpg"));

  // Up onto the server node changes nothing.
  key(Qt::Key_Up);
  // Up from the first device lands on the server node, which has no device, so the current device
  // stays dev1.
  EXPECT_EQ(main->tree()->currentIndex(), main->serverNode());
  EXPECT_EQ(app->registry()->curbox(), &device(1));
}

TEST_F(ConsoleTree, BurstOfNotificationsIsOneListInsertInPostingOrder) {
  openConsole();
  countInserts();
  // The log's size before the burst, so only the 500 new rows are checked.
  const size_t logged = logRows().size();
  // Posted without the window running in between: one burst.
  for (int i = 0; i < 500; ++i) app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, i % 2, 0);
  pump();
  EXPECT_EQ(flistInserts, 1);
  // 501 = the one row already in the list after opening + the 500 posted; the posted rows
  // therefore start at index 1.
  ASSERT_EQ(eventRows(), 501);
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(eventText(1 + i), i % 2 ? QStringLiteral("Server Online") : QStringLiteral("Server Offline"))
        << i;
  const auto rows = logRows();
  ASSERT_EQ(rows.size(), logged + 500);
  // The log must receive the same 500 events in posting order.
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(rows[logged + static_cast<size_t>(i)].fevent, i % 2 ? entServerOn : entServerOff) << i;
}

TEST_F(ConsoleTree, FloodIsHandedOverInBoundedBurstsAndNothingIsLost) {
  openConsole();
  countInserts();
  const int n = 5000;
  // All 5000 are queued before any pump; at most 10 pumps are allowed to drain them.
  for (int i = 0; i < n; ++i) app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, i % 2, 0);
  for (int i = 0; i < 10 && eventRows() < n + 1; ++i) pump();
  EXPECT_EQ(eventRows(), n + 1);
  // Two inserts: 4096 rows, then the remaining 904.
  EXPECT_EQ(flistInserts, 2) << "5000 notifications in bursts of at most 4096";
  // Row n is the last one: 1 existing row + 5000. It comes from i = 4999, which is odd, so it
  // reads on line.
  EXPECT_EQ(eventText(n), QStringLiteral("Server Online"));  // the last one posted (i = 4999: on line)
  EXPECT_EQ(eventText(n - 1), QStringLiteral("Server Offline"));
}

TEST_F(ConsoleTree, FilterShowsDevicesByNameOrAddressAsTyped) {
  openConsole();
  loadDevices({1, 1, 1});
  frame(CMD_RES_LIST, listPayload(100, 2, 1));  // more100 10.1.0.100, more101 10.1.0.101
  // Names of the server node's child rows that are not hidden, in row order.
  auto shown = [&] {
    std::vector<QString> names;
    for (int i = 0; i < treeRows(); ++i)
      if (!main->tree()->isRowHidden(i, main->serverNode())) names.push_back(treeText(i));
    return names;
  };
  // The cases show matching on a name or address substring, with no case distinction ("DEV" finds
  // all three). An empty filter shows every device.
  const std::vector<QString> all = {QStringLiteral("dev1"), QStringLiteral("dev2"), QStringLiteral("dev3"),
                                    QStringLiteral("more100"), QStringLiteral("more101")};
  struct {
    const char* typed;
    std::vector<QString> expected;
  } cases[] = {
      {"dev2", {QStringLiteral("dev2")}},
      {"DEV", {QStringLiteral("dev1"), QStringLiteral("dev2"), QStringLiteral("dev3")}},
      {"192.168.1.3", {QStringLiteral("dev3")}},
      {"10.1.0", {QStringLiteral("more100"), QStringLiteral("more101")}},
      {".101", {QStringLiteral("more101")}},
      {"nothing", {}},
      {"", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    main->treeFilter()->setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(shown(), c.expected);
    // The filter hides child rows rather than removing them, so the root keeps exactly one row,
    // the server node.
    EXPECT_EQ(main->tree()->model()->rowCount(), 1);
    EXPECT_FALSE(main->tree()->isRowHidden(0, QModelIndex())) << "the server node is always shown";
  }
  // Nodes that join the tree while a filter is typed follow it.
  main->treeFilter()->setText(QStringLiteral("more2"));
  frame(CMD_RES_LIST, listPayload(200, 2, 1));
  EXPECT_EQ(shown(), (std::vector<QString>{QStringLiteral("more200"), QStringLiteral("more201")}));
}

TEST_F(ConsoleTree, FilterKeepsTheSelectionSensibleAndNeverChangesTheShownDevice) {
  openConsole();
  loadDevices({1, 1, 1});
  frame(CMD_RES_LIST, listPayload(100, 2, 1));  // more100, more101
  ASSERT_EQ(app->registry()->curbox(), &device(1));
  auto filter = [&](const char* t) {
    main->treeFilter()->setText(QString::fromLatin1(t));
    pump();
  };
  // Opens the tree popup as a right click would, and reports whether its delete item is enabled
  // for the current selection.
  auto popupDeletes = [&] {
    main->Pop_AddServerPopup();
    return main->treePopup()->findChild<QAction*>(QStringLiteral("N_DeleteIP"))->isEnabled();
  };
  selectNode(2);  // as a right click: the pages keep showing dev1

  filter("dev");
  EXPECT_EQ(main->tree()->currentHandle(), device(2).handle()) << "still shown: still selected";
  filter("dev3");
  // Hiding the selected node moves the selection to the server node, and the popup's delete is
  // then disabled.
  EXPECT_EQ(main->tree()->currentIndex(), main->serverNode()) << "a hidden node leaves the selection";
  EXPECT_FALSE(popupDeletes()) << "the popup never acts on a node nobody sees";
  filter("dev");
  // The node hidden earlier is remembered: when the filter shows it again, it is selected again.
  EXPECT_EQ(main->tree()->currentHandle(), device(2).handle()) << "shown again: selected again";
  filter("192.168.1.2");
  EXPECT_EQ(main->tree()->currentHandle(), device(2).handle());
  EXPECT_TRUE(popupDeletes());
  EXPECT_EQ(app->registry()->curbox(), &device(1)) << "filtering never changes the shown device";
  EXPECT_EQ(main->statusPanel(4), QStringLiteral("Local Device: dev1"));

  // Once the operator has chosen another node, a later text does not take it back.
  filter("more");
  // "more" hides every dev node, so the selection is on the server node before the keys are sent.
  ASSERT_EQ(main->tree()->currentIndex(), main->serverNode());
  main->tree()->setFocus();
  key(Qt::Key_Down);
  EXPECT_EQ(main->tree()->currentHandle(), device(100).handle()) << "the first shown device";
  EXPECT_EQ(app->registry()->curbox(), &device(100));
  key(Qt::Key_Down);
  EXPECT_EQ(app->registry()->curbox(), &device(101));
  key(Qt::Key_Down);
  // Down at the last shown row stays there instead of stepping onto a hidden node.
  EXPECT_EQ(app->registry()->curbox(), &device(101)) << "no hidden node below the last shown one";
  filter("");
  // Clearing the filter keeps the operator's choice, more101, rather than going back to dev2.
  EXPECT_EQ(main->tree()->currentHandle(), device(101).handle());
  EXPECT_EQ(treeRows(), 5);
}

TEST_F(ConsoleTree, DeleteAndModifyWorkOnAFilteredTree) {
  openConsole();
  loadDevices({1, 1, 1});
  main->treeFilter()->setText(QStringLiteral("dev"));
  selectNode(2);
  const uint64_t gone = device(2).handle();
  trigger("N_DeleteIP");
  // The delete works on the node selected through the filter: dev2's record and its node both go.
  EXPECT_EQ(app->registry()->count(), 2);
  EXPECT_EQ(treeRows(), 2);
  EXPECT_FALSE(main->tree()->nodes()->contains(gone)) << "dev2's node went with it";

  // dev3 renamed out of the filter's reach: it leaves the shown rows and comes back under its new name.
  setDialogHook([](QDialog& d) {
    auto* dlg = qobject_cast<TfrmAddDEV*>(&d);
    if (dlg == nullptr) return int(QDialog::Rejected);
    dlg->nameEdit()->setText(QStringLiteral("east"));
    dlg->saveButton()->click();
    return dlg->result();
  });
  selectNode(3);
  trigger("N_ModifyAlias");
  ASSERT_EQ(device(3).boxRD().fname, "east");
  // The new name "east" no longer contains "dev", so only dev1 stays shown.
  EXPECT_EQ(treeRows(), 1);
  EXPECT_EQ(treeText(0), QStringLiteral("dev1"));
  // The upper-case text still finds "east", and the node carries the new name.
  main->treeFilter()->setText(QStringLiteral("EAST"));
  EXPECT_EQ(treeRows(), 1);
  EXPECT_EQ(treeText(0), QStringLiteral("east"));
  EXPECT_EQ(nodeText(3), QStringLiteral("east"));
}

TEST_F(ConsoleTree, ServerNodeCountsDevicesByState) {
  openConsole();
  // With no devices, the node shows the bare address.
  EXPECT_EQ(main->serverNode().data().toString(), QStringLiteral("127.0.0.1"))
      << "the address alone before any device";
  loadDevices({1, 1, 1, 1});
  EXPECT_EQ(main->serverNode().data().toString(), QStringLiteral("127.0.0.1  (4 on-line, 0 lost, 0 alarm)"));
  MSG_EOC_STATUS_t s = healthyStatus();
  s.P1.link = 0;
  sendStatus(2, s);
  frame(CMD_DEV_LOST, {}, 3);
  frame(CMD_RES_LIST, listPayload(100, 5, 1));  // listed, not reporting yet
  EXPECT_EQ(main->serverNode().data().toString(), QStringLiteral("127.0.0.1  (3 on-line, 6 lost, 1 alarm)"));
  trigger("AlarmConfirm");
  // Confirming alarms clears the alarm count but leaves the lost count as it is.
  EXPECT_EQ(main->serverNode().data().toString(), QStringLiteral("127.0.0.1  (3 on-line, 6 lost, 0 alarm)"));
  // Events keep naming the server by its address.
  post(NTF_SERVER_LINK, 0, 0);
  // The decorated node text is not used for events: the list row and the log both hold the plain
  // address.
  EXPECT_EQ(main->events()->row(eventRows() - 1).object, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(logRows().back().fip, "127.0.0.1");
}

// Every device's picture in id order.
std::vector<int> ConsoleTree::pictures(uint16_t n) {
  std::vector<int> out;
  for (uint16_t id = 1; id <= n; ++id) out.push_back(nodePicture(id));
  return out;
}

// Draws the node's decoration icon at 20x20, so it can be compared pixel by pixel with a picture
// drawn the same way.
QImage ConsoleTree::iconOf(uint16_t id) {
  const QModelIndex node = main->tree()->nodes()->indexOf(device(id).handle());
  return node.data(Qt::DecorationRole).value<QIcon>().pixmap(20, 20).toImage();
}

// Draws nodeIcon's picture for an index from the resource directory at the same 20x20 size as
// iconOf.
QImage ConsoleTree::pictureImage(int index) {
  return nodeIcon(QDir(QString::fromStdString(app->resdir().string())), index).pixmap(20, 20).toImage();
}

TEST_F(ConsoleTree, WhileTheServerLinkIsDownNoChassisIsClaimedOnLine) {
  openConsole();
  loadDevices({1, 1, 1, 1});
  MSG_EOC_STATUS_t fault = healthyStatus();
  fault.P1.link = 0;
  sendStatus(2, fault);
  frame(CMD_DEV_LOST, {}, 3);
  ASSERT_EQ(pictures(4), (std::vector<int>{2, 3, 3, 2}));
  ASSERT_EQ(serverText(), "127.0.0.1  (3 on-line, 1 lost, 1 alarm)");

  post(NTF_SERVER_LINK, 0, 0);
  // Link down: every device shows DeviceUnknown and the server node shows ServerOffLine.
  EXPECT_EQ(pictures(4), std::vector<int>(4, tDeviceTreeModel::DeviceUnknown));
  EXPECT_EQ(iconOf(1), pictureImage(tDeviceTreeModel::DeviceUnknown)) << "the grey picture is drawn";
  EXPECT_NE(iconOf(1), pictureImage(tDeviceTreeModel::DeviceNormal));
  EXPECT_NE(iconOf(1), pictureImage(tDeviceTreeModel::DeviceAdded)) << "unknown is not 'not reporting yet'";
  EXPECT_EQ(serverText(), "127.0.0.1  (link down, 4 unknown)");
  EXPECT_EQ(main->serverNode().data(tDeviceTreeModel::PictureRole).toInt(), tDeviceTreeModel::ServerOffLine);

  // What the operator does meanwhile is kept, not shown: acknowledging leaves every chassis unknown.
  trigger("AlarmConfirm");
  // The confirmation is recorded while the link is down, but the pictures and text stay unknown
  // until it returns.
  EXPECT_EQ(pictures(4), std::vector<int>(4, tDeviceTreeModel::DeviceUnknown));
  EXPECT_EQ(serverText(), "127.0.0.1  (link down, 4 unknown)");
  // A device removed during the outage leaves the count.
  selectNode(4);
  trigger("N_DeleteIP");
  // The deleted device leaves the unknown count: 4 becomes 3.
  EXPECT_EQ(serverText(), "127.0.0.1  (link down, 3 unknown)");

  post(NTF_SERVER_LINK, 1, 0);
  // When the link returns, the pictures show the kept states with the alarm confirmation applied:
  // dev1 and dev2 like healthy devices, dev3 still lost.
  EXPECT_EQ(pictures(3), (std::vector<int>{2, 2, 3})) << "the states the records hold, acknowledged";
  EXPECT_EQ(iconOf(1), pictureImage(tDeviceTreeModel::DeviceNormal));
  EXPECT_EQ(serverText(), "127.0.0.1  (2 on-line, 1 lost, 0 alarm)");
  EXPECT_EQ(main->serverNode().data(tDeviceTreeModel::PictureRole).toInt(), tDeviceTreeModel::ServerOnLine);
  // From here on the pictures follow the server's reports as before.
  sendStatus(3, healthyStatus());
  sendStatus(1, fault);
  // Later reports take effect as usual: dev3 comes back on line and dev1's fault counts as the
  // single alarm.
  EXPECT_EQ(pictures(3), (std::vector<int>{3, 2, 2}));
  EXPECT_EQ(serverText(), "127.0.0.1  (3 on-line, 0 lost, 1 alarm)");
}

TEST_F(ConsoleTree, ServerNodeSaysTheLinkIsDownBeforeAnyDevice) {
  openConsole();
  post(NTF_SERVER_LINK, 0, 0);
  // Without devices, the down link is shown as "(link down)" with no unknown count; when it
  // returns, the bare address is shown again.
  EXPECT_EQ(serverText(), "127.0.0.1  (link down)");
  post(NTF_SERVER_LINK, 1, 0);
  EXPECT_EQ(serverText(), "127.0.0.1");
}

// The whole way: a server that stops answering the keep-alives is declared off line by the link's
// silence check, and its answers bring the link, and the chassis' states, back.
TEST_F(ConsoleTree, ASilentServerGreysTheChassisAndItsReturnRestoresThem) {
  LoopbackServer server;
  std::atomic<bool> answering{true};
  // The server answers CMD_HELLO only while answering is set, so clearing the flag makes it go
  // silent without disconnecting.
  server.onFrame([&](const tRecvFrame& f, LoopbackServer& s) {
    if (f.cmdtype == CMD_HELLO && answering.load()) s.sendFrame(CMD_HELLO, {});
  });
  // The comment's two seconds follow from the second argument, 1.
  app->setLocalParams(server.port(), 1, 10000, 1);  // off line after two silent seconds
  newApp();
  openConsole();
  ASSERT_TRUE(server.waitForClient(std::chrono::seconds(10)));
  loadDevices({1, 1});
  ASSERT_EQ(pictures(2), (std::vector<int>{2, 2}));
  const auto serverPicture = [&] { return main->serverNode().data(tDeviceTreeModel::PictureRole).toInt(); };
  // Pumps with 5 ms sleeps until the condition holds or 15 s pass, then returns the condition, so
  // a timeout fails the assertion instead of hanging.
  const auto pumpUntil = [&](const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 15000) {
      pump();
      QThread::msleep(5);
    }
    return done();
  };

  answering = false;
  // The silence check must mark the server off line and turn both devices unknown.
  ASSERT_TRUE(pumpUntil([&] { return serverPicture() == tDeviceTreeModel::ServerOffLine; }));
  EXPECT_EQ(pictures(2), std::vector<int>(2, tDeviceTreeModel::DeviceUnknown));
  EXPECT_EQ(serverText(), "127.0.0.1  (link down, 2 unknown)");

  answering = true;
  // Answers again must bring the server on line and the devices' earlier pictures and counts back.
  ASSERT_TRUE(pumpUntil([&] { return serverPicture() == tDeviceTreeModel::ServerOnLine; }));
  EXPECT_EQ(pictures(2), (std::vector<int>{2, 2}));
  EXPECT_EQ(serverText(), "127.0.0.1  (2 on-line, 0 lost, 0 alarm)");
}

TEST_F(ConsoleTree, ServerNodeCountsOfALargeFleetFollowWithinAMoment) {
  openConsole();
  loadDevices({1});
  // Above 4,096 devices bursts may share one count. Frames hold 64 KiB: the list comes in parts.
  for (uint32_t first = 100; first < 5100; first += 250) frame(CMD_RES_LIST, listPayload(first, 250, 1));
  ASSERT_EQ(app->registry()->count(), 5001);
  // Polls for up to 3 s and returns the final text, so a mismatch prints what the node actually
  // shows.
  auto countsReach = [&](const QString& expected) {
    QElapsedTimer t;
    t.start();
    while (main->serverNode().data().toString() != expected && t.elapsed() < 3000) {
      pump();
      QThread::msleep(2);
    }
    return main->serverNode().data().toString().toStdString();
  };
  EXPECT_EQ(countsReach(QStringLiteral("127.0.0.1  (1 on-line, 5000 lost, 0 alarm)")),
            "127.0.0.1  (1 on-line, 5000 lost, 0 alarm)");
  MSG_EOC_STATUS_t fault = healthyStatus();
  fault.P1.link = 0;
  sendStatus(100, healthyStatus());
  sendStatus(101, healthyStatus());
  sendStatus(102, healthyStatus());
  sendStatus(101, fault);  // a change after the first report is a fault
  // 4 on-line = dev1 + ids 100 to 102; 4997 lost = 5000 - 3; the fault on 101 after its first
  // report is the 1 alarm.
  EXPECT_EQ(countsReach(QStringLiteral("127.0.0.1  (4 on-line, 4997 lost, 1 alarm)")),
            "127.0.0.1  (4 on-line, 4997 lost, 1 alarm)")
      << "the last changes are counted even when no burst follows them";
}

TEST(FleetCounts, GapBetweenCountsGrowsWithTheFleet) {
  const struct {
    int devices, gapMs;
  } cases[] = {{0, 0}, {8, 0}, {4096, 0}, {4097, 8}, {20000, 40}, {65535, 131}};
  for (const auto& c : cases) EXPECT_EQ(countGapMs(c.devices), c.gapMs) << c.devices;
}

TEST(EventListModel, KeepsTheLatestRowsWithANoticeLine) {
  tEventListModel m;
  // The model keeps at most 20000 event rows, plus one notice row at row 0 once it has dropped
  // any.
  ASSERT_EQ(m.limit(), 20000);
  int inserts = 0;
  QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int, int) { ++inserts; });
  auto rows = [](int from, int n) {
    std::vector<tEventListModel::Row> v;
    for (int i = from; i < from + n; ++i) v.push_back({QString(), QString::number(i), QString(), false, 2});
    return v;
  };
  // 19990 rows fit under the limit, so nothing is dropped and no notice row appears.
  m.append(rows(0, 19990));
  EXPECT_EQ(m.rowCount(), 19990);
  EXPECT_FALSE(m.trimmed());
  EXPECT_EQ(m.row(0).object, QStringLiteral("0"));

  // 19990 + 25 = 20015, which is 15 over. Rows 0 to 14 are dropped, rows 15 to 20014 are kept, and
  // the notice makes 20001 rows.
  m.append(rows(19990, 25));  // 15 too many
  EXPECT_EQ(m.rowCount(), 20001);
  EXPECT_TRUE(m.trimmed());
  EXPECT_EQ(m.dropped(), 15);
  EXPECT_TRUE(m.row(0).description.contains(QStringLiteral("15 earlier events")));
  EXPECT_FALSE(m.data(m.index(0, 2), Qt::BackgroundRole).isValid()) << "the notice is not coloured";
  EXPECT_EQ(m.row(1).object, QStringLiteral("15"));
  EXPECT_EQ(m.row(20000).object, QStringLiteral("20014"));

  // 30000 more rows bring the total to 50015. Only 30015 to 50014 are kept, and the dropped count
  // rises to 30015, even though the batch alone exceeds the limit.
  m.append(rows(20015, 30000));  // more than the limit in one batch
  EXPECT_EQ(m.rowCount(), 20001);
  EXPECT_EQ(m.dropped(), 30015);
  EXPECT_EQ(m.row(1).object, QStringLiteral("30015"));
  EXPECT_EQ(m.row(20000).object, QStringLiteral("50014"));
  EXPECT_TRUE(m.row(0).description.contains(QStringLiteral("30015 earlier events")));

  // clear empties the rows and the trimmed state, so a later append starts again at row 0 with no
  // notice.
  m.clear();
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_FALSE(m.trimmed());
  m.append(rows(0, 1));
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.row(0).object, QStringLiteral("0"));
}

TEST_F(ConsoleTree, EventListOfTheConsoleIsBounded) {
  openConsole();
  EXPECT_EQ(main->events()->limit(), 20000);
  // The one row present after opening + 20005 posts = 20006; 6 are dropped, leaving 20000 rows
  // plus the notice, 20001 in all.
  for (int i = 0; i < 20005; ++i) app->notifier().post(tReceiver::Main, NTF_SERVER_LINK, 1, 0);
  for (int i = 0; i < 10 && !main->events()->trimmed(); ++i) pump();
  EXPECT_EQ(eventRows(), 20001);
  EXPECT_TRUE(main->events()->row(0).description.contains(QStringLiteral("6 earlier events")));
}

}  // namespace
