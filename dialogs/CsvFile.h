#pragma once
// Writes a table as a CSV file the way the viewers export: UTF-8 with a byte-order
// mark (spreadsheet programs then read the Chinese texts right), a header row,
// CRLF line ends and RFC 4180 quoting.
#include <QString>
#include <QStringList>
#include <functional>

// One cell: a text a spreadsheet would take as a formula is prefixed with ', then a field with a comma,
// quote or line break is quoted, its quotes doubled.
QString csvField(const QString& s);
// `cell(row, column)` gives the text of each of `rows` rows and header.size() columns.
// False when the file cannot be written.
bool writeCsvFile(const QString& path, const QStringList& header, int rows,
                  const std::function<QString(int row, int column)>& cell);
