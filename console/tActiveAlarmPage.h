#pragma once
// The page "Active Alarms": what is wrong now, newest first, with a filter box,
// acknowledge, silence and shelve buttons, and a view of the shelved alarms with
// their countdown. It only shows and asks; the console decides (rights, comment,
// reason, audit) when it receives the requests.
//
// The alarms of several sites may share the page: a Site column and a site
// box (all sites, or one) appear once there is more than one, so a console
// with one site reads as it always did.
#include <QList>
#include <QWidget>

class QComboBox;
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
  // `alarms` are the first site's (tActiveAlarmModel::kFirstSite).
  tActiveAlarmPage(tActiveAlarms& alarms, QWidget* parent = nullptr);

  // Another site's alarms join the page under `key`; removeSite takes its rows off at once (call
  // it before the alarms are destroyed).
  void addSite(tActiveAlarms& alarms, const QString& key);
  void removeSite(tActiveAlarms& alarms);

  QTableView* view() const { return fview; }
  QLineEdit* filterBox() const { return ffilter; }
  QPushButton* acknowledgeButton() const { return fack; }
  QPushButton* acknowledgeAllButton() const { return fackAll; }
  QToolButton* silenceButton() const { return fsilence; }
  QPushButton* shelveButton() const { return fshelve; }
  QPushButton* shelvedViewButton() const { return fshelvedView; }  // checkable: "Shelved (N)"
  QPushButton* unshelveButton() const { return funshelve; }        // shown in the shelved view
  QComboBox* siteBox() const { return fsiteBox; }                  // shown with more than one site
  tActiveAlarmModel* model() const { return fmodel; }
  tAlarmRowFilter* proxy() const { return fproxy; }

  // Ids of the selected rows that are shown, of the first site.
  QList<quint64> selectedIds() const;
  // Ids of the selected rows that are shown, of the site whose alarms these are.
  QList<quint64> selectedIds(const tActiveAlarms& site) const;
  // Selected rows that are shown, of every site.
  int selectedCount() const;
  // The text a shown row's cell reads (row in view order).
  QString cellText(int row, int column) const;
  int shownRows() const;
  // Unfolds or folds the alarms suppressed under the current row's cause (the current row itself,
  // or the cause of a suppressed row, which then becomes current).
  void unfoldCurrent(bool on);
  // Redraws the durations; the page does it once a second by itself.
  void tick();
  // Gives every column room for its title and for the texts it usually shows, in the page's font; done
  // again when the font or the style changes, and when the Site column comes or goes. The comment
  // column takes the rest.
  void sizeColumns();
  // Shows the shelved alarms only (on) or every other alarm (off, the ordinary view).
  void showShelved(bool on);

 signals:
  // A row of the first site asks for its chassis (kept for a window that shows one site).
  void deviceActivated(quint64 handle);
  // A row of any site asks for its chassis: the site's key and the device's handle.
  void siteDeviceActivated(const QString& site, quint64 handle);
  // The requests on the selection are sent when any row is selected; `ids` are the first site's
  // (see selectedIds(site) for the others).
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
  // The Site column and the site box follow the sites on the page.
  void updateSites();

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
  QComboBox* fsiteBox = nullptr;
  bool fseveral = false;  // more than one site: the Site column and the site box are shown
  QTimer* fticker = nullptr;
};
