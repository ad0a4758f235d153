/*
 * Lists event log rows for a range of days in a table backed by a tLogModel, optionally for one
 * device name and one site. It can delete the selected rows and export the rows shown to CSV.
 * Unlike the audit viewer, the constructor does not query; the Query button fills the table. Each
 * query fetches logs together with a parallel list of their sites, passes those sites to noteSites
 * and hands both lists to the model. Deletion removes rows from the database first, records an
 * audit entry, then removes the same rows from the model.
 */
#include "TFrmLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "CsvFile.h"
#include "MessageBox.h"
#include "ViewerParts.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tClientDb.h"
#include "tLogModel.h"

// Forwards to the shared free function, so this viewer and other CSV writers quote cells the same
// way.
QString TFrmLog::csvField(const QString& s) {
  return ::csvField(s);
}

TFrmLog::TFrmLog(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Log Query"), QSize(919, 535)), fapp(app) {
  const QDate today = QDate::currentDate();
  fstart = datePicker(today, body());
  // The end picker starts one day after the start; both dates are turned into midnights before the
  // read.
  fend = datePicker(today.addDays(1), body());
  fdeviceCheck = new QCheckBox("Device Name", body());
  fdevice = new QLineEdit(body());
  fdevice->setFixedWidth(140);
  // Made before "Query" so that Tab reaches it after the object box.
  fsitePanel = new QWidget(body());
  fsite = new QComboBox(fsitePanel);
  fsite->setMinimumWidth(110);
  auto* sitePart = new QHBoxLayout(fsitePanel);
  sitePart->setContentsMargins(16, 0, 0, 0);
  sitePart->addWidget(new QLabel("Site", fsitePanel));
  sitePart->addWidget(fsite);
  fquery = new QPushButton("Query", body());
  fdelete = new QToolButton(body());
  fdelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  fdelete->setToolTip("Delete the selected rows");
  fdelete->setAutoRaise(true);
  fexport = new QPushButton("Export", body());

  auto* conditions = new QHBoxLayout;
  conditions->addWidget(new QLabel("Time", body()));
  conditions->addWidget(fstart);
  conditions->addWidget(new QLabel("~", body()));
  conditions->addWidget(fend);
  conditions->addSpacing(16);
  conditions->addWidget(fdeviceCheck);
  conditions->addWidget(fdevice);
  conditions->addWidget(fsitePanel);
  conditions->addSpacing(16);
  conditions->addWidget(fquery);
  conditions->addWidget(fdelete);
  conditions->addStretch(1);
  conditions->addWidget(fexport);

  fmodel = new tLogModel(this);
  fview = new QTableView(body());
  fview->setModel(fmodel);
  setupRecordTable(fview);
  // Extended selection lets deleteSelected act on several rows at once.
  fview->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fview->setShowGrid(false);
  fview->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  fview->setColumnWidth(tLogModel::ColId, 90);
  fview->setColumnWidth(tLogModel::ColTime, 180);
  fview->setColumnWidth(tLogModel::ColObject, 220);
  fview->setColumnWidth(tLogModel::ColDescription, 409);
  fview->horizontalHeader()->setStretchLastSection(true);
  // Places the site section at the object column's visual position; logical indexes used by the
  // model and export are unchanged.
  fview->horizontalHeader()->moveSection(tLogModel::ColSite, tLogModel::ColObject);
  fview->setColumnHidden(tLogModel::ColSite, true);
  fsitePanel->hide();
  // The configured sites are read once, at construction, from the application's site
  // configuration.
  fconfigured = fapp.siteConfig().read().sites;
  fillSiteFilter(fsite, fconfigured, fseen);
  if (!fconfigured.empty()) showSites();

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(4, 6, 4, 4);
  addHeading(layout, "Query Condition");
  layout->addLayout(conditions);
  layout->addWidget(fview, 1);

  connect(fquery, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { query(); }); });
  connect(fdelete, &QToolButton::clicked, this,
          [this] { guardedAction(this, [this] { deleteSelected(); }); });
  // Export is not wrapped in guardedAction; Query and Delete are.
  connect(fexport, &QPushButton::clicked, this, &TFrmLog::exportClicked);
}

void TFrmLog::query() {
  // Cleared first, so a failed read leaves an empty table rather than stale rows.
  fmodel->setLogs({});
  // With the box unchecked an empty text is sent, whatever the device box holds.
  const std::string fip = fdeviceCheck->isChecked() ? fdevice->text().toStdString() : std::string();
  tsyslogs logs;
  tLogSites sites;
  fapp.db().log().getlogbytime(fip, logs, sites, midnightOf(fstart->date()), midnightOf(fend->date()),
                               siteFilterOf(fsite));
  noteSites(sites);
  fmodel->setLogs(std::move(logs), std::move(sites));
}

void TFrmLog::noteSites(const std::vector<std::string>& sites) {
  if (::noteSites(fsite, fconfigured, fseen, sites)) showSites();
}

// The site takes its width from the time and object columns, so the description keeps its room.
void TFrmLog::showSites() {
  if (fshowsSites) return;
  fshowsSites = true;
  showSiteColumn(fsitePanel, fview, tLogModel::ColSite);
  // Time shrinks from 180 to 150 and object from 220 to 160, giving 90 pixels to the site column.
  fview->setColumnWidth(tLogModel::ColTime, 150);
  fview->setColumnWidth(tLogModel::ColObject, 160);
}

// All selected rows go in one transaction, or none does; the list then changes once.
void TFrmLog::deleteSelected() {
  // Row numbers come in selection order, not sorted.
  std::vector<int> rows;
  for (const QModelIndex& i : fview->selectionModel()->selectedRows()) rows.push_back(i.row());
  if (rows.empty()) return;
  const QString question =
      rows.size() == 1
          ? QStringLiteral(
                "Are you sure you want to delete the selected log row? This operation cannot be "
                "reversed.")
          : QStringLiteral(
                "Are you sure you want to delete the %1 selected log rows? This operation cannot "
                "be reversed.")
                .arg(rows.size());
  // Nothing is deleted unless the user confirms.
  if (!showmsgbox(this, question)) return;
  std::vector<int32_t> ids;
  ids.reserve(rows.size());
  // The Ids are read from the model before any change, while the row numbers still match it.
  for (int row : rows) ids.push_back(fmodel->log(row).fId);
  fapp.db().log().remove(ids);
  // Only the smallest and largest Ids are recorded: deleting Ids 7, 3 and 12 logs "3 rows, Id 3 to
  // 12", although Ids between them are not deleted.
  int32_t first = INT32_MAX;
  int32_t last = INT32_MIN;
  for (int row : rows) {
    first = std::min(first, fmodel->log(row).fId);
    last = std::max(last, fmodel->log(row).fId);
  }
  // The audit entry is written after the database removal and before the model changes.
  fapp.audit().write(
      fapp.userName(), "Log rows deleted", "SysLOG",
      std::to_string(rows.size()) + " rows, Id " + std::to_string(first) + " to " + std::to_string(last));
  fmodel->removeLogs(rows);
}

bool TFrmLog::exportCsv(const QString& path) const {
  // The header is fixed at five columns ending in Site, whether or not the site column is shown.
  return writeCsvFile(path, {"ID", "Time", "Object", "Description", "Site"}, fmodel->rowCount(),
                      [this](int row, int col) { return fmodel->cellText(row, col); });
}

void TFrmLog::exportClicked() {
  exportCsvAsked(this, "Export Log", "log.csv", [this](const QString& path) { return exportCsv(path); });
}
