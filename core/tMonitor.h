#pragma once
// The monitoring of one management server, without widgets: the window and the
// unattended service are both built on it. It owns the one receiver of the
// workers' notifications, takes each device's new status over (event rows in
// the table's order, fault counts), keeps the active alarms and the sound, adds
// and removes devices, and writes the event rows of a burst of notifications in
// one transaction. Its users learn what happened from its signals, which carry
// values: no user needs the registry lock to read them.
//
// Threads: the workers post notifications from their threads; everything here
// runs on the thread that created the monitor (the event loop's), in bursts.
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FleetCounts.h"
#include "MemoryRecords.h"
#include "WireRecords.h"
#include "tLogRow.h"
#include "tNotifyHandler.h"

class tAlarmControl;
class tApp;
class tMaintenanceControl;
class tNotifyQueue;
class tSiteLink;
class tobjBox;
class tobjBoxMen;

// What the users of the monitor need of a device, copied out under the registry lock.
struct tDeviceView {
  uint64_t handle = 0;
  int porttype = 0;
  bool reported = false;  // has reported a status since it was announced
  bool inited = false;    // on line and initialised
  bool lost = false;      // reported before and declared lost by the server since
  int nerror = 0;         // unacknowledged faults
  QString name;
  QString address;
  bool fault() const { return lost || nerror > 0; }
  static tDeviceView of(const tobjBox& box);
};

// A row for the event list, as the monitor raised it (the window words it).
struct tEventRow {
  QDateTime time;
  QString object;
  int a = 0;  // signal group, 1 for the server, 0 for a device as a whole or its PoC port
  int k = 0;  // sub-index or PoC port
  uint8_t event = 0;
  uint16_t flag = 0;
  double value = 0;
};

Q_DECLARE_METATYPE(tDeviceView)

// What a rule change did, for the audit trail.
struct tRuleOutcome {
  std::string subject;  // "name (address)" as the device holds them
  bool done = false;    // saved: a new rule was created; deleted: the device had a rule
};

class tMonitor : public QObject, private tNotifyHandler {
  Q_OBJECT
 public:
  // The first site's monitor.
  explicit tMonitor(tApp& app, QObject* parent = nullptr);
  // A monitor of any site; the site outlives the monitor.
  tMonitor(tApp& app, tSiteLink& site, QObject* parent = nullptr);
  ~tMonitor() override;
  tMonitor(const tMonitor&) = delete;
  tMonitor& operator=(const tMonitor&) = delete;

  tApp& app() { return fapp; }
  tSiteLink& site() { return fsite; }
  bool firstSite() const;
  tobjBoxMen& registry();
  tAlarmControl& alarms() { return *falarms; }
  // The maintenance windows, checked with the alarms' poll; their chassis are looked up again
  // whenever devices come, go or change their address.
  tMaintenanceControl& maintenance() { return *fmaintenance; }
  QString serverAddress() const { return fserver; }
  // Whether the link to the server is up. While it is down nothing is known of the chassis: what
  // their records say is their state before the link went, not on line and not lost (a view shows
  // them as unknown). False until the link first comes up or
  // the server's device list arrives.
  bool linkOnline() const { return flinkOnline; }
  void setServerAddress(const QString& address) { fserver = address; }

  // Takes the notifications from now on, writes the login row (the first site's monitor: the
  // operator logs in once) and starts the workers. A database
  // failure in the start-up is thrown (tApp::start) after the workers run.
  void start();
  // No notification reaches the monitor any more.
  void stop();
  // Handles everything queued so far as one burst (the event loop does this by itself).
  void drain();
  // The most notifications that ever waited for the monitor at once. The net worker stops reading
  // while they are past the notifier's bound (tNotifier::heldBack).
  size_t notificationPeak() const;

  // The device under the lock, if it still exists; false when it does not.
  bool withDevice(uint64_t handle, const std::function<void(tobjBox&)>& fn);
  std::optional<tDeviceView> view(uint64_t handle);
  std::vector<tDeviceView> devices();
  // The devices by state, for the server node.
  tFleetCounts counts();
  int deviceCount();
  // The device the pages show and whose PoC readings are polled.
  uint64_t current();
  void setCurrent(uint64_t handle);
  // Asks the device for its PoC readings now (the PoC page's poll).
  void queryReadings(uint64_t handle);
  // The device's last PoC readings and its port type, if it still exists.
  std::optional<std::pair<int, MSG_EOC_CURRENT_VOLTAGE_t>> readingsOf(uint64_t handle);
  // The status last taken over, for drawing the device.
  std::optional<MSG_EOC_STATUS_t> statusOf(uint64_t handle);

  // An event row raised outside a notification (the operator's login): written with the next burst.
  void addRow(const std::string& object, int64_t faddr, int32_t fport, uint8_t event, uint16_t level,
              bool logged = true);
  void flush();

  // Devices. The operator asked the server to add a device at this address: when the server confirms
  // it, deviceConfirmed is emitted instead of joining the burst's devicesAdded.
  void expectDevice(const std::string& address) { fpendingAdds.push_back(address); }
  // Removes the device and its rule; the failure text when the rule could not be deleted (the device
  // stays then), nothing when it is gone or was gone already.
  std::optional<QString> removeDevice(uint64_t handle);
  // Asks the server to add a device (see expectDevice).
  void addDevice(const std::string& address, const std::string& name);
  // Tells the server the device's address and name, changed or as they are; a changed address polls the
  // device again. False when the device is gone.
  bool editDevice(uint64_t handle, const std::string& address, const std::string& name);
  // A device's name or address was edited: its alarms take the new subject.
  void deviceEdited(uint64_t handle);
  // A rule was saved or deleted: the device's power alarms follow it.
  void ruleChanged(uint64_t handle);

  // Power-alarm rules. The net worker evaluates them under the registry lock, so the rule cache changes
  // only here, under that lock. Nothing when the device is gone. Saving creates the device's rule when
  // it has none, stores it and asks the device for fresh readings; a failing statement throws, with the
  // rule in memory as the table holds it.
  std::optional<tRuleOutcome> saveRule(uint64_t handle, const std::array<tpowalarm, 16>& settings);
  std::optional<tRuleOutcome> deleteRule(uint64_t handle);

  // Alarm actions: every fault count to 0 and every alarm acknowledged ("Alarm Confirm").
  void confirmAll(const QString& comment);

 signals:
  // The server's list was read; `devices` holds every device in the registry's order.
  void deviceListLoaded(const std::vector<tDeviceView>& devices);
  // Devices announced during a burst, at its end, in order.
  void devicesAdded(const std::vector<tDeviceView>& devices);
  // The device the operator asked for was confirmed by the server.
  void deviceConfirmed(const tDeviceView& device);
  void deviceChanged(const tDeviceView& device);
  void deviceRemoved(uint64_t handle);
  void serverLink(bool online);  // linkOnline() tells it already
  // New PoC readings of the current device (once per burst).
  void readings(uint64_t handle);
  // The rows of a burst, after its log rows were written.
  void rowsAdded(const std::vector<tEventRow>& rows);
  // The log rows of a burst could not be written; the rows still reach rowsAdded.
  void logFailed(const QString& text);
  // The active alarms changed (coalesced).
  void alarmsChanged();
  // A burst was handled: counts and the like may be refreshed.
  void burstDone();

 protected:
  bool event(QEvent* event) override;

 private:
  void onServerLink(uint64_t online) override;
  void onDeviceListLoaded() override;
  void onDeviceAnnounced(uint64_t handle) override;
  void onPocValues(uint64_t handle) override;
  void onBoxOn(tobjBox& box, uint64_t firstContact) override;
  void onBoxOff(tobjBox& box) override;
  void onCardPresent(tobjBox& box) override;
  void onStatusChanged(tobjBox& box) override;
  void onPowerAlarm(tobjBox& box, uint16_t code, uint64_t port) override;

  void takeOverStatus(tobjBox& box);
  void faultChanged(bool fault);
  void row(const std::string& object, int a, int k, uint8_t event, uint16_t flag, double value = 0);
  void log(const std::string& object, int64_t faddr, int32_t fport, uint8_t event, uint16_t level);
  void emitAdded();
  bool takePendingAdd(const std::string& address);
  void finishBurst();
  std::vector<uint64_t> handlesAt(const std::set<std::string>& addresses);
  void devicesMoved();

  tApp& fapp;
  tSiteLink& fsite;
  QString fserver;
  std::shared_ptr<tNotifyQueue> fsink;
  tAlarmControl* falarms = nullptr;
  std::unique_ptr<tMaintenanceControl> fmaintenance;
  std::vector<tLogRow> flogs;
  std::vector<tEventRow> frows;
  std::vector<uint64_t> fadded;  // handles announced during the burst
  std::vector<std::string> fpendingAdds;
  bool freadings = false;
  // The current device as this burst found it. Every device's readings are announced, tens of
  // thousands a second in a large fleet: asking under the registry lock for each would have the
  // window and the net worker take turns at the lock. Read once a burst; forgotten whenever the
  // monitor changes the current device.
  std::optional<uint64_t> fburstCurrent;
  bool flinkOnline = false;
};
