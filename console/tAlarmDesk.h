#pragma once
// The operator's side of the alarm handling in the main window: the Active
// Alarms page, the Alarm menu's acknowledge and silence items (rights, comment
// box), the status-bar texts, and the veils over values that are not live with
// the age of the PoC readings. The window keeps only the wiring.
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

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

  tAlarmControl& control() { return *fcontrol; }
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
  void silence(int minutes);
  // Shelving the page's selection: rights first (Administrator, Operator), then the reason and how
  // long (TfrmShelve); unshelving needs the rights only.
  void shelveSelected();
  void unshelveSelected();

  // Redraws the veils and the age for the current device (registry lock taken here).
  void refreshStale();
  // The monitor whose current device the pages show (the first site's until told otherwise).
  void setShownMonitor(tMonitor& monitor);

 signals:
  void deviceActivated(quint64 handle);

 private:
  bool allowed();
  // `lasting` (when given) receives how long the acknowledgement holds; zero: until the alarm clears.
  bool askComment(const QString& what, QString& comment, std::chrono::seconds* lasting = nullptr);
  void refreshStatus();

  tMonitor& fmonitor;
  tMonitor* fshown = nullptr;  // none: fmonitor
  QWidget* fwindow;
  tAlarmControl* fcontrol = nullptr;
  QPointer<tActiveAlarmPage> fpage;
  QLabel* fcounts = nullptr;
  QLabel* fsilence = nullptr;
  tStaleOverlay* fchassisVeil = nullptr;
  tStaleOverlay* fpocVeil = nullptr;
  QLabel* fage = nullptr;
  std::function<void(const QString&)> fconfirm;
};
