#include "tEventList.h"

#include <QAction>
#include <QHeaderView>
#include <QScrollBar>

#include "tEventListModel.h"
#include "tRowTextDelegate.h"

tEventList::tEventList(QWidget* parent) : QTableView(parent), fmodel(new tEventListModel(this)) {
  setObjectName(QStringLiteral("ListView1"));
  setModel(fmodel);
  setItemDelegate(new tRowTextDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setShowGrid(false);
  setWordWrap(false);
  QFont f(QStringLiteral("Calibri"));
  f.setPixelSize(12);
  setFont(f);
  verticalHeader()->hide();
  // Fixed row heights keep painting and scrolling independent of the number of rows.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(18);
  horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->resizeSection(0, 180);
  horizontalHeader()->resizeSection(1, 260);
  horizontalHeader()->resizeSection(2, 660);
  horizontalHeader()->setStretchLastSection(true);

  fclear = new QAction(QStringLiteral("Clear"), this);
  fclear->setObjectName(QStringLiteral("N25"));
  connect(fclear, &QAction::triggered, fmodel, &tEventListModel::clear);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  addAction(fclear);

  connect(fmodel, &QAbstractItemModel::rowsAboutToBeInserted, this, &tEventList::followNewRows);
}

void tEventList::followNewRows() {
  // Keep the newest row in sight while the operator has not scrolled back; one
  // scroll serves a whole burst of rows.
  QScrollBar* bar = verticalScrollBar();
  if (fscrollPending || bar->value() < bar->maximum()) return;
  fscrollPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        fscrollPending = false;
        scrollToBottom();
      },
      Qt::QueuedConnection);
}
