#pragma once
// The page "PoC Operation Parameter": one grid row per PoC port of the current
// device with its current, voltage and power, the age of those readings over the
// grid, and a view (the trend chart) beside or under it.
#include <QWidget>

#include "WireRecords.h"

class QBoxLayout;
class QLabel;
class QTableWidget;

class tPocPage : public QWidget {
  Q_OBJECT
 public:
  explicit tPocPage(QWidget* parent);

  QTableWidget* grid() const { return fgrid; }
  QLabel* ageLabel() const { return fage; }
  int rowCount() const;
  QString cell(int row, int column) const;

  // Gives the grid one row per PoC port of the port type; rows are never renumbered.
  void sizepocgrid(int porttype);
  // Writes the readings of the port type's ports into the rows that exist.
  void showpocvalues(int porttype, const MSG_EOC_CURRENT_VOLTAGE_t& readings);
  // A view placed beside or under the grid (the trend chart), sized with the page.
  void setTrendView(QWidget* view);

 signals:
  void portSelected(int port);  // 1-based, when the operator selects a port row

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void appendRow();
  void trimTo(int rows);
  void growTo(int rows);
  void placeTrendView();

  QTableWidget* fgrid;
  QLabel* fage;
  QBoxLayout* fgridColumn;
  QBoxLayout* flayout;
  QWidget* ftrend = nullptr;
};
