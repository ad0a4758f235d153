#include "tDeviceTree.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "ConsoleIcons.h"

namespace {
constexpr int kPictureRole = Qt::UserRole + 1;
constexpr int kHandleRole = Qt::UserRole + 2;
constexpr int kAddressRole = Qt::UserRole + 3;
}  // namespace

tDeviceTree::tDeviceTree(const QDir& base, QWidget* parent) : QTreeWidget(parent), fbase(base) {
  setObjectName(QStringLiteral("TreeView1"));
  setHeaderHidden(true);
  setIndentation(19);
  setColumnCount(1);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setIconSize(QSize(20, 20));
  for (int i : {1, 2, 3, 7, 8}) ficons[i] = nodeIcon(base, i);
}

void tDeviceTree::setPicture(QTreeWidgetItem* node, int index) {
  if (node == nullptr || index < 0 || index > 8 || picture(node) == index) return;
  node->setData(0, kPictureRole, index);
  node->setIcon(0, ficons[index]);
}

QTreeWidgetItem* tDeviceTree::newDeviceNode(const QString& name, const QString& address,
                                            uint64_t handle) const {
  auto* node = new QTreeWidgetItem(QStringList{name});
  setHandle(node, handle);
  setAddress(node, address);
  node->setData(0, kPictureRole, 1);
  node->setIcon(0, ficons[1]);
  return node;
}

void tDeviceTree::setAddress(QTreeWidgetItem* node, const QString& address) {
  node->setData(0, kAddressRole, address);
}

QString tDeviceTree::addressOf(const QTreeWidgetItem* node) {
  return node ? node->data(0, kAddressRole).toString() : QString();
}

int tDeviceTree::picture(const QTreeWidgetItem* node) {
  return node ? node->data(0, kPictureRole).toInt() : -1;
}

void tDeviceTree::setHandle(QTreeWidgetItem* node, uint64_t handle) {
  node->setData(0, kHandleRole, QVariant::fromValue<qulonglong>(handle));
}

uint64_t tDeviceTree::handleOf(const QTreeWidgetItem* node) {
  return node ? node->data(0, kHandleRole).toULongLong() : 0;
}

void tDeviceTree::mousePressEvent(QMouseEvent* event) {
  // A right click selects the node under the pointer so that the popup menu acts on it.
  if (event->button() == Qt::RightButton) {
    if (QTreeWidgetItem* node = itemAt(event->position().toPoint())) setCurrentItem(node);
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

void tDeviceTree::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (QTreeWidgetItem* node = itemAt(event->position().toPoint())) emit nodeClicked(node);
}

void tDeviceTree::keyPressEvent(QKeyEvent* event) {
  // Moving the selection with the keyboard shows the device as a click would.
  QTreeWidgetItem* before = currentItem();
  QTreeWidget::keyPressEvent(event);
  QTreeWidgetItem* now = currentItem();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (now != nullptr && (enter || now != before)) emit nodeClicked(now);
}
