#pragma once
// The device tree's model: the server node at the top and one child row per
// device, read from a compact record per device (handle, name, address,
// picture index). A row is found by the device's handle, never by a pointer,
// so a device deleted from the registry cannot leave a dangling node behind.
//
// The filter keeps its own index of the shown rows (record numbers in tree
// order): a keystroke is one scan of the records, or of the rows already shown
// when the text only grew, and one layout change. Rows are never created per
// device for the view; the view asks for what it paints.
#include <QAbstractItemModel>
#include <QDir>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <unordered_map>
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

  // The server node: its address (kept for events and the "Modify" dialog), its
  // text (the address, later with the counts) and its picture (8 on line, 7 off).
  QModelIndex serverIndex() const { return createIndex(0, 0, kServerId); }
  QString serverAddress() const { return fserverAddress; }
  QString serverText() const { return fserverText; }
  int serverPicture() const { return fserverPicture; }
  void setServerAddress(const QString& address);  // the text becomes the address alone
  void setServerText(const QString& text);
  void setServerPicture(int index);

  // Adds devices under the server node in one insert, in order; a handle already
  // in the tree (or twice in the batch) keeps its one row.
  void append(std::vector<Device> devices);
  bool contains(uint64_t handle) const { return fat.count(handle) != 0; }
  bool remove(uint64_t handle);
  // A renamed or re-addressed device; the filter is applied to it again.
  void setDevice(uint64_t handle, const QString& name, const QString& address);
  // Indices 0 to 8; others are ignored. The picture is kept while the link is down and shown again
  // when it comes back.
  void setPicture(uint64_t handle, int index);
  const Device* device(uint64_t handle) const;
  int picture(uint64_t handle) const;  // as shown; -1 for a handle not in the tree
  // While the server link is down every device node shows DeviceUnknown: what the devices last
  // reported is no longer known to hold. One repaint of the rows, whatever the fleet's size.
  void setLinkDown(bool down);
  bool linkDown() const { return flinkDown; }
  int deviceCount() const { return static_cast<int>(frows.size()); }
  int shownCount() const;

  // Shows only the devices whose name or address contains the text, any letter
  // case; an empty text shows every device. The server node is always shown.
  void setFilter(const QString& text);
  QString filter() const { return ffilter; }
  static bool matches(const Device& d, const QString& text);
  bool isShown(uint64_t handle) const { return viewRow(handle) >= 0; }

  QModelIndex indexOf(uint64_t handle) const;  // invalid when not in the tree or filtered out
  static bool isServer(const QModelIndex& index) {
    return index.isValid() && index.internalId() == kServerId;
  }
  static bool isDevice(const QModelIndex& index) {
    return index.isValid() && index.internalId() == kDeviceId;
  }
  uint64_t handleOf(const QModelIndex& index) const;  // 0 for the server node or no node

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  static constexpr quintptr kServerId = 1;
  static constexpr quintptr kDeviceId = 2;

  bool filtered() const { return !ffilter.isEmpty(); }
  int shownPicture(const Device& d) const { return flinkDown ? int(DeviceUnknown) : int(d.picture); }
  int recordAt(int row) const;         // the record shown at a row under the server node
  int viewRow(uint64_t handle) const;  // -1 when not shown
  int viewRowOfRecord(int record) const;
  std::vector<int> matching(const QString& text, bool narrowing) const;
  void showRecord(int record);  // a record that now matches the filter
  void hideRecord(int record);  // one that no longer does
  void reindexFrom(int record);

  QIcon ficons[9];
  QString fserverAddress, fserverText;
  int fserverPicture = ServerOnLine;
  bool flinkDown = false;
  std::vector<Device> frows;              // every device, in tree order
  std::unordered_map<uint64_t, int> fat;  // handle -> record
  QString ffilter;
  std::vector<int> fshown;  // records shown while filtered, ascending
};
