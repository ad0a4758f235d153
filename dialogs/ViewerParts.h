#pragma once
// Pieces the two record viewers (event log, audit trail) share: date pickers and their
// day boundary, the read-only table's set-up and the CSV export question.
#include <QDate>
#include <QString>
#include <functional>

#include "DateTime.h"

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
