#include "tAlarmFeed.h"

#include <array>

#include "ChassisLayout.h"
#include "EventKinds.h"
#include "EventText.h"
#include "PocValues.h"
#include "tobjBox.h"

namespace {

std::string textOf(uint8_t event, int a, int k, double value = 0) {
  return eventDescription(event, a, k, 0, value).value_or(QString()).toStdString();
}

// Quantity 0 current, 1 voltage, 2 power: its state bytes, event kind and the value the row shows.
struct tQuantity {
  const std::array<uint8_t, 16> tboxpowalarm::*state;
  uint8_t event;
};
constexpr tQuantity kQuantities[] = {
    {&tboxpowalarm::alarmstatus_C, entpow_c},
    {&tboxpowalarm::alarmstatus_V, entpow_v},
    {&tboxpowalarm::alarmstatus_P, entpow_p},
};

// The 8-port chassis reads all sixteen supply bits and the upper coax and current-maximum groups, but
// those lamps are hidden: the chassis has no such ports, and their bits say nothing about it.
bool shownOn(tLayout layout, const tStatusEntry& e) {
  if (layout != tLayout::Multi8) return true;
  for (int hidden : {1, 2, 3, 4, 5, 6, 7, 8, 19, 20, 27, 28})
    if (e.lamp == hidden) return false;
  return true;
}

double valueOf(int quantity, const MSG_EOC_CURRENT_VOLTAGE_t& r, size_t i) {
  switch (quantity) {
    case 0:
      return pocCurrentmA(r.Port_Current[i]);
    case 1:
      return pocVoltageV(r.Port_Voltage[i]);
    default:
      return pocAlarmPowerW(r.Port_Current[i], r.Port_Voltage[i]);
  }
}

}  // namespace

tAlarmSubject tAlarmFeed::subjectOf(const tobjBox& box) {
  return {box.boxRD().fname, box.boxRD().ip};
}

bool tAlarmFeed::isLost(const tobjBox& box) {
  // Reported before and not initialised any more: the server declared it lost.
  return !box.isfirsted() && !box.inited();
}

std::vector<tAlarmCondition> tAlarmFeed::statusConditions(const tobjBox& box) {
  std::vector<tAlarmCondition> out;
  // Before its first report a device's status is all zeros, which says nothing.
  if (box.isfirsted()) return out;
  const int porttype = box.boxporttype();
  const uint8_t kind = statusEventOf(porttype);
  const tLayout layout = layoutOf(porttype);
  for (const tStatusEntry& e : entriesOf(layout)) {
    if (!shownOn(layout, e) || entryOn(box.status(), e)) continue;
    out.push_back({{box.handle(), tAlarmCause::StatusEntry, e.group, e.k}, textOf(kind, e.group, e.k)});
  }
  return out;
}

std::vector<tAlarmCondition> tAlarmFeed::powerConditions(const tobjBox& box) {
  std::vector<tAlarmCondition> out;
  const pboxpowalarms rule = box.powalarms();
  if (rule == nullptr) return out;
  for (size_t i = 0; i < 16; ++i) {
    for (int q = 0; q < 3; ++q) {
      if ((rule->*kQuantities[q].state)[i] == 0) continue;
      const int port = static_cast<int>(i) + 1;
      out.push_back({{box.handle(), tAlarmCause::Power, q, port},
                     textOf(kQuantities[q].event, 0, port, valueOf(q, box.curvol(), i))});
    }
  }
  return out;
}

void tAlarmFeed::deviceChanged(const tobjBox& box) {
  const tAlarmSubject subject = subjectOf(box);
  std::vector<tAlarmCondition> lost;
  if (isLost(box)) lost.push_back({{box.handle(), tAlarmCause::DeviceLost, 0, 0}, textOf(entBoxOff, 0, 0)});
  falarms.setConditions(box.handle(), tAlarmCause::DeviceLost, subject, lost);
  falarms.setConditions(box.handle(), tAlarmCause::StatusEntry, subject, statusConditions(box));
  falarms.setConditions(box.handle(), tAlarmCause::Power, subject, powerConditions(box));
}

void tAlarmFeed::powerChanged(const tobjBox& box) {
  falarms.setConditions(box.handle(), tAlarmCause::Power, subjectOf(box), powerConditions(box));
}

void tAlarmFeed::deviceRenamed(const tobjBox& box) {
  falarms.renameDevice(box.handle(), subjectOf(box));
}

void tAlarmFeed::serverLink(bool online, const QString& address) {
  falarms.setServerLink(!online, {std::string(), address.toStdString()}, textOf(entServerOff, 1, 1));
}
