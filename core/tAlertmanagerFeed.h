#pragma once
// Follows the active alarms and hands each change to the Alertmanager sender as
// an alert: labels that name the condition (its kind, site, device, address,
// port) and annotations with its text, since when, and who acknowledged it with
// the comment. Every `snapshotEvery` the whole active set goes too, which makes
// good any state the sender's queue had to drop. Runs on the alarms' thread; a
// push never waits for the network.
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "AlertJson.h"
#include "tActiveAlarms.h"

class tAlertmanagerSender;

class tAlertmanagerFeed : private tActiveAlarms::tObserver {
 public:
  // Whether an alarm is handed on. Alarms it holds back are sent as ended, as if they cleared.
  // Suppressed and shelved alarms and those of a chassis in maintenance are never handed on,
  // whatever the filter says.
  using Filter = std::function<bool(const tActiveAlarm&)>;
  struct Options {
    std::string site = "main";
    std::chrono::milliseconds snapshotEvery{30'000};
  };

  tAlertmanagerFeed(tActiveAlarms& alarms, tAlertmanagerSender& sender, Options options);
  ~tAlertmanagerFeed() override;
  tAlertmanagerFeed(const tAlertmanagerFeed&) = delete;
  tAlertmanagerFeed& operator=(const tAlertmanagerFeed&) = delete;

  // A new filter applies to every active alarm at once.
  void setFilter(Filter filter);
  // The alarms are going away: they are not touched any more (not even to leave as observer).
  void forget();

  // The alert of an alarm, and the name of its kind of condition ("ChassisLost", "SignalLost"...).
  static tAlert alertOf(const tActiveAlarm& alarm, const std::string& site);
  static std::string alertNameOf(const tAlarmKey& key);

 private:
  void alarmRaised(const tActiveAlarm& alarm) override { changed(alarm); }
  void alarmCleared(uint64_t id) override;
  void alarmChanged(const tActiveAlarm& alarm) override { changed(alarm); }
  void soundChanged(bool) override {}
  void changed(const tActiveAlarm& alarm);
  bool handedOn(const tActiveAlarm& alarm) const;
  void snapshot();

  tActiveAlarms* falarms;
  tAlertmanagerSender& fsender;
  Options foptions;
  Filter ffilter;
  QTimer ftimer;
};
