/*
 * Shows audit trail entries for a range of days in a table backed by a tAuditModel, optionally
 * filtered to one user and one site, and exports the rows it shows to CSV. The constructor builds
 * the filter row and table, then fills the user box and runs a first query, so the dialog opens
 * already listing entries. Each query clears the model, reads the trail for the chosen filters and
 * passes the returned rows' sites to noteSites. noteSites can reveal the site column and filter
 * once. The members fconfigured, fseen and fshowsSites carry that state from one query to the
 * next.
 */
#include "TFrmAudit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "CsvFile.h"
#include "MessageBox.h"
#include "ViewerParts.h"
#include "tActionGuard.h"
#include "tAuditModel.h"
#include "tAuditTrail.h"

namespace {

// First entry of the user box; query recognises it by index 0, not by its text, and then sends an
// empty user.
const QString kAllUsers = QStringLiteral("(all users)");

}  // namespace

// Delegates with no configured sites, so only sites found in the trail or its rows can bring up
// the site filter.
TFrmAudit::TFrmAudit(tAuditTrail& trail, QWidget* parent) : TFrmAudit(trail, {}, parent) {}

TFrmAudit::TFrmAudit(tAuditTrail& trail, std::vector<tSiteEntry> sites, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Audit"), QSize(919, 535)),
      ftrail(trail),
      fconfigured(std::move(sites)) {
  const QDate today = QDate::currentDate();
  fstart = datePicker(today, body());
  fend = datePicker(today, body());
  fuser = new QComboBox(body());
  fuser->setMinimumWidth(160);
  // Made before "Query" so that Tab reaches it after the user box.
  fsitePanel = new QWidget(body());
  fsite = new QComboBox(fsitePanel);
  fsite->setMinimumWidth(110);
  auto* sitePart = new QHBoxLayout(fsitePanel);
  sitePart->setContentsMargins(16, 0, 0, 0);
  sitePart->addWidget(new QLabel("Site", fsitePanel));
  sitePart->addWidget(fsite);
  fquery = new QPushButton("Query", body());
  fexport = new QPushButton("Export", body());

  auto* conditions = new QHBoxLayout;
  conditions->addWidget(new QLabel("Days", body()));
  conditions->addWidget(fstart);
  conditions->addWidget(new QLabel("~", body()));
  conditions->addWidget(fend);
  conditions->addSpacing(16);
  conditions->addWidget(new QLabel("User", body()));
  conditions->addWidget(fuser);
  conditions->addWidget(fsitePanel);
  conditions->addSpacing(16);
  conditions->addWidget(fquery);
  conditions->addStretch(1);
  conditions->addWidget(fexport);

  fmodel = new tAuditModel(this);
  fview = new QTableView(body());
  fview->setModel(fmodel);
  setupRecordTable(fview);
  fview->setColumnWidth(tAuditModel::ColTime, 150);
  fview->setColumnWidth(tAuditModel::ColUser, 90);
  fview->setColumnWidth(tAuditModel::ColAction, 120);
  fview->setColumnWidth(tAuditModel::ColObject, 180);
  fview->horizontalHeader()->setStretchLastSection(true);
  // Moves the site section to the user column's visual position; the model and the export keep
  // using logical indexes, so only the on-screen order changes.
  fview->horizontalHeader()->moveSection(tAuditModel::ColSite, tAuditModel::ColUser);
  fview->setColumnHidden(tAuditModel::ColSite, true);
  // The panel and column start hidden; configured sites reveal them at once, otherwise only
  // noteSites can later.
  fsitePanel->hide();
  fillSiteFilter(fsite, fconfigured, fseen);
  if (!fconfigured.empty()) showSites();

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(4, 6, 4, 4);
  addHeading(layout, "Query Condition");
  layout->addLayout(conditions);
  layout->addWidget(fview, 1);

  // Query runs under guardedAction; Export is connected directly and relies on exportCsvAsked.
  connect(fquery, &QPushButton::clicked, this, [this] { guardedAction(this, [this] { query(); }); });
  connect(fexport, &QPushButton::clicked, this, &TFrmAudit::exportClicked);
  // fillUsers must run before query so the user box already holds the "(all users)" entry at index
  // 0 when query reads it.
  guardedAction(this, [this] {
    fillUsers();
    query();
  });
}

void TFrmAudit::fillUsers() {
  fuser->clear();
  fuser->addItem(kAllUsers);
  for (const std::string& u : ftrail.users()) fuser->addItem(QString::fromStdString(u));
  // The trail's known sites are noted here, so the site filter can appear before any query returns
  // a row of another site.
  noteSites(ftrail.sites());
}

void TFrmAudit::query() {
  // Cleared first: if the read fails inside guardedAction, the table stays empty rather than
  // showing old rows under the new filters.
  fmodel->setRows({});
  // Index 0 ("(all users)") or -1 (an empty box) both send an empty user.
  const std::string user = fuser->currentIndex() <= 0 ? std::string() : fuser->currentText().toStdString();
  std::vector<tAuditRow> rows =
      ftrail.read(midnightOf(fstart->date()), midnightOf(fend->date()), user, siteFilterOf(fsite));
  // The sites are copied out before the rows are moved into the model.
  std::vector<std::string> sites;
  sites.reserve(rows.size());
  for (const tAuditRow& r : rows) sites.push_back(r.site);
  noteSites(sites);
  fmodel->setRows(std::move(rows));
}

void TFrmAudit::noteSites(const std::vector<std::string>& sites) {
  if (::noteSites(fsite, fconfigured, fseen, sites)) showSites();
}

// The site takes its width from the details, which stretch.
void TFrmAudit::showSites() {
  // The site view is one-way: once shown it is never hidden, and repeat calls do nothing.
  if (fshowsSites) return;
  fshowsSites = true;
  showSiteColumn(fsitePanel, fview, tAuditModel::ColSite);
}

// The model's rows are written with its own headers, so the file reflects the last query, not any
// filter changed since.
bool TFrmAudit::exportCsv(const QString& path) const {
  return writeCsvFile(path, tAuditModel::headers(), fmodel->rowCount(),
                      [this](int row, int col) { return fmodel->cellText(row, col); });
}

void TFrmAudit::exportClicked() {
  exportCsvAsked(this, "Export Audit", "audit.csv", [this](const QString& path) { return exportCsv(path); });
}
