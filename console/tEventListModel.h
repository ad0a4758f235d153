#pragma once
// The rows of the event list: time, object, description and colour key. Rows
// are only appended or cleared all at once, so a long run stays cheap to show.
#include <QAbstractTableModel>
#include <QString>
#include <vector>

class tEventListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    QString time;
    QString object;
    QString description;
    bool hasDescription = false;
    int colourKey = 0;
  };

  using QAbstractTableModel::QAbstractTableModel;

  void append(Row row);
  void clear();
  const Row& row(int i) const { return frows[static_cast<size_t>(i)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<Row> frows;
};
