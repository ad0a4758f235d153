#pragma once
// Draws a list's cells with the model's text colour only where the model also
// colours the background. The event list and the Active Alarms page ask for
// black text on every row so that it reads on their red, yellow and pink rows;
// on the rows they leave uncoloured the list's own text colour is used, which
// is black on the light look and light on the dark one.
#include <QStyledItemDelegate>

class tRowTextDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
