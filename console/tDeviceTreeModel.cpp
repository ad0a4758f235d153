#include "tDeviceTreeModel.h"

#include <algorithm>
#include <unordered_set>

#include "ConsoleIcons.h"
#include "DeviceMatch.h"

tDeviceTreeModel::tDeviceTreeModel(const QDir& base, QObject* parent) : QAbstractItemModel(parent) {
  for (int i : {1, 2, 3, 4, 7, 8}) ficons[i] = nodeIcon(base, i);
}

// ---------------------------------------------------------------- server node

void tDeviceTreeModel::setServerAddress(const QString& address) {
  fserverAddress = address;
  setServerText(address);
}

void tDeviceTreeModel::setServerText(const QString& text) {
  if (text == fserverText) return;
  fserverText = text;
  emit dataChanged(serverIndex(), serverIndex(), {Qt::DisplayRole});
}

void tDeviceTreeModel::setServerPicture(int index) {
  if (index < 0 || index > 8 || index == fserverPicture) return;
  fserverPicture = index;
  emit dataChanged(serverIndex(), serverIndex(), {Qt::DecorationRole, PictureRole});
}

// ---------------------------------------------------------------- devices

void tDeviceTreeModel::append(std::vector<Device> devices) {
  std::unordered_set<uint64_t> batch;
  std::erase_if(devices,
                [&](const Device& d) { return contains(d.handle) || !batch.insert(d.handle).second; });
  if (devices.empty()) return;
  const int first = static_cast<int>(frows.size());
  std::vector<int> shown;
  if (filtered()) {
    for (size_t i = 0; i < devices.size(); ++i)
      if (matches(devices[i], ffilter)) shown.push_back(first + static_cast<int>(i));
  }
  const int visible = filtered() ? static_cast<int>(shown.size()) : static_cast<int>(devices.size());
  const int row = shownCount();
  if (visible > 0) beginInsertRows(serverIndex(), row, row + visible - 1);
  frows.reserve(frows.size() + devices.size());
  for (Device& d : devices) {
    fat.emplace(d.handle, static_cast<int>(frows.size()));
    frows.push_back(std::move(d));
  }
  fshown.insert(fshown.end(), shown.begin(), shown.end());
  if (visible > 0) endInsertRows();
}

bool tDeviceTreeModel::remove(uint64_t handle) {
  const auto it = fat.find(handle);
  if (it == fat.end()) return false;
  const int record = it->second;
  const int row = viewRowOfRecord(record);
  if (row >= 0) beginRemoveRows(serverIndex(), row, row);
  fat.erase(it);
  frows.erase(frows.begin() + record);
  if (row >= 0 && filtered()) fshown.erase(fshown.begin() + row);
  // Records after the removed one move up by one.
  for (int& r : fshown)
    if (r > record) --r;
  reindexFrom(record);
  if (row >= 0) endRemoveRows();
  return true;
}

void tDeviceTreeModel::reindexFrom(int record) {
  for (int r = record; r < static_cast<int>(frows.size()); ++r) fat[frows[static_cast<size_t>(r)].handle] = r;
}

void tDeviceTreeModel::setDevice(uint64_t handle, const QString& name, const QString& address) {
  const auto it = fat.find(handle);
  if (it == fat.end()) return;
  const int record = it->second;
  Device& d = frows[static_cast<size_t>(record)];
  d.name = name;
  d.address = address;
  const int row = viewRowOfRecord(record);
  const bool match = !filtered() || matches(d, ffilter);
  if (row >= 0 && match) {
    const QModelIndex i = createIndex(row, 0, kDeviceId);
    emit dataChanged(i, i, {Qt::DisplayRole, AddressRole});
  } else if (row >= 0) {
    hideRecord(record);
  } else if (match) {
    showRecord(record);
  }
}

void tDeviceTreeModel::showRecord(int record) {
  const auto pos = std::lower_bound(fshown.begin(), fshown.end(), record);
  const int row = static_cast<int>(pos - fshown.begin());
  beginInsertRows(serverIndex(), row, row);
  fshown.insert(pos, record);
  endInsertRows();
}

void tDeviceTreeModel::hideRecord(int record) {
  const int row = viewRowOfRecord(record);
  beginRemoveRows(serverIndex(), row, row);
  fshown.erase(fshown.begin() + row);
  endRemoveRows();
}

void tDeviceTreeModel::setPicture(uint64_t handle, int index) {
  const auto it = fat.find(handle);
  if (it == fat.end() || index < 0 || index > 8) return;
  Device& d = frows[static_cast<size_t>(it->second)];
  if (d.picture == index) return;
  d.picture = static_cast<uint8_t>(index);
  const int row = viewRowOfRecord(it->second);
  if (row < 0) return;
  const QModelIndex i = createIndex(row, 0, kDeviceId);
  emit dataChanged(i, i, {Qt::DecorationRole, PictureRole});
}

const tDeviceTreeModel::Device* tDeviceTreeModel::device(uint64_t handle) const {
  const auto it = fat.find(handle);
  return it == fat.end() ? nullptr : &frows[static_cast<size_t>(it->second)];
}

int tDeviceTreeModel::picture(uint64_t handle) const {
  const Device* d = device(handle);
  return d ? shownPicture(*d) : -1;
}

void tDeviceTreeModel::setLinkDown(bool down) {
  if (down == flinkDown) return;
  flinkDown = down;
  const int rows = shownCount();
  if (rows == 0) return;
  emit dataChanged(createIndex(0, 0, kDeviceId), createIndex(rows - 1, 0, kDeviceId),
                   {Qt::DecorationRole, PictureRole});
}

int tDeviceTreeModel::shownCount() const {
  return static_cast<int>(filtered() ? fshown.size() : frows.size());
}

// ---------------------------------------------------------------- filter

bool tDeviceTreeModel::matches(const Device& d, const QString& text) {
  return deviceMatches(d.name, d.address, text);
}

std::vector<int> tDeviceTreeModel::matching(const QString& text, bool narrowing) const {
  std::vector<int> out;
  if (narrowing) {
    // Every row the longer text matches is among those the shorter one matched.
    for (int r : fshown)
      if (matches(frows[static_cast<size_t>(r)], text)) out.push_back(r);
    return out;
  }
  for (size_t r = 0; r < frows.size(); ++r)
    if (matches(frows[r], text)) out.push_back(static_cast<int>(r));
  return out;
}

void tDeviceTreeModel::setFilter(const QString& text) {
  if (text == ffilter) return;
  emit layoutAboutToBeChanged({serverIndex()});
  // The view's current and selected rows follow their devices to their new rows, or go.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> records;
  records.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& i : before) records.push_back(isDevice(i) ? recordAt(i.row()) : -1);

  const bool narrowing = filtered() && text.contains(ffilter, Qt::CaseInsensitive);
  std::vector<int> shown = text.isEmpty() ? std::vector<int>{} : matching(text, narrowing);
  ffilter = text;
  fshown = std::move(shown);

  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype k = 0; k < before.size(); ++k) {
    const int record = records[static_cast<size_t>(k)];
    if (record < 0) {
      after.push_back(before[k]);
      continue;
    }
    const int row = viewRowOfRecord(record);
    after.push_back(row >= 0 ? createIndex(row, 0, kDeviceId) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({serverIndex()});
}

// ---------------------------------------------------------------- rows

int tDeviceTreeModel::recordAt(int row) const {
  if (row < 0 || row >= shownCount()) return -1;
  return filtered() ? fshown[static_cast<size_t>(row)] : row;
}

int tDeviceTreeModel::viewRowOfRecord(int record) const {
  if (!filtered()) return record;
  const auto pos = std::lower_bound(fshown.begin(), fshown.end(), record);
  return pos != fshown.end() && *pos == record ? static_cast<int>(pos - fshown.begin()) : -1;
}

int tDeviceTreeModel::viewRow(uint64_t handle) const {
  const auto it = fat.find(handle);
  return it == fat.end() ? -1 : viewRowOfRecord(it->second);
}

QModelIndex tDeviceTreeModel::indexOf(uint64_t handle) const {
  const int row = viewRow(handle);
  return row < 0 ? QModelIndex() : createIndex(row, 0, kDeviceId);
}

uint64_t tDeviceTreeModel::handleOf(const QModelIndex& index) const {
  if (!isDevice(index)) return 0;
  const int record = recordAt(index.row());
  return record < 0 ? 0 : frows[static_cast<size_t>(record)].handle;
}

QModelIndex tDeviceTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0) return {};
  if (!parent.isValid()) return row == 0 ? serverIndex() : QModelIndex();
  if (!isServer(parent) || row < 0 || row >= shownCount()) return {};
  return createIndex(row, 0, kDeviceId);
}

QModelIndex tDeviceTreeModel::parent(const QModelIndex& child) const {
  return isDevice(child) ? serverIndex() : QModelIndex();
}

int tDeviceTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  return isServer(parent) ? shownCount() : 0;
}

int tDeviceTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool tDeviceTreeModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

QVariant tDeviceTreeModel::data(const QModelIndex& index, int role) const {
  if (isServer(index)) {
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:  // the counts can be wider than the pane
        return fserverText;
      case Qt::DecorationRole:
        return ficons[fserverPicture];
      case AddressRole:
        return fserverAddress;
      case PictureRole:
        return fserverPicture;
      default:
        return {};
    }
  }
  const int record = isDevice(index) ? recordAt(index.row()) : -1;
  if (record < 0) return {};
  const Device& d = frows[static_cast<size_t>(record)];
  switch (role) {
    case Qt::DisplayRole:
      return d.name;
    case Qt::DecorationRole:
      return ficons[shownPicture(d)];
    case Qt::ToolTipRole:
      return d.address;
    case HandleRole:
      return QVariant::fromValue<qulonglong>(d.handle);
    case AddressRole:
      return d.address;
    case PictureRole:
      return shownPicture(d);
    default:
      return {};
  }
}

Qt::ItemFlags tDeviceTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return isDevice(index) ? f | Qt::ItemNeverHasChildren : f;
}
