#pragma once
// The device tree's nodes as the monitor reports the devices: one node per
// device, added a burst at a time, its picture following the device's state;
// the server node's picture following the link and its text counting the
// devices by state (put off while bursts follow one another faster than a
// count of a large fleet takes). While the link is down every device is
// shown as unknown and the server node says so instead of counting.
//
// One of these per site, each keeping the nodes of its site's server node.
#include <QElapsedTimer>
#include <QObject>
#include <vector>

class QTimer;
class tDeviceTree;
class tMonitor;
struct tDeviceView;

class tDeviceNodes : public QObject {
  Q_OBJECT
 public:
  // `site`: the tree's number of the site (0, the first, whose server node is always there).
  // `label`: what the server node shows before its counts; the server's address when empty.
  tDeviceNodes(tMonitor& monitor, tDeviceTree& tree, QObject* parent, int site = 0,
               const QString& label = {});

  int site() const { return fsite; }
  tMonitor& monitor() const { return fmonitor; }

  // The server's address was changed by the operator.
  void setServerAddress(const QString& address);
  // A further site's server node shows this before its counts (the site was renamed).
  void setLabel(const QString& label);
  // Counts the devices again when something changed since the last count (or later, see above).
  void updateServerNode();
  // Selects the current device's node, opening the server node.
  void selectCurrent();

 signals:
  // Nodes joined the tree.
  void nodesAdded();
  // The device list was shown, or the device the operator added was confirmed: it is the current
  // device now, and the pages follow it.
  void currentShown(bool added);

 private:
  void append(const std::vector<tDeviceView>& devices);
  void listLoaded(const std::vector<tDeviceView>& devices);
  void confirmed(const tDeviceView& device);
  void changed(const tDeviceView& device);
  void flushPictures();
  void removed(uint64_t handle);
  void serverLink(bool online);

  tMonitor& fmonitor;
  tDeviceTree& ftree;
  int fsite;
  // Pictures changed during the current burst, drawn together once it is over.
  std::vector<std::pair<uint64_t, uint8_t>> fpictures;
  bool fstale = true;   // a device changed state, joined or left since the server node was counted
  QTimer* fcountTimer;  // a count put off until the gap after the last one is over
  QElapsedTimer fclock;
  qint64 fcountedAtMs = -1;  // when the last count was made, on fclock
};
