#pragma once
// Tells the active-alarm state what is wrong now, read from the device records
// the console keeps: whether a device is lost, which status entries of its
// accepted status are unhealthy, which PoC quantities its rule holds in alarm,
// and whether the server link is down. Texts are those of the event rows.
// Call it from the notification handlers, after they handled the device, with
// the registry lock held.
#include <QString>
#include <cstdint>
#include <vector>

#include "tActiveAlarms.h"

class tobjBox;

class tAlarmFeed {
 public:
  explicit tAlarmFeed(tActiveAlarms& alarms) : falarms(alarms) {}

  // Every condition of the device: lost, status entries and power.
  void deviceChanged(const tobjBox& box);
  // Only its power states (a power notification, or its rule saved or deleted).
  void powerChanged(const tobjBox& box);
  void deviceRenamed(const tobjBox& box);
  void deviceRemoved(uint64_t handle) { falarms.forgetDevice(handle); }
  void serverLink(bool online, const QString& address);

  // The conditions themselves, for the feed and its tests.
  static bool isLost(const tobjBox& box);
  static std::vector<tAlarmCondition> statusConditions(const tobjBox& box);
  static std::vector<tAlarmCondition> powerConditions(const tobjBox& box);
  static tAlarmSubject subjectOf(const tobjBox& box);

 private:
  tActiveAlarms& falarms;
};
