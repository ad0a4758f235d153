#include "tRowTextDelegate.h"

void tRowTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // The palette is the view's as it is now, before the model's colours are put into it.
  const QBrush own = option->palette.brush(QPalette::Text);
  QStyledItemDelegate::initStyleOption(option, index);
  if (!index.data(Qt::BackgroundRole).isValid()) option->palette.setBrush(QPalette::Text, own);
}
