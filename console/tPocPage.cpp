#include "tPocPage.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <algorithm>

#include "PocValues.h"
#include "tobjBox.h"

namespace {

constexpr int kMargin = 10;
constexpr int kSpacing = 12;  // between the grid and the view
constexpr int kRowsShown = 12;
// The view goes right of the grid when it has this width there, else under the grid when it has
// this height there; a page that has neither (a 1366-pixel window is too low) keeps it right of
// the grid in whatever width is left above the minimum, rather than squeezing it under.
constexpr int kFullWidth = 410;
constexpr int kMinWidth = 280;
constexpr int kMinHeight = 240;

QString threeDecimals(double v) {
  return QString::asprintf("%.3f", v);
}

}  // namespace

tPocPage::tPocPage(QWidget* parent)
    : QWidget(parent),
      fgrid(new QTableWidget(0, 4, this)),
      fage(new QLabel(this)),
      fgridColumn(new QVBoxLayout),
      flayout(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
  setObjectName(QStringLiteral("EOCVALUE"));
  fgrid->setObjectName(QStringLiteral("cxTreeList1"));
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
  // As wide as its columns, as tall as its rows up to a dozen; more rows scroll.
  fgrid->setFixedWidth(fgrid->horizontalHeader()->length() + 2 * fgrid->frameWidth());
  fgrid->setMaximumHeight(fgrid->horizontalHeader()->sizeHint().height() +
                          kRowsShown * fgrid->verticalHeader()->defaultSectionSize() +
                          2 * fgrid->frameWidth());
  fgrid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  // Four rows with their port numbers and no values, until a device is shown.
  for (int r = 0; r < 4; ++r) {
    fgrid->insertRow(r);
    fgrid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    for (int c = 1; c < 4; ++c) fgrid->setItem(r, c, new QTableWidgetItem);
  }
  fage->setObjectName(QStringLiteral("ReadingAge"));
  fage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // never wider than the grid

  // The age over the grid's caption row, and the grid at the top left of the page.
  fgridColumn->setSpacing(3);
  fgridColumn->addWidget(fage);
  fgridColumn->addWidget(fgrid, 0, Qt::AlignLeft);
  fgridColumn->addStretch(1);
  flayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  flayout->setSpacing(kSpacing);
  flayout->addLayout(fgridColumn);
  flayout->addStretch(1);

  connect(fgrid, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (row >= 0) emit portSelected(row + 1);
  });
}

void tPocPage::setTrendView(QWidget* view) {
  ftrend = view;
  ftrend->setParent(this);
  ftrend->setMinimumSize(kMinWidth, kMinHeight);
  // The view takes the room the stretch held.
  delete flayout->takeAt(1);
  flayout->addWidget(ftrend, 1);
  placeTrendView();
}

// Beside the grid or under it, by the room each side leaves; the layout does the rest.
void tPocPage::placeTrendView() {
  const int inner = 2 * kMargin + kSpacing;
  const int roomRight = width() - inner - fgrid->width();
  const int roomBelow = height() - inner - fgridColumn->sizeHint().height();
  const bool besideGrid = roomRight >= kFullWidth || (roomBelow < kMinHeight && roomRight >= kMinWidth);
  // Under the grid the column keeps its natural height and the view takes the rest.
  fgridColumn->setStretch(2, besideGrid ? 1 : 0);
  flayout->setDirection(besideGrid ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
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
