#pragma once
// The filter box above the device tree: as the operator types, only the device
// nodes whose name or address contains the text (any letter case) stay shown.
// An empty box shows every node. The server node is always shown.
#include <QLineEdit>
#include <QList>

class QTreeWidget;
class QTreeWidgetItem;

class tTreeFilter : public QLineEdit {
  Q_OBJECT
 public:
  tTreeFilter(QTreeWidget* tree, QWidget* parent);

  // Applies the current text to every device node.
  void apply();
  // Applies it to nodes that have just joined the tree.
  void applyTo(const QList<QTreeWidgetItem*>& nodes) const;
  static bool matches(const QTreeWidgetItem* node, const QString& text);

 private:
  void show(QTreeWidgetItem* node, bool shown) const;

  QTreeWidget* ftree;
};
