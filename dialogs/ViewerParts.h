#pragma once
// Pieces the two record viewers (event log, audit trail) share: date pickers and their
// day boundary, the read-only table's set-up, the CSV export question, and the site column and
// filter.
#include <QDate>
#include <QString>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DateTime.h"
#include "SiteKey.h"
#include "tSiteConfig.h"

class QComboBox;
class QDateEdit;
class QTableView;
class QWidget;

tDateTime midnightOf(const QDate& d);
QDateEdit* datePicker(const QDate& d, QWidget* parent);
// Whole-row selection, no editing, no wrapping, no row header; fixed row heights, so nothing is
// measured per row and large results open at once.
void setupRecordTable(QTableView* view);
// Asks for a file name (`defaultName` proposed) and writes it with `write`; says so when it fails.
void exportCsvAsked(QWidget* parent, const QString& caption, const QString& defaultName,
                    const std::function<bool(const QString& path)>& write);

// A row's site as the viewers show and export it: "main" for the first site (its rows store no key),
// the key otherwise. The key, not the name: it is short, unique and the same as in metrics and syslog,
// and rows of a site since removed from sys.ini still have it.
QString siteText(const std::string& site);
// The site filter's choices: "All sites", "main", the configured sites' keys in sys.ini's order (each
// with its name as tool tip), then keys seen only in rows, in alphabetical order. The choice made stays
// chosen while it is offered.
void fillSiteFilter(QComboBox* box, const std::vector<tSiteEntry>& configured,
                    const std::set<std::string>& seen);
// Adds the further sites met in a query's rows (`sites`, "" for the first site) to `seen`; when a new
// one appears the filter's choices are made again and true is returned (the viewer shows its sites).
bool noteSites(QComboBox* box, const std::vector<tSiteEntry>& configured, std::set<std::string>& seen,
               const std::vector<std::string>& sites);
// Shows a viewer's site filter and its Site column (90 pixels wide).
void showSiteColumn(QWidget* filterPanel, QTableView* view, int column);
// The rows the chosen entry asks for.
tSiteFilter siteFilterOf(const QComboBox* box);
