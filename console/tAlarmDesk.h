#pragma once
// The operator's side of the alarm handling in the main window: the Active
// Alarms page, the Alarm menu's acknowledge and silence items (rights, comment
// box), the status-bar texts, and the veils over values that are not live with
// the age of the PoC readings. The window keeps only the wiring.
//
// With several sites the desk serves them all: their alarms share the page and
// the counts, each request on the selection goes to the control of the rows'
// site, and acknowledging all, "Alarm Confirm" and the silence reach every site.
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QWidget;
class tActiveAlarmPage;
class tAlarmControl;
class tMonitor;
class tStaleOverlay;
class tobjBox;

class tAlarmDesk : public QObject {
  Q_OBJECT
 public:
  // `window` parents the message and comment boxes; the alarm state is the monitor's.
  tAlarmDesk(tMonitor& monitor, QWidget* window);
  // The page goes first: its model follows the monitor's alarm state.
  ~tAlarmDesk() override;

  // The first site's control, shown as site "main".
  tAlarmControl& control() { return *fcontrol; }
  // Another site's alarms join the page, the shelved view and the counts under `site`; removeSite
  // is called before that control is destroyed, and its rows leave the page at once.
  void addSite(tAlarmControl& control, const QString& site);
  void removeSite(tAlarmControl& control);
  tActiveAlarmPage* createPage(QWidget* parent);
  tActiveAlarmPage* page() const { return fpage; }

  // "Acknowledge Selected…", "Acknowledge All…" and "Silence for 5 / 15 / 60 minutes".
  void addMenuItems(QMenu* alarm);
  void attachStatus(QLabel* counts, QLabel* silence);
  // Veils over the chassis panel and the PoC grid, and the label with the readings' age.
  void attachStale(QWidget* chassis, QWidget* pocGrid, QLabel* age);
  // What acknowledging everything also does in the window (fault counts, pictures, lamps).
  void setConfirm(std::function<void(const QString& comment)> confirm) { fconfirm = std::move(confirm); }

  // Operator actions: rights first (Administrator, Operator), then the comment where one is asked.
  void acknowledgeSelected();
  void acknowledgeAll();
  // "Alarm Confirm" without asking: the first site as setConfirm says, then every other site.
  void confirmAll(const QString& comment);
  void silence(int minutes);
  // The lasting "Alarm Sound" setting was switched: every site's control is told (the first one
  // audits it, as before), and Off stops the shared sound.
  void soundSettingChanged(bool on);
  // Shelving the page's selection: rights first (Administrator, Operator), then the reason and how
  // long (TfrmShelve); unshelving needs the rights only.
  void shelveSelected();
  void unshelveSelected();

  // Redraws the veils and the age for the current device (registry lock taken here).
  void refreshStale();
  // The monitor whose current device the pages show (the first site's until told otherwise).
  void setShownMonitor(tMonitor& monitor);

 signals:
  // A first-site row asks for its chassis (as before).
  void deviceActivated(quint64 handle);
  // A row of any site asks for its chassis: the site's key ("main" for the first) and the handle.
  void siteDeviceActivated(const QString& site, quint64 handle);

 private:
  struct tSiteDesk {
    tAlarmControl* control;
    QString key;
  };
  bool allowed();
  // Every site's control, the first one first.
  std::vector<tAlarmControl*> controls() const;
  // The page's selection, site by site (sites without selected rows left out).
  std::vector<std::pair<tAlarmControl*, QList<quint64>>> selection() const;
  static QString countText(size_t n);
  // `lasting` (when given) receives how long the acknowledgement holds; zero: until the alarm clears.
  bool askComment(const QString& what, QString& comment, std::chrono::seconds* lasting = nullptr);
  void refreshStatus();

  tMonitor& fmonitor;
  tMonitor* fshown = nullptr;  // none: fmonitor
  QWidget* fwindow;
  tAlarmControl* fcontrol = nullptr;
  std::vector<tSiteDesk> fsites;  // the further sites, in the order they joined
  QPointer<tActiveAlarmPage> fpage;
  QLabel* fcounts = nullptr;
  QLabel* fsilence = nullptr;
  tStaleOverlay* fchassisVeil = nullptr;
  tStaleOverlay* fpocVeil = nullptr;
  QLabel* fage = nullptr;
  std::function<void(const QString&)> fconfirm;
};
