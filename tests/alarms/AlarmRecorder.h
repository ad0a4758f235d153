#pragma once
// Writes down what the active alarms tell an observer, in order: "+id" raised, "-id" cleared,
// "~id" changed, "sound" / "quiet".
#include <string>
#include <vector>

#include "tActiveAlarms.h"

class tAlarmRecorder : public tActiveAlarms::tObserver {
 public:
  void alarmRaised(const tActiveAlarm& a) override { log.push_back("+" + std::to_string(a.id)); }
  void alarmCleared(uint64_t id) override { log.push_back("-" + std::to_string(id)); }
  void alarmChanged(const tActiveAlarm& a) override { log.push_back("~" + std::to_string(a.id)); }
  void soundChanged(bool on) override { log.push_back(on ? "sound" : "quiet"); }
  std::vector<std::string> log;
};
