#pragma once
// The device tree: a view of one server node per site and one node per device
// (the model, tDeviceTreeModel, is the tree's own). A node is identified by its
// site and its device's handle; handle 0 stands for the site's server node.
#include <QDir>
#include <QTreeView>
#include <cstdint>

class tDeviceTreeModel;

class tDeviceTree : public QTreeView {
  Q_OBJECT
 public:
  tDeviceTree(const QDir& base, QWidget* parent);

  tDeviceTreeModel* nodes() const { return fnodes; }
  QModelIndex serverNode(int site = 0) const;
  // The handle of the selected device node; 0 for a server node or none.
  uint64_t currentHandle() const;
  // The site of the selected node (0, the first site, when none is selected).
  int currentSite() const;
  bool isDeviceNode(const QModelIndex& node) const;
  // Selects a device's node and scrolls to it; false (nothing changed) when the
  // device has no node or the filter hides it.
  bool selectDevice(uint64_t handle, int site = 0);
  void selectServer(int site = 0);

 signals:
  // A left click released on a node, or the keyboard choosing one (arrow keys, Enter).
  void nodeClicked(const QModelIndex& node);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  tDeviceTreeModel* fnodes;
};
