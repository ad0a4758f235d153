/*
 * Shared pieces of the record viewers: date helpers, table setup, CSV export behind a file prompt,
 * and the site filter box. fillSiteFilter rebuilds the box from the configured sites plus the keys
 * seen in loaded rows. noteSites grows the seen set and refills the box only when something new
 * appears. siteFilterOf turns the chosen item back into a filter.
 */
#include "ViewerParts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableView>

#include "MessageBox.h"

tDateTime midnightOf(const QDate& d) {
  return {d.year(), d.month(), d.day(), 0, 0, 0};
}

QDateEdit* datePicker(const QDate& d, QWidget* parent) {
  auto* e = new QDateEdit(d, parent);
  e->setCalendarPopup(true);
  e->setDisplayFormat("yyyy-MM-dd");
  return e;
}

void setupRecordTable(QTableView* view) {
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(20);
}

void exportCsvAsked(QWidget* parent, const QString& caption, const QString& defaultName,
                    const std::function<bool(const QString& path)>& write) {
  const QString path =
      QFileDialog::getSaveFileName(parent, caption, defaultName, "CSV files (*.csv);;All files (*)");
  // An empty path means the dialog was cancelled, so nothing is written and nothing is shown.
  if (path.isEmpty()) return;
  if (!write(path)) showmsgboxW(parent, QStringLiteral("The file could not be written: ") + path);
}

QString siteText(const std::string& site) {
  // An empty site belongs to the first server and is labelled with the main key.
  return QString::fromStdString(site.empty() ? std::string(tSiteConfig::kMainKey) : site);
}

// Item data: none for every site, "" for the first site, the key otherwise.
void fillSiteFilter(QComboBox* box, const std::vector<tSiteEntry>& configured,
                    const std::set<std::string>& seen) {
  // The chosen item's data is kept across the rebuild. The blocker lasts until return, so neither
  // the clearing nor the final setCurrentIndex emits a change signal.
  const QVariant chosen = box->currentData();
  const QSignalBlocker quiet(box);
  box->clear();
  box->addItem(QStringLiteral("All sites"));
  box->addItem(siteText({}), QString());
  std::set<std::string> listed;
  for (const tSiteEntry& s : configured) {
    if (!listed.insert(s.key).second) continue;
    box->addItem(siteText(s.key), QString::fromStdString(s.key));
    box->setItemData(box->count() - 1, QString::fromStdString(s.name), Qt::ToolTipRole);
  }
  for (const std::string& key : seen)
    // A stored text that is no key could not be asked for: its rows stay under "All sites".
    if (isSiteKey(key) && listed.insert(key).second) box->addItem(siteText(key), QString::fromStdString(key));
  int index = 0;
  // The search starts at 1 because "All sites" has no data. If the earlier choice is gone, the box
  // falls back to "All sites".
  for (int i = 1; chosen.isValid() && i < box->count(); ++i)
    if (box->itemData(i) == chosen) index = i;
  box->setCurrentIndex(index);
}

bool noteSites(QComboBox* box, const std::vector<tSiteEntry>& configured, std::set<std::string>& seen,
               const std::vector<std::string>& sites) {
  const size_t before = seen.size();
  for (const std::string& s : sites)
    if (!s.empty()) seen.insert(s);
  // With no new non-empty site, the box is left as it is and false is returned.
  if (seen.size() == before) return false;
  fillSiteFilter(box, configured, seen);
  return true;
}

void showSiteColumn(QWidget* filterPanel, QTableView* view, int column) {
  filterPanel->show();
  view->setColumnHidden(column, false);
  view->setColumnWidth(column, 90);
}

tSiteFilter siteFilterOf(const QComboBox* box) {
  const QVariant key = box->currentData();
  // "All sites" carries no data and yields all(). The first site's empty QString is valid data, so
  // it yields only("").
  return key.isValid() ? tSiteFilter::only(key.toString().toStdString()) : tSiteFilter::all();
}
