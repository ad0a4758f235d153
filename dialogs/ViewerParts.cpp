#include "ViewerParts.h"

#include <QAbstractItemView>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableView>

#include "MessageBox.h"

tDateTime midnightOf(const QDate& d) {
  return {d.year(), d.month(), d.day(), 0, 0, 0};
}

QDateEdit* datePicker(const QDate& d, QWidget* parent) {
  auto* e = new QDateEdit(d, parent);
  e->setCalendarPopup(true);
  e->setDisplayFormat("yyyy-MM-dd");
  return e;
}

void setupRecordTable(QTableView* view) {
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(20);
}

void exportCsvAsked(QWidget* parent, const QString& caption, const QString& defaultName,
                    const std::function<bool(const QString& path)>& write) {
  const QString path =
      QFileDialog::getSaveFileName(parent, caption, defaultName, "CSV files (*.csv);;All files (*)");
  if (path.isEmpty()) return;
  if (!write(path)) showmsgboxW(parent, QStringLiteral("The file could not be written: ") + path);
}
