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
#include "tPocPage.h"
#include "tTrendPlot.h"
#include "tTrendRecorder.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {
constexpr int kFollowMs = 5000;
const char* const kRangeNames[] = {"1 h", "24 h", "7 d", "30 d"};
}  // namespace

tTrendChart::tTrendChart(tApp& app, QWidget* parent)
    : QWidget(parent),
      fapp(app),
      fsource(app),
      fplot(new tTrendPlot(this)),
      fquantityBox(new QComboBox(this)),
      franges(new QButtonGroup(this)),
      fstatus(new QLabel(this)),
      ftimer(new QTimer(this)) {
  setObjectName(QStringLiteral("TrendChart"));
  for (tTrendQuantity q : {tTrendQuantity::Current, tTrendQuantity::Voltage, tTrendQuantity::Power})
    fquantityBox->addItem(quantityName(q));
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addWidget(fquantityBox);
  for (int r = 0; r < 4; ++r) {
    auto* b = new QToolButton(this);
    b->setText(kRangeNames[r]);
    b->setCheckable(true);
    b->setChecked(r == frange);
    franges->addButton(b, r);
    bar->addWidget(b);
  }
  bar->addWidget(fstatus, 1);
  auto* csv = new QPushButton(QStringLiteral("CSV..."), this);
  auto* png = new QPushButton(QStringLiteral("PNG..."), this);
  bar->addWidget(csv);
  bar->addWidget(png);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(bar);
  layout->addWidget(fplot, 1);

  connect(fquantityBox, &QComboBox::currentIndexChanged, this,
          [this](int i) { setQuantity(static_cast<tTrendQuantity>(i)); });
  connect(franges, &QButtonGroup::idClicked, this, [this](int id) { setRange(static_cast<Range>(id)); });
  connect(csv, &QPushButton::clicked, this, &tTrendChart::exportCsvClicked);
  connect(png, &QPushButton::clicked, this, &tTrendChart::exportPngClicked);
  connect(ftimer, &QTimer::timeout, this, [this] {
    if (isVisible()) refresh();
  });
  ftimer->start(kFollowMs);
}

void tTrendChart::showPort(int port) {
  tobjBoxMen* reg = fapp.registry();
  if (!reg) return;
  tTrendPort p;
  {
    auto held = reg->lock();
    tobjBox* box = reg->curbox();
    if (!box) return;
    p.devid = box->boxRD().Id;
    p.ip = box->boxRD().ip;
    p.name = QString::fromStdString(box->boxRD().fname);
    p.port = port;
    p.porttype = box->boxporttype();
    if (box->powalarms() && port >= 1 && port <= 16) p.rule = box->powalarms()->fpowalarms[size_t(port - 1)];
  }
  setPort(p);
}

void tTrendChart::setPort(const tTrendPort& p) {
  fport = p;
  refresh();
}

void tTrendChart::setRange(Range r) {
  frange = r;
  if (QAbstractButton* b = franges->button(r)) b->setChecked(true);
  refresh();
}

void tTrendChart::setQuantity(tTrendQuantity q) {
  fquantity = q;
  if (fquantityBox->currentIndex() != static_cast<int>(q)) fquantityBox->setCurrentIndex(static_cast<int>(q));
  refresh();
}

void tTrendChart::refresh() {
  if (!fport) return;
  const int64_t now = tTrendRecorder::minuteOf(tTrendRecorder::nowSeconds());
  const int64_t to = now + 1;
  fplot->setData(fsource.plot(*fport, fquantity, to - kRangeMinutes[frange], to));
  QString problem = fsource.problem();
  if (problem.isEmpty()) problem = QString::fromStdString(fapp.trend().problem());
  fstatus->setText(problem.isEmpty() ? QString() : QStringLiteral("History unavailable: ") + problem);
  fstatus->setToolTip(problem);
  fstatus->setStyleSheet(QStringLiteral("color: #b00000;"));
}

bool tTrendChart::exportCsv(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray out = trendCsv(fplot->data());
  return file.write(out) == out.size() && file.flush();
}

bool tTrendChart::exportPng(const QString& path) const {
  return fplot->grab().save(path, "PNG");
}

void tTrendChart::exportCsvClicked() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Export Trend", "trend.csv", "CSV files (*.csv);;All files (*)");
  if (path.isEmpty()) return;
  if (!exportCsv(path)) showmsgboxW(this, QStringLiteral("The file could not be written: ") + path);
}

void tTrendChart::exportPngClicked() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Export Chart", "trend.png", "PNG images (*.png);;All files (*)");
  if (path.isEmpty()) return;
  if (!exportPng(path)) showmsgboxW(this, QStringLiteral("The file could not be written: ") + path);
}

tTrendChart* attachTrendChart(tApp& app, tPocPage& page) {
  auto* chart = new tTrendChart(app, &page);
  page.setTrendView(chart);
  QObject::connect(&page, &tPocPage::portSelected, chart, &tTrendChart::showPort);
  return chart;
}
