#include "CsvFile.h"

#include <QFile>

QString csvField(const QString& s) {
  if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r')) return s;
  QString q = s;
  q.replace('"', "\"\"");
  return '"' + q + '"';
}

bool writeCsvFile(const QString& path, const QStringList& header, int rows,
                  const std::function<QString(int row, int column)>& cell) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray out;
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
