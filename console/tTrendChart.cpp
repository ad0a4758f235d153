/*
 * Plots the history of one PoC port: a quantity box, four range buttons, a status line, CSV and
 * PNG export, and the plot. showPort fills a tTrendPort from the monitor's current device;
 * setPort, setRange and setQuantity store their value and call refresh, which asks fsource for the
 * chosen window of minutes and shows any problem. A timer refreshes every five seconds while the
 * chart is visible. attachTrendChart puts the chart on the PoC page and follows its port
 * selection.
 */
#include "tTrendChart.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "MessageBox.h"
#include "tApp.h"
#include "tMonitor.h"
#include "tPocPage.h"
#include "tSiteLink.h"
#include "tTheme.h"
#include "tTrendPlot.h"
#include "tTrendRecorder.h"
#include "tobjBox.h"

namespace {
constexpr int kFollowMs = 5000;
// Button id r is cast straight to Range in setRange, so this order must match the Range values.
const char* const kRangeNames[] = {"1 h", "24 h", "7 d", "30 d"};
}  // namespace

tTrendChart::tTrendChart(tMonitor& monitor, QWidget* parent)
    : QWidget(parent),
      fmonitor(&monitor),
      fapp(monitor.app()),
      fsource(fapp),
      fplot(new tTrendPlot(this)),
      fquantityBox(new QComboBox(this)),
      franges(new QButtonGroup(this)),
      fstatus(new QLabel(this)),
      ftimer(new QTimer(this)) {
  setObjectName(QStringLiteral("TrendChart"));
  // The box index equals the enum value; the casts on the box's signal and in setQuantity depend
  // on it.
  for (tTrendQuantity q : {tTrendQuantity::Current, tTrendQuantity::Voltage, tTrendQuantity::Power})
    fquantityBox->addItem(quantityName(q));
  fbar = new QHBoxLayout;
  fbar->setContentsMargins(0, 0, 0, 0);
  fbar->addWidget(fquantityBox);
  for (int r = 0; r < 4; ++r) {
    auto* b = new QToolButton(this);
    b->setText(kRangeNames[r]);
    b->setCheckable(true);
    b->setChecked(r == frange);
    franges->addButton(b, r);
    fbar->addWidget(b);
  }
  // A long problem text must not widen the chart: it is cut, and read in full from the tool tip.
  fstatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  fcsv = new QPushButton(QStringLiteral("CSV..."), this);
  fpng = new QPushButton(QStringLiteral("PNG..."), this);
  fsecondBar = new QHBoxLayout;
  fsecondBar->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(fbar);
  layout->addLayout(fsecondBar);
  layout->addWidget(fplot, 1);
  // farranged is still false here, so this call really places the status and export buttons.
  arrangeToolRows(false);

  connect(fquantityBox, &QComboBox::currentIndexChanged, this,
          [this](int i) { setQuantity(static_cast<tTrendQuantity>(i)); });
  connect(franges, &QButtonGroup::idClicked, this, [this](int id) { setRange(static_cast<Range>(id)); });
  connect(fcsv, &QPushButton::clicked, this, &tTrendChart::exportCsvClicked);
  connect(fpng, &QPushButton::clicked, this, &tTrendChart::exportPngClicked);
  connect(ftimer, &QTimer::timeout, this, [this] {
    if (isVisible()) refresh();
  });
  ftimer->start(kFollowMs);
}

// One tool row when the chart is wide; on a narrow chart the status and the export buttons
// take a second row, so that no control is squeezed out of sight.
void tTrendChart::arrangeToolRows(bool narrow) {
  // farranged forces the first call through even when narrow matches the initial fnarrow.
  if (farranged && fnarrow == narrow) return;
  farranged = true;
  fnarrow = narrow;
  for (QWidget* w :
       {static_cast<QWidget*>(fstatus), static_cast<QWidget*>(fcsv), static_cast<QWidget*>(fpng)}) {
    // Each widget sits in only one row; removing from both lets it be re-added wherever it now
    // belongs.
    fbar->removeWidget(w);
    fsecondBar->removeWidget(w);
  }
  QHBoxLayout* row = narrow ? fsecondBar : fbar;
  row->addWidget(fstatus, 1);
  row->addWidget(fcsv);
  row->addWidget(fpng);
}

void tTrendChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrangeToolRows(width() < kOneRowWidth);
}

void tTrendChart::showPort(int port) {
  const uint64_t current = fmonitor->current();
  // No current device: the chart keeps what it shows.
  if (current == 0) return;
  tTrendPort p;
  const bool present = fmonitor->withDevice(current, [&](tobjBox& box) {
    p.devid = box.boxRD().Id;
    p.ip = box.boxRD().ip;
    p.name = QString::fromStdString(box.boxRD().fname);
    p.port = port;
    p.porttype = box.boxporttype();
    p.site = fmonitor->site().siteKey();
    // The power alarm rule is taken only for ports 1 to 16 and only when the device has power
    // alarms; otherwise p.rule keeps its default.
    if (box.powalarms() && port >= 1 && port <= 16)
      p.rule = std::as_const(box.powalarms()->fpowalarms)[size_t(port - 1)];
  });
  // A device that is gone leaves the previous port on the chart.
  if (present) setPort(p);
}

void tTrendChart::setPort(const tTrendPort& p) {
  fport = p;
  refresh();
}

void tTrendChart::setRange(Range r) {
  frange = r;
  // Keeps the buttons in step when the range is set from code.
  if (QAbstractButton* b = franges->button(r)) b->setChecked(true);
  refresh();
}

void tTrendChart::setQuantity(tTrendQuantity q) {
  fquantity = q;
  // Set only when different, so the box's signal does not start another round of setQuantity.
  if (fquantityBox->currentIndex() != static_cast<int>(q)) fquantityBox->setCurrentIndex(static_cast<int>(q));
  refresh();
}

void tTrendChart::refresh() {
  if (!fport) return;
  const int64_t now = tTrendRecorder::minuteOf(tTrendRecorder::nowSeconds());
  // The window ends one minute past the current minute so that minute is included: with now at
  // minute 1000 the range is 1001 - kRangeMinutes[frange] to 1001.
  const int64_t to = now + 1;
  fplot->setData(fsource.plot(*fport, fquantity, to - kRangeMinutes[frange], to));
  QString problem = fsource.problem();
  // The source's problem comes first; the recorder's is shown only when the source has none.
  if (problem.isEmpty()) problem = QString::fromStdString(fapp.trend().problem());
  fstatus->setText(problem.isEmpty() ? QString() : QStringLiteral("History unavailable: ") + problem);
  fstatus->setToolTip(problem);
  // A red that reads on the current look; checked on every refresh, so a theme switch is followed
  // within one timer tick.
  fstatus->setStyleSheet(tTheme::dark() ? QStringLiteral("color: #ff7a7a;")
                                        : QStringLiteral("color: #b00000;"));
}

bool tTrendChart::exportCsv(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray out = trendCsv(fplot->data());
  // Succeeds only when every byte was written and the flush worked.
  return file.write(out) == out.size() && file.flush();
}

bool tTrendChart::exportPng(const QString& path) const {
  return fplot->grab().save(path, "PNG");
}

void tTrendChart::exportCsvClicked() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Export Trend", "trend.csv", "CSV files (*.csv);;All files (*)");
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  if (!exportCsv(path)) showmsgboxW(this, QStringLiteral("The file could not be written: ") + path);
}

void tTrendChart::exportPngClicked() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Export Chart", "trend.png", "PNG images (*.png);;All files (*)");
  if (path.isEmpty()) return;
  if (!exportPng(path)) showmsgboxW(this, QStringLiteral("The file could not be written: ") + path);
}

tTrendChart* attachTrendChart(tMonitor& monitor, tPocPage& page) {
  // setTrendView also reparents the chart to the page and places it beside or under the grid.
  auto* chart = new tTrendChart(monitor, &page);
  page.setTrendView(chart);
  QObject::connect(&page, &tPocPage::portSelected, chart, &tTrendChart::showPort);
  return chart;
}
