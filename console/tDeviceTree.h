#pragma once
// The device tree: the server node and one node per device. A node carries its
// picture index; a device node carries the device's handle, never a pointer.
#include <QDir>
#include <QTreeWidget>
#include <cstdint>

class tDeviceTree : public QTreeWidget {
  Q_OBJECT
 public:
  tDeviceTree(const QDir& base, QWidget* parent);

  void setPicture(QTreeWidgetItem* node, int index);
  // A device node with picture 1, not yet in the tree: nodes are put under the
  // server node in batches (QTreeWidgetItem::addChildren, one model insert).
  QTreeWidgetItem* newDeviceNode(const QString& name, const QString& address, uint64_t handle) const;
  static int picture(const QTreeWidgetItem* node);
  static void setHandle(QTreeWidgetItem* node, uint64_t handle);
  static uint64_t handleOf(const QTreeWidgetItem* node);  // 0 for the server node
  // The device's address, kept with its node for the filter.
  static void setAddress(QTreeWidgetItem* node, const QString& address);
  static QString addressOf(const QTreeWidgetItem* node);
  static bool isDeviceNode(const QTreeWidgetItem* node) { return node && node->parent() != nullptr; }

 signals:
  // A left click released on a node, or the keyboard choosing one (arrow keys, Enter).
  void nodeClicked(QTreeWidgetItem* node);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QDir fbase;
  QIcon ficons[9];
};
