#include "tPocPage.h"

#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

#include "PocValues.h"
#include "tobjBox.h"

namespace {

QString threeDecimals(double v) {
  return QString::asprintf("%.3f", v);
}

}  // namespace

tPocPage::tPocPage(QWidget* parent) : QWidget(parent), fgrid(new QTableWidget(0, 4, this)) {
  setObjectName(QStringLiteral("EOCVALUE"));
  fgrid->setObjectName(QStringLiteral("cxTreeList1"));
  fgrid->setGeometry(182, 79, 642, 291);
  fgrid->setHorizontalHeaderLabels({QStringLiteral("PoC"), QStringLiteral("Current(mA)"),
                                    QStringLiteral("Voltage(DC V)"), QStringLiteral("Power(W)")});
  for (int c = 0; c < 4; ++c) fgrid->setColumnWidth(c, 160);
  fgrid->verticalHeader()->hide();
  fgrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fgrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  fgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgrid->setShowGrid(true);
  fgrid->verticalHeader()->setDefaultSectionSize(22);
  // Four rows with their port numbers and no values, until a device is shown.
  for (int r = 0; r < 4; ++r) {
    fgrid->insertRow(r);
    fgrid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    for (int c = 1; c < 4; ++c) fgrid->setItem(r, c, new QTableWidgetItem);
  }
  connect(fgrid, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 0) emit portSelected(row + 1);
  });
}

void tPocPage::setTrendView(QWidget* view) {
  ftrend = view;
  ftrend->setParent(this);
  placeTrendView();
}

// Right of the grid when there is room for a full chart there, else under it when the page
// is tall enough; a page that is neither (a 1366-pixel window) keeps the chart right of the
// grid in the width left, rather than pushing it below the page where nobody sees it.
void tPocPage::placeTrendView() {
  constexpr int kMargin = 10;
  constexpr int kFullWidth = 410;
  constexpr int kMinWidth = 280;
  constexpr int kMinHeight = 240;
  const QRect g = fgrid->geometry();
  const int right = g.right() + 12;
  const int roomRight = width() - right - kMargin;
  const int below = g.bottom() + 6;
  const int roomBelow = height() - below - kMargin;
  const bool besideGrid = roomRight >= kFullWidth || (roomBelow < kMinHeight && roomRight >= kMinWidth);
  if (besideGrid)
    ftrend->setGeometry(right, kMargin, roomRight, std::max(height() - 2 * kMargin, kMinHeight));
  else
    ftrend->setGeometry(kMargin, below, std::max(width() - 2 * kMargin, g.width()),
                        std::max(roomBelow, kMinHeight));
}

void tPocPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (ftrend) placeTrendView();
}

int tPocPage::rowCount() const {
  return fgrid->rowCount();
}

QString tPocPage::cell(int row, int column) const {
  const QTableWidgetItem* item = fgrid->item(row, column);
  return item ? item->text() : QString();
}

void tPocPage::appendRow() {
  const int r = fgrid->rowCount();
  fgrid->insertRow(r);
  fgrid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
  for (int c = 1; c < 4; ++c) fgrid->setItem(r, c, new QTableWidgetItem(QStringLiteral("0.000")));
}

void tPocPage::trimTo(int rows) {
  while (fgrid->rowCount() > rows) fgrid->removeRow(fgrid->rowCount() - 1);
}

void tPocPage::growTo(int rows) {
  while (fgrid->rowCount() < rows) appendRow();
}

void tPocPage::sizepocgrid(int porttype) {
  const int ports = pocPortsOf(porttype);
  if (ports == 4) {
    // The four-port kinds only shrink: a grid that has fewer rows keeps them.
    trimTo(4);
    return;
  }
  trimTo(ports);
  growTo(ports);
}

void tPocPage::showpocvalues(int porttype, const MSG_EOC_CURRENT_VOLTAGE_t& readings) {
  const int ports = pocPortsOf(porttype);
  for (int i = 0; i < ports && i < fgrid->rowCount(); ++i) {
    const uint16_t c = readings.Port_Current[static_cast<size_t>(i)];
    const uint16_t v = readings.Port_Voltage[static_cast<size_t>(i)];
    fgrid->item(i, 1)->setText(threeDecimals(pocCurrentmA(c)));
    fgrid->item(i, 2)->setText(threeDecimals(pocVoltageV(v)));
    fgrid->item(i, 3)->setText(threeDecimals(pocPowerW(c, v)));
  }
}
