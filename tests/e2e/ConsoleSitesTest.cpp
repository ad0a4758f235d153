// The window with a further site of sys.ini: two simulators on loopback with the same chassis ids,
// names and chassis addresses. Each site has its server node with its own chassis under it, a chassis
// of the further site is shown and followed like one of the first, the tree's filter reaches both,
// and a site removed while the window runs takes its nodes along and gives the pages back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>
#include <functional>

#include "TfrmMain.h"
#include "tApp.h"
#include "tChassisPanel.h"
#include "tConsoleSites.h"
#include "tCoreTestSupport.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tEventListModel.h"
#include "tLamp.h"
#include "tMonitor.h"
#include "tSimServer.h"
#include "tSiteLink.h"
#include "tTreeFilter.h"

namespace {

tSimOptions simOf(int devices) {
  tSimOptions o;
  o.port = 0;
  o.devices = devices;
  o.cardEvery = 0;
  return o;
}

class ConsoleSites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(first.start(), 0);
    ASSERT_NE(north.start(), 0);
    app = std::make_unique<tApp>(dir.path());
    app->setLocalParams(first.port(), 3, 10000, 1);
    writeSites(true);
    ASSERT_TRUE(app->checkuser("admin", "tulpe"));
    main = std::make_unique<TfrmMain>(*app);
    main->show();
    const auto started = [&] {
      return model().siteCount() == 2 && allReported(0, 6) && allReported(northSite(), 4);
    };
    ASSERT_TRUE(pumpUntil(started, std::chrono::seconds(20)))
        << "sites " << model().siteCount() << ", north's nodes " << model().deviceCount(northSite());
  }
  void TearDown() override {
    if (main) main->close();
    main.reset();
    app.reset();
  }

  void writeSites(bool withNorth) {
    // Only the site sections: the first site stays [sys] ServerIP (loopback by default).
    std::ofstream ini(dir.path() / "sys.ini", std::ios::app);
    if (withNorth) ini << "\n[site.north]\nServerIP=127.0.0.1\nPort=" << north.port() << "\nName=North\n";
  }
  tDeviceTreeModel& model() { return *main->tree()->nodes(); }
  int northSite() { return tDeviceTreeModel::siteOf(model().index(1, 0)); }
  QModelIndex node(int site, int row) { return model().index(row, 0, model().serverIndex(site)); }
  bool allReported(int site, int n) {
    if (site < 0 || model().rowCount(model().serverIndex(site)) != n) return false;
    for (int r = 0; r < n; ++r)
      if (node(site, r).data(tDeviceTreeModel::PictureRole).toInt() != tDeviceTreeModel::DeviceNormal)
        return false;
    return true;
  }
  void click(const QModelIndex& index) {
    main->tree()->setCurrentIndex(index);
    emit main->tree()->nodeClicked(index);
  }

  tTempDir dir;
  tSimServer first{simOf(6)};
  tSimServer north{simOf(4)};
  std::unique_ptr<tApp> app;
  std::unique_ptr<TfrmMain> main;
};

TEST_F(ConsoleSites, EachSiteHasItsNodeAndAChassisOfTheFurtherSiteIsShownAndFollowed) {
  EXPECT_TRUE(
      model().serverText(northSite()).startsWith(QStringLiteral("North  127.0.0.1:%1").arg(north.port())))
      << model().serverText(northSite()).toStdString();
  EXPECT_EQ(model().index(0, 0), model().serverIndex(0)) << "the first site stays on top";

  // Chassis 1 of North: the pages show that site's chassis, and the tree's actions follow it.
  click(node(northSite(), 0));
  EXPECT_EQ(main->shownMonitor().site().siteKey(), "north");
  EXPECT_EQ(main->statusPanel(4), QStringLiteral("Local Device: ") + node(northSite(), 0).data().toString());
  tChassisPanel& c = *main->chassis();
  EXPECT_TRUE(c.lamp(14)->isOn()) << "PoC port 1";

  // A trip on North's chassis 1 reaches its lamp and its node; the first site's chassis 1 is untouched.
  tSimEvent trip;
  trip.kind = tSimEventKind::Trip;
  trip.id = 1;
  trip.port = 1;
  north.inject(trip);
  ASSERT_TRUE(pumpUntil([&] { return !c.lamp(14)->isOn(); }));
  EXPECT_EQ(node(northSite(), 0).data(tDeviceTreeModel::PictureRole).toInt(), tDeviceTreeModel::DeviceFault);
  EXPECT_EQ(node(0, 0).data(tDeviceTreeModel::PictureRole).toInt(), tDeviceTreeModel::DeviceNormal);
  // The event list is one for every site: the further site's row names it.
  const tEventListModel& events = *main->events();
  ASSERT_TRUE(pumpUntil([&] {
    for (int i = 0; i < events.rowCount(); ++i)
      if (events.row(i).object == QStringLiteral("[north] 192.168.1.1") &&
          events.row(i).description == QStringLiteral("POC 1 no signal"))
        return true;
    return false;
  }));

  // Back to the first site's chassis 1: its own, healthy lamps.
  click(node(0, 0));
  EXPECT_TRUE(main->shownMonitor().site().siteKey().empty());
  EXPECT_TRUE(c.lamp(14)->isOn());
}

TEST_F(ConsoleSites, TheFilterReachesEverySite) {
  // North's chassis 1 is selected; the filter then hides it.
  const QString second = node(0, 1).data().toString();
  click(node(northSite(), 0));
  main->tree()->collapse(model().serverIndex(northSite()));
  main->treeFilter()->setText(second);
  ASSERT_TRUE(pumpUntil([&] { return model().shownCount(0) == 1; }));
  EXPECT_EQ(model().shownCount(northSite()), 1) << "the same name at the further site";
  EXPECT_TRUE(main->tree()->isExpanded(model().serverIndex(northSite()))) << "a site with a match is opened";
  EXPECT_EQ(main->tree()->currentIndex(), model().serverIndex(northSite()))
      << "the hidden chassis gives the selection to its own site's server node";
  EXPECT_EQ(main->shownMonitor().site().siteKey(), "north") << "filtering never changes what the pages show";

  main->treeFilter()->clear();
  ASSERT_TRUE(pumpUntil([&] { return model().shownCount(0) == 6; }));
  EXPECT_EQ(model().shownCount(northSite()), 4);
  EXPECT_EQ(main->tree()->currentIndex(), node(northSite(), 0)) << "and gets it back";
}

TEST_F(ConsoleSites, ASiteRemovedWhileRunningTakesItsNodesAndGivesThePagesBack) {
  click(node(northSite(), 1));
  ASSERT_EQ(main->shownMonitor().site().siteKey(), "north");
  {
    std::ofstream ini(dir.path() / "sys.ini", std::ios::trunc);  // every site section gone
  }
  emit main->sitesChanged();
  EXPECT_EQ(model().siteCount(), 1);
  EXPECT_EQ(main->sites().size(), 0u);
  EXPECT_TRUE(main->shownMonitor().site().siteKey().empty()) << "the pages are the first site's again";
  // A site added back starts again, with its chassis.
  writeSites(true);
  emit main->sitesChanged();
  ASSERT_TRUE(pumpUntil([&] { return model().siteCount() == 2 && allReported(northSite(), 4); }));
}

}  // namespace
