#include "CsvFile.h"

#include <QFile>

namespace {

// RFC 4180 quoting: a field with a comma, quote or line break is quoted, quotes doubled.
QString quoted(const QString& s) {
  if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r')) return s;
  QString q = s;
  q.replace('"', "\"\"");
  return '"' + q + '"';
}

}  // namespace

// Texts that reach an export from outside (device names and addresses, user names, comments) must not become
// formulas in a spreadsheet: a cell that a spreadsheet would evaluate starts with a quote mark, which shows
// as text.
QString csvField(const QString& s) {
  static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
  const bool formula = !s.isEmpty() && kFormulaStarts.contains(s.front());
  return quoted(formula ? QLatin1Char('\'') + s : s);
}

bool writeCsvFile(const QString& path, const QStringList& header, int rows,
                  const std::function<QString(int row, int column)>& cell) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray out;
  // The byte-order mark lets spreadsheet programs recognise UTF-8 (the texts hold Chinese).
  out += "\xEF\xBB\xBF";
  out += header.join(',').toUtf8();
  out += "\r\n";
  for (int row = 0; row < rows; ++row) {
    QStringList fields;
    for (int col = 0; col < header.size(); ++col) fields << csvField(cell(row, col));
    out += fields.join(',').toUtf8();
    out += "\r\n";
  }
  return file.write(out) == out.size() && file.flush();
}
