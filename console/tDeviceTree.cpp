#include "tDeviceTree.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "tDeviceTreeModel.h"

namespace {
// A node as the keyboard handler compares them: a server node, a device (by site and handle) or none.
struct tNodeKey {
  bool valid = false;
  int site = 0;
  uint64_t handle = 0;
  bool operator==(const tNodeKey&) const = default;
};
}  // namespace

tDeviceTree::tDeviceTree(const QDir& base, QWidget* parent)
    : QTreeView(parent), fnodes(new tDeviceTreeModel(base, this)) {
  setObjectName(QStringLiteral("TreeView1"));
  setHeaderHidden(true);
  setIndentation(19);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(20, 20));
  // Every row has the same height: the view lays out 65,535 rows without asking each one.
  setUniformRowHeights(true);
  setModel(fnodes);
}

QModelIndex tDeviceTree::serverNode(int site) const {
  return fnodes->serverIndex(site);
}

uint64_t tDeviceTree::currentHandle() const {
  return fnodes->handleOf(currentIndex());
}

int tDeviceTree::currentSite() const {
  return std::max(0, tDeviceTreeModel::siteOf(currentIndex()));
}

bool tDeviceTree::isDeviceNode(const QModelIndex& node) const {
  return tDeviceTreeModel::isDevice(node) && node.model() == fnodes;
}

bool tDeviceTree::selectDevice(uint64_t handle, int site) {
  const QModelIndex node = fnodes->indexOf(handle, site);
  if (!node.isValid()) return false;
  setCurrentIndex(node);
  scrollTo(node);
  return true;
}

void tDeviceTree::selectServer(int site) {
  setCurrentIndex(serverNode(site));
}

void tDeviceTree::mousePressEvent(QMouseEvent* event) {
  // A right click selects the node under the pointer so that the popup menu acts on it.
  if (event->button() == Qt::RightButton) {
    const QModelIndex node = indexAt(event->position().toPoint());
    if (node.isValid()) setCurrentIndex(node);
    return;
  }
  QTreeView::mousePressEvent(event);
}

void tDeviceTree::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex node = indexAt(event->position().toPoint());
  if (node.isValid()) emit nodeClicked(node);
}

void tDeviceTree::keyPressEvent(QKeyEvent* event) {
  // Moving the selection with the keyboard shows the device as a click would.
  auto key = [this] { return tNodeKey{currentIndex().isValid(), currentSite(), currentHandle()}; };
  const tNodeKey before = key();
  QTreeView::keyPressEvent(event);
  const tNodeKey now = key();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (now.valid && (enter || now != before)) emit nodeClicked(currentIndex());
}
