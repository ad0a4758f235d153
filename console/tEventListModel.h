#pragma once
// The rows of the event list: time, object, description and colour key. Rows
// are appended in batches or cleared all at once. The list keeps the most recent
// rows only (the event log keeps them all); once older rows were let go, a first
// line says so and how many.
#include <QAbstractTableModel>
#include <QString>
#include <deque>
#include <vector>

struct tEventRow;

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

  static constexpr int kDefaultLimit = 20000;

  explicit tEventListModel(QObject* parent = nullptr, int limit = kDefaultLimit);

  void append(Row row);
  // A line of the program's own about `object` (a feed, the sites), stamped now.
  void appendNotice(const QString& object, const QString& text);
  // One insert for the whole batch; the oldest rows go when the limit is passed.
  void append(std::vector<Row> rows);
  // The rows the monitor raised in a burst, worded for the list, in one insert. One list shows every
  // site: a further site's rows (`site`, its key; empty for the first site) read "[key] 192.168.1.9".
  void appendEvents(const std::vector<tEventRow>& events, const QString& site = {});
  void clear();
  // Row i as shown: row 0 is the notice line once rows were let go.
  const Row& row(int i) const;
  bool trimmed() const { return fdropped > 0; }
  long long dropped() const { return fdropped; }
  int limit() const { return flimit; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  int noticeRows() const { return fnoticeShown ? 1 : 0; }
  void trim();
  void showNotice();

  int flimit;
  std::deque<Row> frows;
  long long fdropped = 0;
  bool fnoticeShown = false;
  Row fnotice;
};
