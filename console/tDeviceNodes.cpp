#include "tDeviceNodes.h"

#include <QMetaObject>
#include <QTimer>

#include "FleetCounts.h"
#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tMonitor.h"

namespace {

uint8_t pictureOf(const tDeviceView& d) {
  if (!d.reported) return tDeviceTreeModel::DeviceAdded;
  return d.fault() ? tDeviceTreeModel::DeviceFault : tDeviceTreeModel::DeviceNormal;
}

// The server node while the link is down: the devices' last states are not counted, since none of
// them is known to hold any more.
QString linkDownText(const QString& address, int devices) {
  if (devices == 0) return QStringLiteral("%1  (link down)").arg(address);
  return QStringLiteral("%1  (link down, %2 unknown)").arg(address).arg(devices);
}

}  // namespace

tDeviceNodes::tDeviceNodes(tMonitor& monitor, tDeviceTree& tree, QObject* parent, int site,
                           const QString& label)
    : QObject(parent), fmonitor(monitor), ftree(tree), fsite(site), fcountTimer(new QTimer(this)) {
  // The server node comes first and shows "on line" until the link says otherwise.
  // The node keeps the server address beside its text, which also counts the devices by state.
  ftree.nodes()->setServerAddress(label.isEmpty() ? fmonitor.serverAddress() : label, fsite);
  ftree.nodes()->setServerPicture(tDeviceTreeModel::ServerOnLine, fsite);
  fclock.start();
  fcountTimer->setSingleShot(true);
  connect(fcountTimer, &QTimer::timeout, this, &tDeviceNodes::updateServerNode);
  connect(&fmonitor, &tMonitor::deviceListLoaded, this, &tDeviceNodes::listLoaded);
  connect(&fmonitor, &tMonitor::devicesAdded, this, &tDeviceNodes::append);
  connect(&fmonitor, &tMonitor::deviceConfirmed, this, &tDeviceNodes::confirmed);
  connect(&fmonitor, &tMonitor::deviceChanged, this, &tDeviceNodes::changed);
  connect(&fmonitor, &tMonitor::deviceRemoved, this, &tDeviceNodes::removed);
  connect(&fmonitor, &tMonitor::serverLink, this, &tDeviceNodes::serverLink);
  connect(&fmonitor, &tMonitor::burstDone, this, &tDeviceNodes::updateServerNode);
}

void tDeviceNodes::setServerAddress(const QString& address) {
  fmonitor.setServerAddress(address);
  ftree.nodes()->setServerAddress(address, fsite);
  fstale = true;
  updateServerNode();
}

void tDeviceNodes::setLabel(const QString& label) {
  ftree.nodes()->setServerAddress(label, fsite);
  fstale = true;
  updateServerNode();
}

void tDeviceNodes::append(const std::vector<tDeviceView>& devices) {
  if (devices.empty()) return;
  // A device announced twice (a list that arrives again) keeps its one node.
  std::vector<tDeviceTreeModel::Device> nodes;
  nodes.reserve(devices.size());
  for (const tDeviceView& d : devices) nodes.push_back({d.handle, d.name, d.address, pictureOf(d)});
  ftree.nodes()->append(std::move(nodes), fsite);  // one insert for the burst, the filter applied
  fstale = true;
  emit nodesAdded();
}

void tDeviceNodes::listLoaded(const std::vector<tDeviceView>& devices) {
  if (devices.empty()) return;
  append(devices);
  // A further site's list never takes the selection from a node of another site being looked at.
  const QModelIndex selected = ftree.currentIndex();
  if (fsite != 0 && selected.isValid() && ftree.currentSite() != fsite) return;
  selectCurrent();
  emit currentShown(false);
}

void tDeviceNodes::confirmed(const tDeviceView& device) {
  append({device});
  selectCurrent();
  emit currentShown(true);
}

void tDeviceNodes::selectCurrent() {
  const uint64_t cur = fmonitor.current();
  if (cur == 0 || !ftree.nodes()->contains(cur, fsite)) return;
  ftree.expand(ftree.serverNode(fsite));
  ftree.selectDevice(cur, fsite);
  ftree.setFocus();
}

void tDeviceNodes::changed(const tDeviceView& device) {
  // The device came or went, or its faults changed: the server node counts again.
  fstale = true;
  if (!device.reported) return;
  if (fpictures.empty()) QMetaObject::invokeMethod(this, &tDeviceNodes::flushPictures, Qt::QueuedConnection);
  fpictures.emplace_back(device.handle, pictureOf(device));
}

void tDeviceNodes::flushPictures() {
  ftree.nodes()->setPictures(fpictures, fsite);
  fpictures.clear();
}

void tDeviceNodes::removed(uint64_t handle) {
  ftree.nodes()->remove(handle, fsite);
  fstale = true;
  updateServerNode();
}

void tDeviceNodes::serverLink(bool online) {
  ftree.nodes()->setServerPicture(online ? tDeviceTreeModel::ServerOnLine : tDeviceTreeModel::ServerOffLine,
                                  fsite);
  // Each device's last reported state is kept; it is shown again, and counted, once the link is back,
  // and from then on follows what the server reports.
  ftree.nodes()->setLinkDown(!online, fsite);
  fstale = true;
  updateServerNode();
}

void tDeviceNodes::updateServerNode() {
  if (!fstale) return;
  tDeviceTreeModel& nodes = *ftree.nodes();
  if (nodes.linkDown(fsite)) {
    // Nothing to count: no registry lock taken, no count put off.
    fstale = false;
    nodes.setServerText(linkDownText(nodes.serverAddress(fsite), nodes.deviceCount(fsite)), fsite);
    return;
  }
  // Counting visits every device under the registry lock, milliseconds for a large fleet: bursts
  // that follow one another faster than the gap share one count, made when the gap is over.
  const qint64 now = fclock.elapsed();
  const qint64 gap = countGapMs(fmonitor.deviceCount());
  if (fcountedAtMs >= 0 && now - fcountedAtMs < gap) {
    if (!fcountTimer->isActive()) fcountTimer->start(static_cast<int>(gap - (now - fcountedAtMs)));
    return;
  }
  const tFleetCounts counts = fmonitor.counts();
  fstale = false;
  fcountedAtMs = now;
  nodes.setServerText(serverNodeText(nodes.serverAddress(fsite), counts), fsite);
}
