#pragma once
// The page "Active Alarms": what is wrong now, newest first, with a filter box,
// acknowledge and silence buttons. It only shows and asks; the console decides
// (rights, comment, audit) when it receives the requests.
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class QToolButton;
class tActiveAlarmModel;
class tActiveAlarms;

class tActiveAlarmPage : public QWidget {
  Q_OBJECT
 public:
  tActiveAlarmPage(tActiveAlarms& alarms, QWidget* parent = nullptr);

  QTableView* view() const { return fview; }
  QLineEdit* filterBox() const { return ffilter; }
  QPushButton* acknowledgeButton() const { return fack; }
  QPushButton* acknowledgeAllButton() const { return fackAll; }
  QToolButton* silenceButton() const { return fsilence; }
  tActiveAlarmModel* model() const { return fmodel; }
  QSortFilterProxyModel* proxy() const { return fproxy; }

  // Ids of the selected rows that are shown.
  QList<quint64> selectedIds() const;
  // The text a shown row's cell reads (row in view order).
  QString cellText(int row, int column) const;
  int shownRows() const;
  // Redraws the durations; the page does it once a second by itself.
  void tick();
  // Gives every column room for its title and for the texts it usually shows, in the page's font; done
  // again when the font or the style changes. The comment column takes the rest.
  void sizeColumns();

 signals:
  void deviceActivated(quint64 handle);
  void acknowledgeRequested(const QList<quint64>& ids);
  void acknowledgeAllRequested();
  void silenceRequested(int minutes);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void activated(const QModelIndex& index);
  void updateButtons();

  tActiveAlarmModel* fmodel = nullptr;
  QSortFilterProxyModel* fproxy = nullptr;
  QTableView* fview = nullptr;
  QLineEdit* ffilter = nullptr;
  QPushButton* fack = nullptr;
  QPushButton* fackAll = nullptr;
  QToolButton* fsilence = nullptr;
  QTimer* fticker = nullptr;
};
