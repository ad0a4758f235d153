#include "tTreeFilter.h"

#include <QTreeWidget>

#include "tDeviceTree.h"

tTreeFilter::tTreeFilter(QTreeWidget* tree, QWidget* parent) : QLineEdit(parent), ftree(tree) {
  setObjectName(QStringLiteral("TreeFilter"));
  setPlaceholderText(QStringLiteral("Filter: name or address"));
  setClearButtonEnabled(true);
  connect(this, &QLineEdit::textChanged, this, &tTreeFilter::apply);
}

bool tTreeFilter::matches(const QTreeWidgetItem* node, const QString& text) {
  return text.isEmpty() || node->text(0).contains(text, Qt::CaseInsensitive) ||
         tDeviceTree::addressOf(node).contains(text, Qt::CaseInsensitive);
}

void tTreeFilter::show(QTreeWidgetItem* node, bool shown) const {
  // Only nodes whose state changes are touched: hiding is what costs, not the comparison.
  if (node->isHidden() == !shown) return;
  node->setHidden(!shown);
}

void tTreeFilter::apply() {
  const QString t = text().trimmed();
  for (int top = 0; top < ftree->topLevelItemCount(); ++top) {
    QTreeWidgetItem* server = ftree->topLevelItem(top);
    for (int i = 0; i < server->childCount(); ++i) {
      QTreeWidgetItem* node = server->child(i);
      show(node, matches(node, t));
    }
  }
}

void tTreeFilter::applyTo(const QList<QTreeWidgetItem*>& nodes) const {
  const QString t = text().trimmed();
  if (t.isEmpty()) return;
  for (QTreeWidgetItem* node : nodes) show(node, matches(node, t));
}
