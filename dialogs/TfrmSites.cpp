/*
 * Lists the sites read from fconfig and lets the operator add, edit and remove them in fsites,
 * keeping fread as the list as read for comparison. Add and Edit run a TfrmSiteEdit through
 * frunner, giving it the other sites for its checks; each change rebuilds the table with fill and
 * reselects a row. OK writes only when fsites differs from fread, then audits every change and
 * every dropped problem section before accepting. Enter on a selected row edits that site instead
 * of pressing OK.
 */
#include "TfrmSites.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "AuditChanges.h"
#include "MessageBox.h"
#include "TfrmSiteEdit.h"
#include "tActionGuard.h"
#include "tApp.h"
#include "tAuditTrail.h"

namespace {

QString siteText(const tSiteEntry& s) {
  return QStringLiteral("\"%1\" (%2, %3)")
      .arg(QString::fromStdString(s.name), QString::fromStdString(s.key),
           QString::fromStdString(tSiteConfig::addressText(s)));
}

}  // namespace

TfrmSites::TfrmSites(tApp& app, QWidget* parent)
    : tDialogFrame(parent, QStringLiteral("   Sites"), QSize(620, 400)),
      fapp(app),
      fconfig(app.siteConfig()),
      frunner([](TfrmSiteEdit& editor) { return editor.exec(); }) {
  tSiteRead read = fconfig.read();
  // fread is copied before read.sites is moved into fsites; in the other order fread would copy a
  // moved-from vector.
  fread = read.sites;
  fsites = std::move(read.sites);
  fproblems = std::move(read.problems);

  ftable = new QTableWidget(0, ColCount, body());
  ftable->setObjectName(QStringLiteral("Sites"));
  ftable->setHorizontalHeaderLabels(
      {QStringLiteral("Key"), QStringLiteral("Name"), QStringLiteral("Server Addr"), QStringLiteral("Port")});
  ftable->setSelectionBehavior(QAbstractItemView::SelectRows);
  ftable->setSelectionMode(QAbstractItemView::SingleSelection);
  ftable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ftable->setTabKeyNavigation(false);  // Tab leaves the list for the buttons
  ftable->verticalHeader()->hide();
  ftable->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
  // The filter lets eventFilter take Enter on the table before OK does.
  ftable->installEventFilter(this);
  fadd = new QPushButton(QStringLiteral("Add…"), body());
  fedit = new QPushButton(QStringLiteral("Edit…"), body());
  fremove = new QPushButton(QStringLiteral("Remove"), body());
  fok = makeSaveButton();
  fok->setText(QStringLiteral("OK"));
  connect(fadd, &QPushButton::clicked, this, &TfrmSites::addSite);
  connect(fedit, &QPushButton::clicked, this, &TfrmSites::editSite);
  connect(fremove, &QPushButton::clicked, this, &TfrmSites::removeSite);
  connect(fok, &QPushButton::clicked, this, &TfrmSites::save);
  connect(ftable, &QTableWidget::doubleClicked, this, &TfrmSites::editSite);
  connect(ftable, &QTableWidget::itemSelectionChanged, this, &TfrmSites::updateButtons);

  fproblemLabel = new QLabel(body());
  fproblemLabel->setObjectName(QStringLiteral("SiteProblems"));
  fproblemLabel->setTextFormat(Qt::PlainText);  // section names come from the file as they are
  fproblemLabel->setWordWrap(true);
  fproblemLabel->setStyleSheet(QStringLiteral("color: red;"));
  if (!fproblems.empty()) {
    QStringList lines{QStringLiteral("Not used, and dropped when changes are saved:")};
    for (const std::string& p : fproblems) lines << QString::fromStdString(p);
    fproblemLabel->setText(lines.join(QLatin1Char('\n')));
  }
  fproblemLabel->setVisible(!fproblems.empty());

  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(10, 8, 10, 8);
  addHeading(layout, QStringLiteral("Management servers besides the first one"));
  layout->addWidget(ftable, 1);
  layout->addWidget(fproblemLabel);
  QHBoxLayout* buttons = makeButtonRow({fadd, fedit, fremove, fok});
  // Every button takes Enter while it has the focus (Tab to "Remove", Enter: remove, not OK);
  // elsewhere Enter is OK's, except on a row of the list, where it edits that site.
  for (int i = 0; i < buttons->count(); ++i)
    if (auto* b = qobject_cast<QPushButton*>(buttons->itemAt(i)->widget()); b != nullptr && b != fok)
      b->setAutoDefault(true);
  layout->addLayout(buttons);
  // Selects the first site, if any.
  fill(0);
}

bool TfrmSites::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ftable && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The list would report the row as activated and pass the key on to OK as well: one or the other.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && currentRow() >= 0) {
      editSite();
      return true;
    }
  }
  return tDialogFrame::eventFilter(watched, event);
}

void TfrmSites::fill(int current) {
  // All rows are dropped and rebuilt from fsites, so the table always matches the vector's order.
  ftable->setRowCount(0);
  for (const tSiteEntry& s : fsites) {
    const int row = ftable->rowCount();
    ftable->insertRow(row);
    const QString texts[ColCount] = {QString::fromStdString(s.key), QString::fromStdString(s.name),
                                     QString::fromStdString(s.serverip), QString::number(s.port)};
    for (int c = 0; c < ColCount; ++c) ftable->setItem(row, c, new QTableWidgetItem(texts[c]));
  }
  // The empty check comes first, as clamp needs an upper bound not below 0; removing row 2 of
  // three calls fill(2), which selects the new last row 1.
  if (!fsites.empty()) ftable->selectRow(std::clamp(current, 0, static_cast<int>(fsites.size()) - 1));
  ftable->resizeColumnToContents(ColKey);
  ftable->resizeColumnToContents(ColAddress);
  updateButtons();
  // Back to the list after every change, so the arrows and Enter go on from the site just changed.
  ftable->setFocus();
}

int TfrmSites::currentRow() const {
  // Single selection means at most one selected row; -1 when none.
  const auto rows = ftable->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void TfrmSites::updateButtons() {
  const bool any = currentRow() >= 0;
  fedit->setEnabled(any);
  fremove->setEnabled(any);
}

// out is written only when the editor is accepted, so a cancel leaves the caller's entry
// untouched.
bool TfrmSites::runEditor(const tSiteEntry& start, bool editing, std::vector<tSiteEntry> others,
                          tSiteEntry& out) {
  TfrmSiteEdit editor(fconfig, start, editing, std::move(others), this);
  if (frunner(editor) != QDialog::Accepted) return false;
  out = editor.entry();
  return true;
}

void TfrmSites::addSite() {
  tSiteEntry start;
  start.port = fapp.linkSettings().port;  // most sites run their server on the usual port
  tSiteEntry added;
  // The new site is not in fsites yet, so the whole list counts as the others.
  if (!runEditor(start, false, fsites, added)) return;
  fsites.push_back(std::move(added));
  // The added site goes last and is selected there.
  fill(static_cast<int>(fsites.size()) - 1);
}

void TfrmSites::editSite() {
  const int row = currentRow();
  if (row < 0) return;
  // The edited row is removed from the copy so the editor does not compare the site with itself.
  std::vector<tSiteEntry> others = fsites;
  others.erase(others.begin() + row);
  tSiteEntry edited;
  if (!runEditor(fsites[static_cast<size_t>(row)], true, std::move(others), edited)) return;
  fsites[static_cast<size_t>(row)] = std::move(edited);
  fill(row);
}

void TfrmSites::removeSite() {
  const int row = currentRow();
  if (row < 0) return;
  // Declining the question leaves the list and selection as they are.
  if (!showmsgbox(this,
                  QStringLiteral("Remove the site %1?").arg(siteText(fsites[static_cast<size_t>(row)]))))
    return;
  fsites.erase(fsites.begin() + row);
  fill(row);
}

void TfrmSites::save() {
  // Nothing changed: sys.ini stays as it is, sections left out included.
  if (fsites == fread) {
    accept();
    return;
  }
  // When guardedAction reports false, nothing is audited, fread stays as read and the dialog stays
  // open.
  if (!guardedAction(this, [this] { fconfig.write(fsites); })) return;
  const std::string& user = fapp.userName();
  // One audit record for each difference siteChanges finds between the list as read and the list
  // written.
  for (const tAuditChange& c : siteChanges(fread, fsites))
    fapp.audit().write(user, c.action, c.object, c.details);
  // The sections that were no sites went with the write.
  for (const std::string& p : fproblems) fapp.audit().write(user, "Site deleted", "sys.ini", p);
  // The dropped sections are audited once, and fread now matches what was written.
  fproblems.clear();
  fread = fsites;
  accept();
}
