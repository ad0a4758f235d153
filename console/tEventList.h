#pragma once
// The event list view: three columns, whole-row selection, coloured rows and a
// popup menu with "Clear".
#include <QTableView>

class tEventListModel;

class tEventList : public QTableView {
  Q_OBJECT
 public:
  explicit tEventList(QWidget* parent);
  tEventListModel* model() const { return fmodel; }
  QAction* clearAction() const { return fclear; }

 private:
  void followNewRows();

  tEventListModel* fmodel;
  QAction* fclear;
  bool fscrollPending = false;
};
