#pragma once
// The device tree: a view of the server node and one node per device (the
// model, tDeviceTreeModel, is the tree's own). A node is identified by its
// device's handle; 0 stands for the server node.
#include <QDir>
#include <QTreeView>
#include <cstdint>

class tDeviceTreeModel;

class tDeviceTree : public QTreeView {
  Q_OBJECT
 public:
  tDeviceTree(const QDir& base, QWidget* parent);

  tDeviceTreeModel* nodes() const { return fnodes; }
  QModelIndex serverNode() const;
  // The handle of the selected device node; 0 for the server node or none.
  uint64_t currentHandle() const;
  bool isDeviceNode(const QModelIndex& node) const;
  // Selects a device's node and scrolls to it; false (nothing changed) when the
  // device has no node or the filter hides it.
  bool selectDevice(uint64_t handle);
  void selectServer();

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
