#pragma once
// Follows every row change of the active alarms the way the console's list does, counting them
// rather than drawing: the observer cost a real view adds to an alarm benchmark, and no more.
#include <cstdint>

#include "tActiveAlarms.h"

class tCountingAlarmView : public tActiveAlarms::tObserver {
 public:
  void alarmRaised(const tActiveAlarm&) override { ++changes; }
  void alarmCleared(uint64_t) override { ++changes; }
  void alarmChanged(const tActiveAlarm&) override { ++changes; }
  void soundChanged(bool) override {}
  uint64_t changes = 0;
};
