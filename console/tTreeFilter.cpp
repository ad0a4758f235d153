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
  const uint64_t selected = ftree->currentHandle();
  fapplying = true;
  nodes.setFilter(text().trimmed());
  if (selected != 0 && !nodes.isShown(selected)) {
    fdisplaced = selected;
    ftree->selectServer();
  } else if (selected == 0 && fdisplaced != 0 && ftree->selectDevice(fdisplaced)) {
    fdisplaced = 0;
  }
  fapplying = false;
  if (ftree->currentIndex().isValid()) ftree->scrollTo(ftree->currentIndex());
}
