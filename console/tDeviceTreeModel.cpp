/*
 * Keeps one Group per site, holding its server node's address, text, picture and link state, and
 * its devices as records in `rows` in insertion order, with `at` mapping each handle to its record
 * and `shown` listing, in ascending order, the records that match a non-empty filter. Each index's
 * internal id carries the site: serverId is site*2+1 (odd) and deviceId is site*2+2 (even). For
 * site 3 that gives 7 and 8, and siteOf returns 3 for both, so parent() needs no pointer. A device
 * node's row is its view row, which recordAt maps to a record and viewRowOfRecord maps back. Every
 * change is bracketed by begin/end insert or remove calls or followed by dataChanged, and
 * setFilter rebuilds `shown` and moves the persistent indexes to their devices' new rows.
 */
#include "tDeviceTreeModel.h"

#include <algorithm>
#include <unordered_set>

#include "ConsoleIcons.h"
#include "DeviceMatch.h"

tDeviceTreeModel::tDeviceTreeModel(const QDir& base, QObject* parent) : QAbstractItemModel(parent) {
  // Only the Picture values get icons; slots 0, 5 and 6 stay empty QIcons, although the setters
  // accept any index from 0 to 8.
  for (int i : {1, 2, 3, 4, 7, 8}) ficons[i] = nodeIcon(base, i);
  // Site 0's group is created here, and fnextSite starts at 1, so addSite never hands out 0.
  fgroups.emplace_back();  // the first site, always there
}

// ---------------------------------------------------------------- sites

int tDeviceTreeModel::addSite() {
  // The new server node goes after all the others, and its number comes from a counter that is
  // never reused: add 1 and 2, remove 1, and the next site is 3 at row 2.
  const int row = static_cast<int>(fgroups.size());
  beginInsertRows({}, row, row);
  Group g;
  g.site = fnextSite++;
  fgroups.push_back(std::move(g));
  endInsertRows();
  return fgroups.back().site;
}

void tDeviceTreeModel::removeSite(int site) {
  const int row = position(site);
  // Site 0 and unknown sites are ignored.
  if (site == 0 || row < 0) return;
  // The nodes carry their site's number, not its row: the sites after it keep their indexes.
  beginRemoveRows({}, row, row);
  fgroups.erase(fgroups.begin() + row);
  endRemoveRows();
}

tDeviceTreeModel::Group* tDeviceTreeModel::group(int site) {
  const int row = position(site);
  return row < 0 ? nullptr : &fgroups[static_cast<size_t>(row)];
}

const tDeviceTreeModel::Group* tDeviceTreeModel::group(int site) const {
  const int row = position(site);
  return row < 0 ? nullptr : &fgroups[static_cast<size_t>(row)];
}

int tDeviceTreeModel::position(int site) const {
  // A handful of sites: a scan beats a map kept in step with removals.
  for (size_t r = 0; r < fgroups.size(); ++r)
    if (fgroups[r].site == site) return static_cast<int>(r);
  return -1;
}

// ---------------------------------------------------------------- server node

QModelIndex tDeviceTreeModel::serverIndex(int site) const {
  const int row = position(site);
  return row < 0 ? QModelIndex() : createIndex(row, 0, serverId(site));
}

QString tDeviceTreeModel::serverAddress(int site) const {
  const Group* g = group(site);
  return g ? g->serverAddress : QString();
}

QString tDeviceTreeModel::serverText(int site) const {
  const Group* g = group(site);
  return g ? g->serverText : QString();
}

int tDeviceTreeModel::serverPicture(int site) const {
  const Group* g = group(site);
  return g ? g->serverPicture : -1;
}

void tDeviceTreeModel::setServerAddress(const QString& address, int site) {
  Group* g = group(site);
  if (!g) return;
  g->serverAddress = address;
  // Any counts vanish from the text here until the next setServerText puts them back.
  setServerText(address, site);
}

void tDeviceTreeModel::serverChanged(const Group& g, const QList<int>& roles) {
  const QModelIndex i = serverIndex(g.site);
  emit dataChanged(i, i, roles);
}

void tDeviceTreeModel::setServerText(const QString& text, int site) {
  Group* g = group(site);
  // Equal text emits nothing, so a recount that gives the same counts does not repaint the node.
  if (!g || text == g->serverText) return;
  g->serverText = text;
  serverChanged(*g, {Qt::DisplayRole});
}

void tDeviceTreeModel::setServerPicture(int index, int site) {
  Group* g = group(site);
  // The 0..8 range keeps serverPicture inside ficons[9], which data() indexes without a check.
  if (!g || index < 0 || index > 8 || index == g->serverPicture) return;
  g->serverPicture = index;
  serverChanged(*g, {Qt::DecorationRole, PictureRole});
}

// ---------------------------------------------------------------- devices

void tDeviceTreeModel::append(std::vector<Device> devices, int site) {
  Group* g = group(site);
  if (!g) return;
  std::unordered_set<uint64_t> batch;
  // Handles already under the site, or seen earlier in this batch, are dropped. For example, [5,
  // 7, 5] with 7 already present becomes [5].
  std::erase_if(
      devices, [&](const Device& d) { return g->at.count(d.handle) != 0 || !batch.insert(d.handle).second; });
  if (devices.empty()) return;
  // The record number the first new device will get, since `shown` holds record numbers.
  const int first = static_cast<int>(g->rows.size());
  std::vector<int> shown;
  // The new records come after every existing one, so appending their matches keeps `shown`
  // ascending.
  if (filtered()) {
    for (size_t i = 0; i < devices.size(); ++i)
      if (matches(devices[i], ffilter)) shown.push_back(first + static_cast<int>(i));
  }
  const int visible = filtered() ? static_cast<int>(shown.size()) : static_cast<int>(devices.size());
  // New visible rows start after the rows already shown. When none is visible, the records are
  // still stored but no insert is announced.
  const int row = shownCount(*g);
  if (visible > 0) beginInsertRows(serverIndex(site), row, row + visible - 1);
  g->rows.reserve(g->rows.size() + devices.size());
  for (Device& d : devices) {
    // The record is the device's index in `rows` before the push.
    g->at.emplace(d.handle, static_cast<int>(g->rows.size()));
    g->rows.push_back(std::move(d));
  }
  g->shown.insert(g->shown.end(), shown.begin(), shown.end());
  if (visible > 0) endInsertRows();
}

bool tDeviceTreeModel::contains(uint64_t handle, int site) const {
  const Group* g = group(site);
  return g && g->at.count(handle) != 0;
}

bool tDeviceTreeModel::remove(uint64_t handle, int site) {
  Group* g = group(site);
  if (!g) return false;
  const auto it = g->at.find(handle);
  if (it == g->at.end()) return false;
  const int record = it->second;
  // The view row has to be found before `rows` and `shown` change; -1 means the filter hides it,
  // so no removal is announced.
  const int row = viewRowOfRecord(*g, record);
  if (row >= 0) beginRemoveRows(serverIndex(site), row, row);
  g->at.erase(it);
  // Erasing shifts every later record down by one, which is why `shown` is decremented and `at`
  // rebuilt below.
  g->rows.erase(g->rows.begin() + record);
  // While filtered, the entry at the view row is this record. Unfiltered, `shown` is empty.
  if (row >= 0 && filtered()) g->shown.erase(g->shown.begin() + row);
  // Records after the removed one move up by one.
  for (int& r : g->shown)
    if (r > record) --r;
  // This costs one map write per record after the removed one.
  reindexFrom(*g, record);
  if (row >= 0) endRemoveRows();
  return true;
}

void tDeviceTreeModel::reindexFrom(Group& g, int record) {
  for (int r = record; r < static_cast<int>(g.rows.size()); ++r)
    g.at[g.rows[static_cast<size_t>(r)].handle] = r;
}

void tDeviceTreeModel::setDevice(uint64_t handle, const QString& name, const QString& address, int site) {
  Group* g = group(site);
  if (!g) return;
  const auto it = g->at.find(handle);
  if (it == g->at.end()) return;
  const int record = it->second;
  Device& d = g->rows[static_cast<size_t>(record)];
  d.name = name;
  d.address = address;
  const int row = viewRowOfRecord(*g, record);
  // The check runs against the new name and address. Shown and matching repaints the row; shown
  // and no longer matching hides it; hidden and now matching shows it; hidden and not matching
  // does nothing. With no filter the row equals the record, so the row is always repainted.
  const bool match = !filtered() || matches(d, ffilter);
  if (row >= 0 && match) {
    const QModelIndex i = createIndex(row, 0, deviceId(site));
    emit dataChanged(i, i, {Qt::DisplayRole, AddressRole});
  } else if (row >= 0) {
    hideRecord(*g, record);
  } else if (match) {
    showRecord(*g, record);
  }
}

void tDeviceTreeModel::showRecord(Group& g, int record) {
  // The insertion point keeps `shown` ascending, and the view row is the count of shown records
  // before it.
  const auto pos = std::lower_bound(g.shown.begin(), g.shown.end(), record);
  const int row = static_cast<int>(pos - g.shown.begin());
  beginInsertRows(serverIndex(g.site), row, row);
  g.shown.insert(pos, record);
  endInsertRows();
}

void tDeviceTreeModel::hideRecord(Group& g, int record) {
  // Called only for a record that is shown, so the row is never -1.
  const int row = viewRowOfRecord(g, record);
  beginRemoveRows(serverIndex(g.site), row, row);
  g.shown.erase(g.shown.begin() + row);
  endRemoveRows();
}

void tDeviceTreeModel::setPicture(uint64_t handle, int index, int site) {
  Group* g = group(site);
  if (!g) return;
  const auto it = g->at.find(handle);
  if (it == g->at.end() || index < 0 || index > 8) return;
  Device& d = g->rows[static_cast<size_t>(it->second)];
  // The stored picture changes even while the link is down; shownPicture decides what is drawn.
  if (d.picture == index) return;
  d.picture = static_cast<uint8_t>(index);
  const int row = viewRowOfRecord(*g, it->second);
  // A device hidden by the filter keeps its new picture but announces nothing.
  if (row < 0) return;
  const QModelIndex i = createIndex(row, 0, deviceId(site));
  emit dataChanged(i, i, {Qt::DecorationRole, PictureRole});
}

void tDeviceTreeModel::setPictures(const std::vector<std::pair<uint64_t, uint8_t>>& pictures, int site) {
  Group* g = group(site);
  if (!g) return;
  // One range spans every changed row. Changed rows 3, 40 and 12 give one dataChanged from 3 to
  // 40, which also repaints the unchanged rows in between.
  int first = -1, last = -1;
  for (const auto& [handle, index] : pictures) {
    const auto it = g->at.find(handle);
    // The index is a uint8_t, so only the upper bound needs checking.
    if (it == g->at.end() || index > 8) continue;
    Device& d = g->rows[static_cast<size_t>(it->second)];
    if (d.picture == index) continue;
    d.picture = index;
    const int row = viewRowOfRecord(*g, it->second);
    if (row < 0) continue;
    first = first < 0 ? row : std::min(first, row);
    last = std::max(last, row);
  }
  if (first < 0) return;
  emit dataChanged(createIndex(first, 0, deviceId(site)), createIndex(last, 0, deviceId(site)),
                   {Qt::DecorationRole, PictureRole});
}

const tDeviceTreeModel::Device* tDeviceTreeModel::device(uint64_t handle, int site) const {
  const Group* g = group(site);
  if (!g) return nullptr;
  const auto it = g->at.find(handle);
  return it == g->at.end() ? nullptr : &g->rows[static_cast<size_t>(it->second)];
}

int tDeviceTreeModel::picture(uint64_t handle, int site) const {
  const Device* d = device(handle, site);
  // While the link is down this is DeviceUnknown, not the stored picture.
  return d ? shownPicture(*group(site), *d) : -1;
}

void tDeviceTreeModel::setLinkDown(bool down, int site) {
  Group* g = group(site);
  // A repeated state emits nothing.
  if (!g || down == g->linkDown) return;
  g->linkDown = down;
  const int rows = shownCount(*g);
  // Every shown row is repainted, because shownPicture changes for all of them at once.
  if (rows == 0) return;
  emit dataChanged(createIndex(0, 0, deviceId(site)), createIndex(rows - 1, 0, deviceId(site)),
                   {Qt::DecorationRole, PictureRole});
}

bool tDeviceTreeModel::linkDown(int site) const {
  const Group* g = group(site);
  return g && g->linkDown;
}

int tDeviceTreeModel::deviceCount(int site) const {
  const Group* g = group(site);
  // Counts every record, including those the filter hides.
  return g ? static_cast<int>(g->rows.size()) : 0;
}

int tDeviceTreeModel::shownCount(int site) const {
  const Group* g = group(site);
  return g ? shownCount(*g) : 0;
}

int tDeviceTreeModel::shownCount(const Group& g) const {
  // Without a filter `shown` is empty and every record is a row.
  return static_cast<int>(filtered() ? g.shown.size() : g.rows.size());
}

bool tDeviceTreeModel::isShown(uint64_t handle, int site) const {
  const Group* g = group(site);
  return g && viewRow(*g, handle) >= 0;
}

// ---------------------------------------------------------------- filter

bool tDeviceTreeModel::matches(const Device& d, const QString& text) {
  return deviceMatches(d.name, d.address, text);
}

std::vector<int> tDeviceTreeModel::matching(const Group& g, const QString& text, bool narrowing) const {
  std::vector<int> out;
  // Valid only when the new text contains the old one; `shown` is ascending, so `out` stays
  // ascending.
  if (narrowing) {
    // Every row the longer text matches is among those the shorter one matched.
    for (int r : g.shown)
      if (matches(g.rows[static_cast<size_t>(r)], text)) out.push_back(r);
    return out;
  }
  for (size_t r = 0; r < g.rows.size(); ++r)
    if (matches(g.rows[r], text)) out.push_back(static_cast<int>(r));
  return out;
}

void tDeviceTreeModel::setFilter(const QString& text) {
  if (text == ffilter) return;
  QList<QPersistentModelIndex> parents;
  // Every server node is a parent whose children may change.
  for (const Group& g : fgroups) parents.push_back(serverIndex(g.site));
  emit layoutAboutToBeChanged(parents);
  // The view's current and selected rows follow their devices to their new rows, or go.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> records;
  records.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& i : before) {
    const Group* g = isDevice(i) ? groupOf(i) : nullptr;
    records.push_back(g ? recordAt(*g, i.row()) : -1);
  }

  // Narrowing needs an active filter that the new text contains, ignoring case. "ab" to "abc"
  // scans only the shown rows; "abc" to "ab" scans every record.
  const bool narrowing = filtered() && text.contains(ffilter, Qt::CaseInsensitive);
  // An empty text clears `shown`, since unfiltered rows map to records directly.
  for (Group& g : fgroups) g.shown = text.isEmpty() ? std::vector<int>{} : matching(g, text, narrowing);
  ffilter = text;

  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype k = 0; k < before.size(); ++k) {
    const int record = records[static_cast<size_t>(k)];
    // Server nodes and stale device indexes are passed through unchanged; a server node's id and
    // row do not depend on the filter.
    if (record < 0) {
      after.push_back(before[k]);
      continue;
    }
    const Group& g = *groupOf(before[k]);
    const int row = viewRowOfRecord(g, record);
    // A device the new filter hides gets an invalid index, so the view drops its selection.
    after.push_back(row >= 0 ? createIndex(row, 0, deviceId(g.site)) : QModelIndex());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged(parents);
}

// ---------------------------------------------------------------- rows

int tDeviceTreeModel::recordAt(const Group& g, int row) const {
  if (row < 0 || row >= shownCount(g)) return -1;
  return filtered() ? g.shown[static_cast<size_t>(row)] : row;
}

int tDeviceTreeModel::viewRowOfRecord(const Group& g, int record) const {
  if (!filtered()) return record;
  const auto pos = std::lower_bound(g.shown.begin(), g.shown.end(), record);
  // -1 when the filter does not show this record.
  return pos != g.shown.end() && *pos == record ? static_cast<int>(pos - g.shown.begin()) : -1;
}

int tDeviceTreeModel::viewRow(const Group& g, uint64_t handle) const {
  const auto it = g.at.find(handle);
  return it == g.at.end() ? -1 : viewRowOfRecord(g, it->second);
}

QModelIndex tDeviceTreeModel::indexOf(uint64_t handle, int site) const {
  const Group* g = group(site);
  const int row = g ? viewRow(*g, handle) : -1;
  return row < 0 ? QModelIndex() : createIndex(row, 0, deviceId(site));
}

uint64_t tDeviceTreeModel::handleOf(const QModelIndex& index) const {
  const Group* g = isDevice(index) ? groupOf(index) : nullptr;
  const int record = g ? recordAt(*g, index.row()) : -1;
  return record < 0 ? 0 : g->rows[static_cast<size_t>(record)].handle;
}

QModelIndex tDeviceTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // The model has one column only.
  if (column != 0 || row < 0) return {};
  if (!parent.isValid())
    return row < siteCount() ? createIndex(row, 0, serverId(fgroups[static_cast<size_t>(row)].site))
                             : QModelIndex();
  // Only server nodes have children; a device index as parent yields nothing.
  const Group* g = isServer(parent) ? groupOf(parent) : nullptr;
  if (!g || row >= shownCount(*g)) return {};
  return createIndex(row, 0, deviceId(g->site));
}

QModelIndex tDeviceTreeModel::parent(const QModelIndex& child) const {
  // The parent is found from the site in the id; position() gives its current row.
  return isDevice(child) ? serverIndex(siteOf(child)) : QModelIndex();
}

int tDeviceTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return siteCount();
  const Group* g = isServer(parent) ? groupOf(parent) : nullptr;
  return g ? shownCount(*g) : 0;
}

int tDeviceTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool tDeviceTreeModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

QVariant tDeviceTreeModel::data(const QModelIndex& index, int role) const {
  // Null for an invalid index or a removed site's stale index, which then shows nothing.
  const Group* g = groupOf(index);
  if (!g) return {};
  if (isServer(index)) {
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:  // the counts can be wider than the pane
        return g->serverText;
      case Qt::DecorationRole:
        return ficons[g->serverPicture];
      case AddressRole:
        return g->serverAddress;
      case PictureRole:
        return g->serverPicture;
      default:
        return {};
    }
  }
  // A row past the shown count maps to -1 and yields an empty value.
  const int record = recordAt(*g, index.row());
  if (record < 0) return {};
  const Device& d = g->rows[static_cast<size_t>(record)];
  switch (role) {
    case Qt::DisplayRole:
      return d.name;
    case Qt::DecorationRole:
      return ficons[shownPicture(*g, d)];
    case Qt::ToolTipRole:
      return d.address;
    case HandleRole:
      // The handle is wrapped as qulonglong so that QVariant can carry it.
      return QVariant::fromValue<qulonglong>(d.handle);
    case AddressRole:
      return d.address;
    case PictureRole:
      return shownPicture(*g, d);
    default:
      return {};
  }
}

Qt::ItemFlags tDeviceTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Device nodes are flagged as never having children, so the view need not ask.
  return isDevice(index) ? f | Qt::ItemNeverHasChildren : f;
}
