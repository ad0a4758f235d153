#include "tAlertmanagerFeed.h"

#include "tAlertmanagerSender.h"

namespace {

// Signal groups of the status entries, as the chassis layouts number them.
std::string statusNameOf(int group) {
  switch (group) {
    case 1:
      return "SignalLost";  // coax link (or, on the video chassis, its input) without signal
    case 2:
      return "IpLinkDown";
    case 3:
      return "CurrentLimit";
    case 4:
      return "PocPortOff";
    case 5:
      return "UplinkDown";
    default:
      return "StatusAlarm";
  }
}

const char* quantityName(int quantity) {
  switch (quantity) {
    case 0:
      return "current";
    case 1:
      return "voltage";
    default:
      return "power";
  }
}

}  // namespace

tAlertmanagerFeed::tAlertmanagerFeed(tActiveAlarms& alarms, tAlertmanagerSender& sender, Options options)
    : falarms(&alarms), fsender(sender), foptions(std::move(options)) {
  falarms->addObserver(this);
  ftimer.setInterval(foptions.snapshotEvery);
  QObject::connect(&ftimer, &QTimer::timeout, &ftimer, [this] { snapshot(); });
  ftimer.start();
  snapshot();  // alarms that were active before this feed started
}

tAlertmanagerFeed::~tAlertmanagerFeed() {
  if (falarms != nullptr) falarms->removeObserver(this);
}

void tAlertmanagerFeed::forget() {
  falarms = nullptr;
  ftimer.stop();
}

void tAlertmanagerFeed::setFilter(Filter filter) {
  ffilter = std::move(filter);
  snapshot();
}

std::string tAlertmanagerFeed::alertNameOf(const tAlarmKey& key) {
  switch (key.cause) {
    case tAlarmCause::ServerLink:
      return "ServerLinkDown";
    case tAlarmCause::DeviceLost:
      return "ChassisLost";
    case tAlarmCause::Power:
      return "PocOutOfBand";
    case tAlarmCause::StatusEntry:
      return statusNameOf(key.a);
  }
  return "StatusAlarm";
}

tAlert tAlertmanagerFeed::alertOf(const tActiveAlarm& alarm, const std::string& site) {
  const tAlarmKey& key = alarm.key;
  tAlert a;
  a.labels = {{"alertname", alertNameOf(key)},
              {"site", site},
              {"device", alarm.subject.name},
              {"address", alarm.subject.address}};
  // Each condition of a device needs labels of its own, or Alertmanager would take two for one.
  if (key.cause == tAlarmCause::Power) {
    a.labels.emplace_back("port", std::to_string(key.k));
    a.labels.emplace_back("quantity", quantityName(key.a));
  } else if (key.cause == tAlarmCause::StatusEntry && key.a == 4) {
    a.labels.emplace_back("port", std::to_string(key.k));
  } else if (key.cause == tAlarmCause::StatusEntry) {
    a.labels.emplace_back("entry", std::to_string(key.k));
  }
  const bool critical = key.cause == tAlarmCause::ServerLink || key.cause == tAlarmCause::DeviceLost;
  a.labels.emplace_back("severity", critical ? "critical" : "warning");

  std::string where = alarm.subject.name;
  if (!alarm.subject.address.empty())
    where += where.empty() ? alarm.subject.address : " (" + alarm.subject.address + ")";
  a.annotations = {{"summary", where.empty() ? alarm.condition : alarm.condition + ": " + where},
                   {"condition", alarm.condition},
                   {"since", rfc3339(alarm.since)}};
  if (alarm.acknowledged) {
    a.annotations.emplace_back("acknowledged_by", alarm.ackBy.empty() ? std::string("-") : alarm.ackBy);
    a.annotations.emplace_back("acknowledged_at", rfc3339(alarm.ackAt));
    a.annotations.emplace_back("comment", alarm.ackComment);
  }
  a.startsAt = alarm.since;
  return a;
}

bool tAlertmanagerFeed::handedOn(const tActiveAlarm& alarm) const {
  // A suppressed alarm is an effect of another that is sent (the link down, the chassis lost):
  // the receiver hears of the cause once instead of every chassis and entry behind it. A shelved one
  // was taken out of the way by an operator: it goes as ended, and again when the shelve ends. A
  // chassis in maintenance is being worked on: whoever is paged could do nothing about it.
  return !alarm.suppressed() && !alarm.shelved() && !alarm.maintenance && (!ffilter || ffilter(alarm));
}

void tAlertmanagerFeed::changed(const tActiveAlarm& alarm) {
  if (!handedOn(alarm))
    fsender.postCleared(alarm.id);
  else
    fsender.post(alarm.id, alertOf(alarm, foptions.site));
}

void tAlertmanagerFeed::alarmCleared(uint64_t id) {
  fsender.postCleared(id);
}

void tAlertmanagerFeed::snapshot() {
  if (falarms == nullptr) return;
  tAlertQueue::Alerts active;
  for (const tActiveAlarm& alarm : falarms->rows())
    if (handedOn(alarm)) active.emplace(alarm.id, alertOf(alarm, foptions.site));
  fsender.postSnapshot(std::move(active));
}
