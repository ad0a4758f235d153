// The console with its workers running against the simulator on 127.0.0.1 (an
// ephemeral port): from the device list to the tree, the lamps and the events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "ChassisLayout.h"
#include "TfrmMain.h"
#include "tApp.h"
#include "tChassisPanel.h"
#include "tCoreTestSupport.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tEventListModel.h"
#include "tLamp.h"
#include "tSimFleet.h"
#include "tSimServer.h"
#include "tobjBoxMen.h"

namespace {

int findRow(const tEventListModel& m, const QString& object, const QString& text) {
  for (int i = m.rowCount() - 1; i >= 0; --i)
    if (m.row(i).object == object && m.row(i).description == text) return i;
  return -1;
}

TEST(ConsoleAgainstSimulator, FromListToLamps) {
  tSimOptions opt;
  opt.port = 0;
  opt.devices = 8;
  opt.cardEvery = 0;
  tSimServer sim(opt);
  const uint16_t port = sim.start();

  tTempDir dir;
  auto app = std::make_unique<tApp>(dir.path());
  app->setLocalParams(port, 3, 10000, 1);
  ASSERT_TRUE(app->checkuser("admin", "tulpe"));
  auto main = std::make_unique<TfrmMain>(*app);
  main->show();
  // The device nodes under the server node, in tree order.
  auto node = [&](int row) { return main->tree()->model()->index(row, 0, main->serverNode()); };
  auto nodeCount = [&] { return main->tree()->model()->rowCount(main->serverNode()); };
  auto nodePicture = [&](int row) { return node(row).data(tDeviceTreeModel::PictureRole).toInt(); };

  // The list arrives, every device reports, the first one is shown with all its lamps lit.
  ASSERT_TRUE(pumpUntil([&] {
    tobjBoxMen* reg = app->registry();
    if (reg == nullptr || nodeCount() != 8) return false;
    for (int i = 0; i < 8; ++i)
      if (nodePicture(i) != 2) return false;
    return true;
  })) << "devices in tree: "
      << nodeCount();
  tChassisPanel& c = *main->chassis();
  EXPECT_EQ(node(0).data().toString(), QStringLiteral("EOC16-01"));
  EXPECT_EQ(c.multiPicture(), QStringLiteral("res/EOC16.jpg"));
  EXPECT_TRUE(c.lamp(69)->isOn());
  EXPECT_TRUE(c.lamp(70)->isOn());
  EXPECT_TRUE(c.lamp(14)->isOn()) << "PoC port 1";

  // A PoC port of the shown chassis trips: its lamp, the tree and the list follow.
  tSimEvent trip;
  trip.kind = tSimEventKind::Trip;
  trip.id = 1;
  trip.port = 1;
  sim.inject(trip);
  const QString ip = QStringLiteral("192.168.1.1");
  ASSERT_TRUE(
      pumpUntil([&] { return findRow(*main->events(), ip, QStringLiteral("POC 1 no signal")) >= 0; }));
  EXPECT_FALSE(c.lamp(14)->isOn());
  EXPECT_FALSE(c.lamp(70)->isOn());
  EXPECT_EQ(nodePicture(0), 3);

  trip.kind = tSimEventKind::Untrip;
  sim.inject(trip);
  ASSERT_TRUE(pumpUntil([&] { return findRow(*main->events(), ip, QStringLiteral("POC 1  signal")) >= 0; }));
  EXPECT_TRUE(c.lamp(14)->isOn());
  EXPECT_TRUE(c.lamp(70)->isOn());
  EXPECT_EQ(nodePicture(0), 2);

  main->close();
  main.reset();
  app.reset();
  sim.stop();
}

// A new simulated chassis of every port type reads as healthy: every status entry of its layout
// is lit, except the supply bits of the ports an eight-port chassis does not have (hidden lamps).
TEST(ConsoleAgainstSimulator, NewChassisOfEveryTypeLightEveryLamp) {
  tSimFleet fleet(8, 1, {});
  for (int type = 1; type <= 8; ++type) {
    const tSimChassis& chassis = *fleet.find(static_cast<uint16_t>(type));  // id = port type
    const tLayout layout = layoutOf(type);
    for (const tStatusEntry& e : entriesOf(layout)) {
      if (layout == tLayout::Multi8 && e.source == tSource::Supply && e.bit >= 8) continue;
      EXPECT_TRUE(entryOn(chassis.status(), e)) << "type " << type << " source " << int(e.source) << " bit "
                                                << e.bit << " entry " << e.group << "." << e.k;
    }
  }
}

}  // namespace
