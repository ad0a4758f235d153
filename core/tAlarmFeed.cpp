#include "tAlarmFeed.h"

#include <array>

#include "EventKinds.h"
#include "EventText.h"
#include "PowerQuantities.h"
#include "StatusEntries.h"
#include "tobjBox.h"

namespace {

std::string textOf(uint8_t event, int a, int k, double value = 0) {
  return eventDescription(event, a, k, 0, value).value_or(QString()).toStdString();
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
  for (const tStatusEntry& e : entriesOf(layoutOf(porttype))) {
    if (!e.alarm || entryOn(box.status(), e)) continue;
    out.push_back({{box.handle(), tAlarmCause::StatusEntry, e.group, e.k}, textOf(kind, e.group, e.k)});
  }
  return out;
}

std::vector<tAlarmCondition> tAlarmFeed::powerConditions(const tobjBox& box) {
  std::vector<tAlarmCondition> out;
  const pboxpowalarms rule = box.powalarms();
  if (rule == nullptr) return out;
  for (size_t i = 0; i < 16; ++i) {
    for (const tQuantityFacts& q : powerQuantities()) {
      if ((rule->*q.state)[i] == 0) continue;
      const int port = static_cast<int>(i) + 1;
      out.push_back({{box.handle(), tAlarmCause::Power, static_cast<int>(q.quantity), port},
                     textOf(q.raised, 0, port, rowValueOf(q.quantity, box.curvol(), i))});
    }
  }
  return out;
}

void tAlarmFeed::deviceChanged(const tobjBox& box) {
  const tAlarmSubject subject = subjectOf(box);
  const bool isLostNow = isLost(box);
  std::vector<tAlarmCondition> lost;
  if (isLostNow) lost.push_back({{box.handle(), tAlarmCause::DeviceLost, 0, 0}, textOf(entBoxOff, 0, 0)});
  // The lost row suppresses the device's other rows: set it before them when the device is lost,
  // so they are suppressed from the start, and after them when it is found, so that only the
  // conditions that still hold come back from under it.
  if (isLostNow) falarms.setConditions(box.handle(), tAlarmCause::DeviceLost, subject, lost);
  falarms.setConditions(box.handle(), tAlarmCause::StatusEntry, subject, statusConditions(box));
  falarms.setConditions(box.handle(), tAlarmCause::Power, subject, powerConditions(box));
  if (!isLostNow) falarms.setConditions(box.handle(), tAlarmCause::DeviceLost, subject, lost);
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
