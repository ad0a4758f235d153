#pragma once
// The page "Active Alarms": what is wrong now, newest first, with a filter box,
// acknowledge, silence and shelve buttons, and a view of the shelved alarms with
// their countdown. It only shows and asks; the console decides (rights, comment,
// reason, audit) when it receives the requests.
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;
class tActiveAlarmModel;
class tActiveAlarms;
class tAlarmRowFilter;

class tActiveAlarmPage : public QWidget {
  Q_OBJECT
 public:
  tActiveAlarmPage(tActiveAlarms& alarms, QWidget* parent = nullptr);

  QTableView* view() const { return fview; }
  QLineEdit* filterBox() const { return ffilter; }
  QPushButton* acknowledgeButton() const { return fack; }
  QPushButton* acknowledgeAllButton() const { return fackAll; }
  QToolButton* silenceButton() const { return fsilence; }
  QPushButton* shelveButton() const { return fshelve; }
  QPushButton* shelvedViewButton() const { return fshelvedView; }  // checkable: "Shelved (N)"
  QPushButton* unshelveButton() const { return funshelve; }        // shown in the shelved view
  tActiveAlarmModel* model() const { return fmodel; }
  tAlarmRowFilter* proxy() const { return fproxy; }

  // Ids of the selected rows that are shown.
  QList<quint64> selectedIds() const;
  // The text a shown row's cell reads (row in view order).
  QString cellText(int row, int column) const;
  int shownRows() const;
  // Unfolds or folds the alarms suppressed under the current row's cause (the current row itself,
  // or the cause of a suppressed row, which then becomes current).
  void unfoldCurrent(bool on);
  // Redraws the durations; the page does it once a second by itself.
  void tick();
  // Gives every column room for its title and for the texts it usually shows, in the page's font; done
  // again when the font or the style changes. The comment column takes the rest.
  void sizeColumns();
  // Shows the shelved alarms only (on) or every other alarm (off, the ordinary view).
  void showShelved(bool on);

 signals:
  void deviceActivated(quint64 handle);
  void acknowledgeRequested(const QList<quint64>& ids);
  void acknowledgeAllRequested();
  void silenceRequested(int minutes);
  void shelveRequested(const QList<quint64>& ids);
  void unshelveRequested(const QList<quint64>& ids);

 protected:
  void changeEvent(QEvent* event) override;
  // Keyboard triage in the list: Enter shows the chassis, A acknowledges the selection, S shelves it
  // (U unshelves it in the shelved view), Right and Left unfold and fold a cause's suppressed alarms.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void activated(const QModelIndex& index);
  void updateButtons();
  void updateShelvedCount();

  tActiveAlarmModel* fmodel = nullptr;
  tAlarmRowFilter* fproxy = nullptr;
  QTableView* fview = nullptr;
  QLineEdit* ffilter = nullptr;
  QPushButton* fack = nullptr;
  QPushButton* fackAll = nullptr;
  QToolButton* fsilence = nullptr;
  QPushButton* fshelve = nullptr;
  QPushButton* fshelvedView = nullptr;
  QPushButton* funshelve = nullptr;
  tActiveAlarms* falarms = nullptr;
  QTimer* fticker = nullptr;
};
