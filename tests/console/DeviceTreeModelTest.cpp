// The device tree's model on its own: bulk inserts from several list frames,
// removal, renaming, the filter's own row index (by name and by address, as
// typed and as erased) and the view's current row across filter changes. Every
// fixture runs under QAbstractItemModelTester, which checks the model's
// signals and indexes after each change.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <memory>
#include <vector>

#include "tDeviceTreeModel.h"

namespace {

using Device = tDeviceTreeModel::Device;

// Devices "<prefix><n>" at 10.<n/256>.<n%256>.<octet>, handles from `first`.
std::vector<Device> devices(uint64_t first, int n, const QString& prefix = QStringLiteral("dev"),
                            int octet = 1) {
  std::vector<Device> out;
  for (int i = 0; i < n; ++i) {
    const uint64_t h = first + static_cast<uint64_t>(i);
    out.push_back({h, prefix + QString::number(h),
                   QStringLiteral("10.%1.%2.%3").arg(h / 256).arg(h % 256).arg(octet), 1});
  }
  return out;
}

class DeviceTreeModel : public ::testing::Test {
 protected:
  void SetUp() override {
    m.setServerAddress(QStringLiteral("127.0.0.1"));
    tester =
        std::make_unique<QAbstractItemModelTester>(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  QModelIndex server() const { return m.serverIndex(); }
  // The names shown under the server node, in order.
  std::vector<QString> shown() const {
    std::vector<QString> out;
    for (int r = 0; r < m.rowCount(server()); ++r) out.push_back(m.index(r, 0, server()).data().toString());
    return out;
  }
  // The same selection done the slow way: every record's name or address, any letter case.
  std::vector<QString> expected(const std::vector<Device>& all, const QString& text) const {
    std::vector<QString> out;
    for (const Device& d : all)
      if (text.isEmpty() || d.name.contains(text, Qt::CaseInsensitive) ||
          d.address.contains(text, Qt::CaseInsensitive))
        out.push_back(d.name);
    return out;
  }

  tDeviceTreeModel m{QDir(QStringLiteral(".")), nullptr};
  std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(DeviceTreeModel, ListFramesJoinInOneInsertEachInOrderAndRepeatedDevicesKeepTheirRow) {
  QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
  m.append(devices(1, 300));
  auto more = devices(301, 200);
  more.push_back(devices(5, 1)[0]);    // announced again by a later frame
  more.push_back(devices(450, 1)[0]);  // twice in one frame
  m.append(more);
  m.append(devices(1, 3));  // a list that arrives again: nothing new
  ASSERT_EQ(inserted.size(), 2);
  EXPECT_EQ(inserted[0][0].value<QModelIndex>(), server());
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 299);
  EXPECT_EQ(inserted[1][1].toInt(), 300);
  EXPECT_EQ(inserted[1][2].toInt(), 499);
  EXPECT_EQ(m.deviceCount(), 500);
  EXPECT_EQ(m.rowCount(server()), 500);
  for (int r : {0, 299, 300, 499}) {
    SCOPED_TRACE(r);
    const QModelIndex i = m.index(r, 0, server());
    EXPECT_EQ(m.handleOf(i), static_cast<uint64_t>(r + 1));
    EXPECT_EQ(i.data().toString(), QStringLiteral("dev%1").arg(r + 1));
    EXPECT_EQ(i.data(tDeviceTreeModel::PictureRole).toInt(), 1) << "added, not yet reporting";
    EXPECT_EQ(m.indexOf(static_cast<uint64_t>(r + 1)), i);
    EXPECT_EQ(i.parent(), server());
  }
  EXPECT_EQ(m.rowCount(), 1) << "the server node alone at the top";
  EXPECT_EQ(m.handleOf(server()), 0u);
}

TEST_F(DeviceTreeModel, RemovalTakesOneRowAndLeavesEveryOtherDeviceFindable) {
  m.append(devices(1, 10));
  QPersistentModelIndex last(m.indexOf(10));
  QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
  for (uint64_t h : {1u, 5u, 10u}) {  // first, middle, last
    SCOPED_TRACE(h);
    const int row = m.indexOf(h).row();
    ASSERT_TRUE(m.remove(h));
    ASSERT_FALSE(removed.isEmpty());
    EXPECT_EQ(removed.last()[1].toInt(), row);
    EXPECT_FALSE(m.contains(h));
    EXPECT_FALSE(m.indexOf(h).isValid());
    EXPECT_EQ(m.picture(h), -1);
  }
  EXPECT_FALSE(m.remove(5)) << "already gone";
  EXPECT_FALSE(last.isValid()) << "the view's hold on a removed row goes";
  EXPECT_EQ(shown(), (std::vector<QString>{"dev2", "dev3", "dev4", "dev6", "dev7", "dev8", "dev9"}));
  for (uint64_t h : {2u, 6u, 9u}) {
    m.setPicture(h, 3);
    EXPECT_EQ(m.indexOf(h).data(tDeviceTreeModel::PictureRole).toInt(), 3) << h;
  }
  // Removal while filtered: shown and hidden rows alike.
  m.setFilter(QStringLiteral("dev"));
  ASSERT_TRUE(m.remove(2));
  m.setFilter(QStringLiteral("10.0.9."));
  EXPECT_EQ(shown(), (std::vector<QString>{"dev9"}));
  ASSERT_TRUE(m.remove(3));  // hidden
  EXPECT_EQ(shown(), (std::vector<QString>{"dev9"}));
  m.setFilter({});
  EXPECT_EQ(shown(), (std::vector<QString>{"dev4", "dev6", "dev7", "dev8", "dev9"}));
}

TEST_F(DeviceTreeModel, FilterMatchesByNameOrAddressAsTypedAndAsErased) {
  auto all = devices(1, 40, QStringLiteral("North-"));
  auto south = devices(300, 20, QStringLiteral("south-"), 77);
  all.insert(all.end(), south.begin(), south.end());
  m.append(all);
  // Typing narrows, erasing widens again, a replaced text starts over.
  const char* typed[] = {"n",          "no",     "NORTH-3", "north-3x", "north-3", "",  "10.1.", "10.1.4",
                         "10.1.44.77", "10.1.4", ".77",     "SOUTH-30", "th-",     "1", "",      "x"};
  for (const char* t : typed) {
    SCOPED_TRACE(t);
    const QString text = QString::fromLatin1(t);
    m.setFilter(text);
    EXPECT_EQ(shown(), expected(all, text));
    EXPECT_EQ(m.rowCount(), 1) << "the server node stays";
    for (const Device& d : all) EXPECT_EQ(m.isShown(d.handle), expected({d}, text).size() == 1) << d.handle;
  }
  EXPECT_EQ(expected(all, QStringLiteral("10.1.4")).size(), 6u) << "the cases above do select something";
  EXPECT_EQ(expected(all, QStringLiteral(".77")).size(), 20u);
}

TEST_F(DeviceTreeModel, DevicesJoiningOrChangingWhileFilteredFollowTheFilter) {
  m.append(devices(1, 5));
  m.setFilter(QStringLiteral("dev1"));
  QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  m.append(devices(10, 6));  // dev10..dev15 match, in one insert after dev1
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 1);
  EXPECT_EQ(inserted[0][2].toInt(), 6);
  m.append(devices(20, 3));  // none match: no insert, but they are in the tree
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(m.deviceCount(), 14);

  m.setDevice(3, QStringLiteral("dev1-renamed"), QStringLiteral("10.0.3.1"));  // now matches
  EXPECT_EQ(shown(), (std::vector<QString>{"dev1", "dev1-renamed", "dev10", "dev11", "dev12", "dev13",
                                           "dev14", "dev15"}));
  m.setDevice(12, QStringLiteral("east"), QStringLiteral("10.0.12.1"));  // no longer matches
  EXPECT_EQ(removed.size(), 1);
  m.setDevice(1, QStringLiteral("dev1b"), QStringLiteral("10.9.9.9"));  // still matches: the row changes
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(m.indexOf(1).data(tDeviceTreeModel::AddressRole).toString(), QStringLiteral("10.9.9.9"));

  // Pictures of hidden devices are kept for when they are shown again, without signals now.
  changed.clear();
  m.setPicture(20, 3);
  m.setPicture(2, 2);
  EXPECT_TRUE(changed.isEmpty());
  m.setPicture(10, 3);
  EXPECT_EQ(changed.size(), 1);
  m.setPicture(10, 9);  // not a picture
  m.setPicture(10, 3);  // unchanged
  EXPECT_EQ(changed.size(), 1);
  m.setFilter({});
  EXPECT_EQ(m.indexOf(20).data(tDeviceTreeModel::PictureRole).toInt(), 3);
  EXPECT_EQ(m.indexOf(2).data(tDeviceTreeModel::PictureRole).toInt(), 2);
  EXPECT_EQ(m.indexOf(10).data(tDeviceTreeModel::PictureRole).toInt(), 3);
  EXPECT_EQ(m.indexOf(12).data().toString(), QStringLiteral("east"));
}

TEST_F(DeviceTreeModel, HeldRowsFollowTheirDeviceAcrossFilterChanges) {
  m.append(devices(1, 30));
  QPersistentModelIndex current(m.indexOf(25));
  QPersistentModelIndex top(server());
  m.setFilter(QStringLiteral("dev2"));  // dev2, dev20..dev29
  ASSERT_TRUE(current.isValid());
  EXPECT_EQ(current.row(), 6);
  EXPECT_EQ(m.handleOf(current), 25u);
  m.setFilter(QStringLiteral("dev3"));  // dev3, dev30
  EXPECT_FALSE(current.isValid()) << "a hidden device has no row to hold";
  EXPECT_EQ(top, server()) << "the server node is never moved";
  QPersistentModelIndex thirty(m.indexOf(30));
  m.setFilter({});
  EXPECT_EQ(thirty.row(), 29);
  EXPECT_EQ(m.handleOf(thirty), 30u);
}

TEST_F(DeviceTreeModel, WhileTheLinkIsDownEveryDeviceIsUnknownAndItsOwnPictureIsKept) {
  m.append(devices(1, 6));
  m.setPicture(2, 2);
  m.setPicture(3, 3);
  m.setFilter(QStringLiteral("dev"));  // filtered: the repaint covers the rows shown
  const auto pictures = [&] {
    std::vector<int> out;
    for (uint64_t h = 1; h <= 6; ++h) out.push_back(m.indexOf(h).data(tDeviceTreeModel::PictureRole).toInt());
    return out;
  };
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  m.setLinkDown(true);
  ASSERT_EQ(changed.size(), 1) << "one repaint for every row";
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 5);
  EXPECT_TRUE(m.linkDown());
  EXPECT_EQ(pictures(), std::vector<int>(6, tDeviceTreeModel::DeviceUnknown));
  EXPECT_EQ(m.picture(3), tDeviceTreeModel::DeviceUnknown);
  EXPECT_EQ(server().data(tDeviceTreeModel::PictureRole).toInt(), 8) << "the server node is the window's";
  m.setLinkDown(true);
  EXPECT_EQ(changed.size(), 1) << "no change, no repaint";

  // What changes during the outage is kept for when the link is back; devices added meanwhile are
  // unknown as well.
  m.setPicture(3, 2);
  m.append(devices(7, 1));
  EXPECT_EQ(m.indexOf(3).data(tDeviceTreeModel::PictureRole).toInt(), tDeviceTreeModel::DeviceUnknown);
  EXPECT_EQ(m.indexOf(7).data(tDeviceTreeModel::PictureRole).toInt(), tDeviceTreeModel::DeviceUnknown);

  m.setLinkDown(false);
  EXPECT_EQ(pictures(), (std::vector<int>{1, 2, 2, 1, 1, 1}));
  EXPECT_EQ(m.picture(7), 1);
  // Nothing shown, nothing to repaint (and no signal over an empty range).
  m.setFilter(QStringLiteral("nothing"));
  changed.clear();
  m.setLinkDown(true);
  EXPECT_TRUE(changed.isEmpty());
  EXPECT_EQ(m.picture(1), tDeviceTreeModel::DeviceUnknown);
}

TEST_F(DeviceTreeModel, ServerNodeKeepsItsAddressBesideItsText) {
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  EXPECT_EQ(server().data().toString(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(server().data(tDeviceTreeModel::PictureRole).toInt(), 8) << "on line at creation";
  m.setServerText(QStringLiteral("127.0.0.1  (1 on-line, 0 lost, 0 alarm)"));
  m.setServerText(QStringLiteral("127.0.0.1  (1 on-line, 0 lost, 0 alarm)"));  // same text: no repaint
  m.setServerPicture(7);
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(m.serverAddress(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(server().data(tDeviceTreeModel::AddressRole).toString(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(server().data(tDeviceTreeModel::PictureRole).toInt(), 7);
  m.setServerAddress(QStringLiteral("10.1.2.3"));
  EXPECT_EQ(server().data().toString(), QStringLiteral("10.1.2.3"));
  EXPECT_EQ(m.serverAddress(), QStringLiteral("10.1.2.3"));
}

// Sites: one server node each, the first always on top. Equal handles of two sites are two devices,
// the filter reaches every site, and removing a site moves no other site's held rows.
TEST_F(DeviceTreeModel, SitesKeepTheirOwnDevicesUnderOneFilter) {
  const int north = m.addSite();
  const int south = m.addSite();
  m.setServerAddress(QStringLiteral("North  10.0.0.2:9000"), north);
  m.setServerAddress(QStringLiteral("South  10.0.0.3:9000"), south);
  ASSERT_EQ(m.rowCount(), 3);
  EXPECT_EQ(m.index(0, 0), server());
  EXPECT_EQ(m.index(1, 0).data().toString(), QStringLiteral("North  10.0.0.2:9000"));
  EXPECT_EQ(tDeviceTreeModel::siteOf(m.index(2, 0)), south);

  // The same handles, names and addresses at every site.
  m.append(devices(1, 4));
  m.append(devices(1, 3), north);
  m.append(devices(1, 5), south);
  EXPECT_EQ(m.deviceCount(), 4);
  EXPECT_EQ(m.deviceCount(north), 3);
  m.setPicture(2, tDeviceTreeModel::DeviceFault, north);
  EXPECT_EQ(m.picture(2), tDeviceTreeModel::DeviceAdded) << "the first site's device 2 is another one";
  EXPECT_EQ(m.picture(2, north), tDeviceTreeModel::DeviceFault);
  m.setLinkDown(true, south);
  EXPECT_EQ(m.picture(2, south), tDeviceTreeModel::DeviceUnknown);
  EXPECT_EQ(m.picture(3), tDeviceTreeModel::DeviceAdded) << "one site's link says nothing of another's";
  const QModelIndex n2 = m.indexOf(2, north);
  EXPECT_EQ(m.handleOf(n2), 2u);
  EXPECT_EQ(tDeviceTreeModel::siteOf(n2), north);
  EXPECT_EQ(m.parent(n2), m.serverIndex(north));

  // One filter for every site.
  m.setFilter(QStringLiteral("dev3"));
  EXPECT_EQ(m.shownCount(), 1);
  EXPECT_EQ(m.shownCount(north), 1);
  EXPECT_EQ(m.shownCount(south), 1);
  m.append(devices(30, 1), north);  // "dev30" matches while filtered
  EXPECT_EQ(m.shownCount(north), 2);
  m.setFilter({});

  // Held rows of the site after a removed one still point at their devices.
  const QPersistentModelIndex held(m.indexOf(4, south));
  m.remove(1, south);
  ASSERT_TRUE(held.isValid());
  m.removeSite(north);
  EXPECT_EQ(m.rowCount(), 2);
  EXPECT_FALSE(m.hasSite(north));
  EXPECT_EQ(m.picture(2, north), -1);
  ASSERT_TRUE(held.isValid());
  EXPECT_EQ(m.handleOf(held), 4u);
  EXPECT_EQ(held.parent(), m.serverIndex(south));
  m.removeSite(0);  // the first site stays
  EXPECT_EQ(m.rowCount(), 2);
  EXPECT_EQ(m.shownCount(), 4);
}

// A burst's pictures are one repaint from the first row changed to the last, whatever their number;
// devices whose picture stays, that are hidden by the filter or unknown change nothing.
TEST_F(DeviceTreeModel, ABurstOfPicturesIsOneRepaint) {
  m.append(devices(1, 10));
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  m.setPictures({{7, 3}, {3, 2}, {5, 1}, {99, 3}});  // device 5 keeps its picture, 99 is none
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 6);
  EXPECT_EQ(m.picture(7), 3);
  EXPECT_EQ(m.picture(3), 2);

  m.setFilter(QStringLiteral("dev1"));  // dev1, dev10
  changed.clear();
  m.setPictures({{4, 3}});
  EXPECT_TRUE(changed.isEmpty()) << "a hidden row is not repainted";
  EXPECT_EQ(m.picture(4), 3) << "but keeps its picture";
  m.setPictures({{10, 2}, {1, 2}});
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 1);
}

}  // namespace
