#pragma once
// The device tree's model: one server node at the top per site (the first
// site's comes first and is always there) and one child row per device, read
// from a compact record per device (handle, name, address, picture index). A
// row is found by its site and the device's handle, never by a pointer, so a
// device deleted from the registry cannot leave a dangling node behind, and
// two sites' devices with equal handles never meet.
//
// Sites are named by the number addSite gave them (0 is the first site); an
// index carries that number, so removing a site moves no other site's nodes.
//
// The filter keeps its own index of the shown rows (record numbers in tree
// order): a keystroke is one scan of the records, or of the rows already shown
// when the text only grew, and one layout change. Rows are never created per
// device for the view; the view asks for what it paints.
#include <QAbstractItemModel>
#include <QDir>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class tDeviceTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  // The pictures of the tree's nodes (indices into the icon list, as the tree has always shown them).
  enum Picture : uint8_t {
    DeviceAdded = 1,
    DeviceNormal = 2,
    DeviceFault = 3,
    DeviceUnknown = 4,  // every device while the server link is down: nobody can say how it is
    ServerOffLine = 7,
    ServerOnLine = 8
  };
  enum Role { HandleRole = Qt::UserRole + 1, AddressRole, PictureRole };

  struct Device {
    uint64_t handle = 0;
    QString name;
    QString address;
    uint8_t picture = DeviceAdded;  // 1 added and not yet reporting, 2 normal, 3 fault or alarm
  };

  tDeviceTreeModel(const QDir& base, QObject* parent);

  // A further site's server node, after the others; returns the site's number. Removing a site
  // removes its node and its devices' nodes (the first site stays).
  int addSite();
  void removeSite(int site);
  bool hasSite(int site) const { return group(site) != nullptr; }
  int siteCount() const { return static_cast<int>(fgroups.size()); }
  // The site a node belongs to; -1 for no node.
  static int siteOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<int>((index.internalId() - 1) / 2) : -1;
  }

  // The server node: its address (kept for events and the "Modify" dialog), its
  // text (the address, later with the counts) and its picture (8 on line, 7 off).
  QModelIndex serverIndex(int site = 0) const;
  QString serverAddress(int site = 0) const;
  QString serverText(int site = 0) const;
  int serverPicture(int site = 0) const;
  void setServerAddress(const QString& address, int site = 0);  // the text becomes the address alone
  void setServerText(const QString& text, int site = 0);
  void setServerPicture(int index, int site = 0);

  // Adds devices under the server node in one insert, in order; a handle already
  // in the tree (or twice in the batch) keeps its one row.
  void append(std::vector<Device> devices, int site = 0);
  bool contains(uint64_t handle, int site = 0) const;
  bool remove(uint64_t handle, int site = 0);
  // A renamed or re-addressed device; the filter is applied to it again.
  void setDevice(uint64_t handle, const QString& name, const QString& address, int site = 0);
  // Indices 0 to 8; others are ignored. The picture is kept while the link is down and shown again
  // when it comes back.
  void setPicture(uint64_t handle, int index, int site = 0);
  // Many devices' pictures at once (a burst of reports): one repaint of the rows between the first and
  // the last one changed, not one per device, which a view with many open rows pays for in lookups.
  void setPictures(const std::vector<std::pair<uint64_t, uint8_t>>& pictures, int site = 0);
  const Device* device(uint64_t handle, int site = 0) const;
  int picture(uint64_t handle, int site = 0) const;  // as shown; -1 for a handle not in the tree
  // While the server link is down every device node shows DeviceUnknown: what the devices last
  // reported is no longer known to hold. One repaint of the rows, whatever the fleet's size.
  void setLinkDown(bool down, int site = 0);
  bool linkDown(int site = 0) const;
  int deviceCount(int site = 0) const;
  int shownCount(int site = 0) const;

  // Shows only the devices whose name or address contains the text, any letter
  // case; an empty text shows every device. The server nodes are always shown.
  void setFilter(const QString& text);
  QString filter() const { return ffilter; }
  static bool matches(const Device& d, const QString& text);
  bool isShown(uint64_t handle, int site = 0) const;

  QModelIndex indexOf(uint64_t handle, int site = 0) const;  // invalid when not in the tree or filtered out
  static bool isServer(const QModelIndex& index) { return index.isValid() && index.internalId() % 2 == 1; }
  static bool isDevice(const QModelIndex& index) {
    return index.isValid() && index.internalId() != 0 && index.internalId() % 2 == 0;
  }
  uint64_t handleOf(const QModelIndex& index) const;  // 0 for a server node or no node

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // One site: its server node and its devices.
  struct Group {
    int site = 0;
    QString serverAddress, serverText;
    int serverPicture = ServerOnLine;
    bool linkDown = false;
    std::vector<Device> rows;              // every device, in tree order
    std::unordered_map<uint64_t, int> at;  // handle -> record
    std::vector<int> shown;                // records shown while filtered, ascending
  };
  static quintptr serverId(int site) { return static_cast<quintptr>(site) * 2 + 1; }
  static quintptr deviceId(int site) { return static_cast<quintptr>(site) * 2 + 2; }

  Group* group(int site);
  const Group* group(int site) const;
  const Group* groupOf(const QModelIndex& index) const { return group(siteOf(index)); }
  int position(int site) const;  // the server node's row; -1 for no such site
  bool filtered() const { return !ffilter.isEmpty(); }
  int shownPicture(const Group& g, const Device& d) const {
    return g.linkDown ? int(DeviceUnknown) : int(d.picture);
  }
  int shownCount(const Group& g) const;
  int recordAt(const Group& g, int row) const;         // the record shown at a row under the server node
  int viewRow(const Group& g, uint64_t handle) const;  // -1 when not shown
  int viewRowOfRecord(const Group& g, int record) const;
  std::vector<int> matching(const Group& g, const QString& text, bool narrowing) const;
  void showRecord(Group& g, int record);  // a record that now matches the filter
  void hideRecord(Group& g, int record);  // one that no longer does
  static void reindexFrom(Group& g, int record);
  void serverChanged(const Group& g, const QList<int>& roles);

  QIcon ficons[9];
  std::vector<Group> fgroups;  // in tree order; the first site's is first
  int fnextSite = 1;
  QString ffilter;
};
