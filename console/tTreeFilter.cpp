/*
 * Filters the device tree model each time the text changes and remembers a device whose node lost
 * the selection to its server node. fapplying marks selection changes that apply makes itself, so
 * currentChanged forgets the remembered device only when someone else moves the selection.
 */
#include "tTreeFilter.h"

#include <QItemSelectionModel>

#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"

tTreeFilter::tTreeFilter(tDeviceTree* tree, QWidget* parent) : QLineEdit(parent), ftree(tree) {
  setObjectName(QStringLiteral("TreeFilter"));
  setPlaceholderText(QStringLiteral("Filter: name or address"));
  setClearButtonEnabled(true);
  connect(this, &QLineEdit::textChanged, this, &tTreeFilter::apply);
  connect(ftree->selectionModel(), &QItemSelectionModel::currentChanged, this, &tTreeFilter::currentChanged);
}

void tTreeFilter::currentChanged() {
  if (!fapplying) fdisplaced = 0;  // the operator chose a node: nothing to give back
}

void tTreeFilter::apply() {
  tDeviceTreeModel& nodes = *ftree->nodes();
  // Read before setFilter, since the new filter may hide that node.
  const uint64_t selected = ftree->currentHandle();
  const int site = ftree->currentSite();
  fapplying = true;
  nodes.setFilter(text().trimmed());
  if (selected != 0 && !nodes.isShown(selected, site)) {
    fdisplaced = selected;
    fdisplacedSite = site;
    ftree->selectServer(site);
  } else if (selected == 0 && fdisplaced != 0 && ftree->selectDevice(fdisplaced, fdisplacedSite)) {
    fdisplaced = 0;
  }
  fapplying = false;
  if (!nodes.filter().isEmpty()) expandMatches();
  // Keeps the selected node in sight after rows were hidden or shown.
  if (ftree->currentIndex().isValid()) ftree->scrollTo(ftree->currentIndex());
}

void tTreeFilter::expandMatches() {
  // A filter looks for chassis wherever they are: every site with a match shows it.
  const tDeviceTreeModel& nodes = *ftree->nodes();
  for (int r = 0; r < nodes.rowCount(); ++r) {
    const QModelIndex server = nodes.index(r, 0);
    if (nodes.rowCount(server) > 0) ftree->expand(server);
  }
}
