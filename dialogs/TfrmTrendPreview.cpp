/*
 * Replays a rule's unsaved settings over a device's recorded minute rows and shows what the rule
 * would have written. The constructor builds the window picker, summary, per-port table and plot,
 * then runs the last 24 hours at once; picking another window runs it again. Each run loads the
 * rows, keeps the preview in fresult, and fills the table and summary from it. It then hands on to
 * showChart, which draws the port and quantity that would have written the most rows, with the
 * preview's events as marks.
 */
#include "TfrmTrendPreview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "tApp.h"
#include "tSqlite.h"
#include "tTrendPlot.h"
#include "tTrendRecorder.h"
#include "tobjBox.h"

namespace {

// A cell with rows shows the count followed by its raised and cleared parts, as in "5  (3
// abnormal, 2 back)"; a cell with no rows shows just "0".
QString countText(const tPreviewCount& c) {
  if (c.rows() == 0) return QStringLiteral("0");
  return QStringLiteral("%1  (%2 abnormal, %3 back)").arg(c.rows()).arg(c.raised).arg(c.cleared);
}

}  // namespace

TfrmTrendPreview::TfrmTrendPreview(tApp& app, const tTrendPort& device,
                                   const std::array<tpowalarm, 16>& settings, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("  Rule Preview"), QSize(760, 720)),
      fsource(app),
      fdevice(device),
      fsettings(settings),
      fwindow(new QComboBox(body())),
      fsummary(new QLabel(body())),
      ftable(new QTableWidget(0, 4, body())),
      fplot(new tTrendPlot(body())) {
  fwindow->addItems({QStringLiteral("Last 24 hours"), QStringLiteral("Last 7 days")});
  ftable->setHorizontalHeaderLabels({QStringLiteral("PoC"), quantityName(tTrendQuantity::Current),
                                     quantityName(tTrendQuantity::Voltage),
                                     quantityName(tTrendQuantity::Power)});
  ftable->verticalHeader()->hide();
  ftable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ftable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  ftable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  ftable->verticalHeader()->setDefaultSectionSize(20);
  fsummary->setWordWrap(true);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Replay the rule as typed (not saved) over"), body()));
  top->addWidget(fwindow);
  top->addStretch(1);
  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(14, 8, 14, 10);
  addHeading(layout, QStringLiteral("%1  (%2)").arg(device.name, QString::fromStdString(device.ip)));
  layout->addLayout(top);
  layout->addWidget(fsummary);
  layout->addWidget(ftable, 3);
  layout->addWidget(fplot, 4);
  layout->addLayout(makeButtonRow({}));
  // Item 0 is the 24-hour window; the other item means 168 hours (7 days).
  connect(fwindow, &QComboBox::currentIndexChanged, this, [this](int i) { run(i == 0 ? 24 : 168); });
  run(24);
}

void TfrmTrendPreview::run(int hours) {
  // The window ends at the minute after the current one, so the minute now under way is included.
  // For 24 hours, from = to - 1440 minutes.
  const int64_t to = tTrendRecorder::minuteOf(tTrendRecorder::nowSeconds()) + 1;
  const int64_t from = to - int64_t{hours} * 60;
  tApp& app = fsource.app();
  std::vector<tTrendRow> rows;
  try {
    rows = loadMinuteRows(fsource.db(), &app.trend(), fdevice.site, fdevice.devid, from, to);
  } catch (const tDbError&) {
    // If the database fails, the rows are loaded again without it, passing only the recorder.
    rows = loadMinuteRows(nullptr, &app.trend(), fdevice.site, fdevice.devid, from, to);
  }
  fresult = previewRule(fsettings, fdevice.porttype, rows);

  // Only the device's PoC ports get rows. Counts are indexed by port, then by quantity (current,
  // voltage, power).
  const int ports = pocPortsOf(fdevice.porttype);
  ftable->setRowCount(ports);
  for (int i = 0; i < ports; ++i) {
    ftable->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
    for (int q = 0; q < 3; ++q) {
      const tPreviewCount& c = fresult.counts[size_t(i)][size_t(q)];
      auto* item = new QTableWidgetItem(countText(c));
      // Cells where the rule would have written any row are shown in red.
      if (c.rows() > 0) item->setForeground(QColor(180, 0, 0));
      ftable->setItem(i, q + 1, item);
    }
  }
  const QString span = hours == 24 ? QStringLiteral("24 hours") : QStringLiteral("7 days");
  QString text = QStringLiteral(
                     "Over the last %1 (%2 minutes with readings) this rule would have written %3 "
                     "alarm rows.")
                     .arg(span)
                     .arg(fresult.minutes)
                     .arg(fresult.total());
  // Both notes are appended to the summary, so they can show together.
  if (fresult.minutes == 0) text += QStringLiteral(" No readings of this device are recorded in that time.");
  if (!fsource.problem().isEmpty()) text += QStringLiteral(" History unavailable: ") + fsource.problem();
  fsummary->setText(text);
  showChart(from, to);
}

void TfrmTrendPreview::showChart(int64_t from, int64_t to) {
  const int port = fresult.busiestPort();
  tTrendPort p = fdevice;
  // When there is no busiest port (0 or less), port 1 is charted. Its rule comes from the typed
  // settings, not from a stored rule.
  p.port = port > 0 ? port : 1;
  p.rule = fsettings[size_t(p.port - 1)];
  // The quantity of that port with the most rows; current when nothing would have been raised.
  int q = 0;
  // Only a strictly larger count replaces the choice, so on a tie the earlier quantity is kept.
  for (int k = 1; k < 3; ++k)
    if (fresult.counts[size_t(p.port - 1)][size_t(k)].rows() >
        fresult.counts[size_t(p.port - 1)][size_t(q)].rows())
      q = k;
  tTrendPlotData d = fsource.plot(p, static_cast<tTrendQuantity>(q), from, to);
  // The marks are the rows the preview would have written, not those of the stored log.
  d.marks.clear();
  for (const tPreviewEvent& e : fresult.events)
    if (e.port == p.port && e.quantity == q)
      d.marks.push_back(
          {e.minute * 60000, e.raised,
           e.raised ? QStringLiteral("would be abnormal") : QStringLiteral("would be back to normal")});
  d.title = QStringLiteral("POC-%1  %2  (would write %3 rows)")
                .arg(p.port)
                .arg(quantityName(static_cast<tTrendQuantity>(q)))
                .arg(fresult.counts[size_t(p.port - 1)][size_t(q)].rows());
  fplot->setData(std::move(d));
}
