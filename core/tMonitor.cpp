/*
 * Runs the monitoring in bursts. The workers' notifications collect in a shared queue, and the
 * queue's drain event hands them to a dispatcher, which calls the on* handlers here. Those
 * handlers gather log rows, event rows and newly announced handles, and finishBurst then announces
 * the new devices, the current device's readings, the written rows and the burst's end. Queries
 * and edits from users take the registry lock, either in withDevice or themselves, and copy
 * tDeviceView values out, so no signal is emitted under the lock. The maintenance control is built
 * on the alarms and is polled again whenever the device set moves.
 */
#include "tMonitor.h"

#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <array>
#include <exception>

#include "Commands.h"
#include "EventKinds.h"
#include "PowerQuantities.h"
#include "PowerUnits.h"
#include "StatusEntries.h"
#include "tAlarmControl.h"
#include "tApp.h"
#include "tAuditTrail.h"
#include "tMaintenanceControl.h"
#include "tNotifyDispatch.h"
#include "tNotifyQueue.h"
#include "tRuleStore.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

tDeviceView tDeviceView::of(const tobjBox& box) {
  tDeviceView v;
  v.handle = box.handle();
  v.porttype = box.boxporttype();
  v.reported = !box.isfirsted();
  v.inited = box.inited();
  // Lost only when the box has left its first state and is not initialised; a box still in its
  // first state never counts as lost, whatever inited says.
  v.lost = !box.isfirsted() && !box.inited();
  v.nerror = static_cast<int>(box.nerror());
  v.name = QString::fromStdString(box.boxRD().fname);
  v.address = QString::fromStdString(box.boxRD().ip);
  return v;
}

// The application itself serves as the first site's link.
tMonitor::tMonitor(tApp& app, QObject* parent) : tMonitor(app, app, parent) {}

// falarms and the queue get this monitor as owner, and fmaintenance is made after falarms because
// it takes falarms->alarms().
tMonitor::tMonitor(tApp& app, tSiteLink& site, QObject* parent)
    : QObject(parent),
      fapp(app),
      fsite(site),
      fserver(QString::fromStdString(site.linkSettings().serverip)),
      fsink(std::make_shared<tNotifyQueue>(this)),
      falarms(new tAlarmControl(app, &app.audit(), this, {}, &site)) {
  connect(falarms, &tAlarmControl::stateChanged, this, &tMonitor::alarmsChanged);
  // The callbacks let the maintenance control look chassis up by address under the registry lock,
  // write audit lines under this site's key and read the alarms' clock.
  fmaintenance = std::make_unique<tMaintenanceControl>(
      falarms->alarms(), &app.maintenanceTable(),
      [this](const std::set<std::string>& addresses) { return handlesAt(addresses); },
      [this](const std::string& action, const std::string& object, const std::string& details) {
        fapp.audit().write(fsite.siteKey(), fapp.userName(), action, object, details);
      },
      [this] { return falarms->alarms().now(); }, site.siteKey());
  // The windows are checked on each tick of the alarms' poll timer.
  connect(falarms->pollTimer(), &QTimer::timeout, this, [this] { fmaintenance->poll(); });
  // A chassis that joins during its window is put into maintenance before the next burst.
  connect(this, &tMonitor::deviceListLoaded, this, &tMonitor::devicesMoved);
  connect(this, &tMonitor::devicesAdded, this, &tMonitor::devicesMoved);
  connect(this, &tMonitor::deviceConfirmed, this, &tMonitor::devicesMoved);
  connect(this, &tMonitor::deviceRemoved, this, &tMonitor::devicesMoved);
}

// Polling right after the recount puts a chassis that now falls in a window into maintenance at
// once, instead of at the next tick.
void tMonitor::devicesMoved() {
  fmaintenance->devicesChanged();
  fmaintenance->poll();
}

// A linear scan that matches each device's address exactly; two devices at one address both go
// out, and an empty set gives an empty result.
std::vector<uint64_t> tMonitor::handlesAt(const std::set<std::string>& addresses) {
  tobjBoxMen& reg = registry();
  auto lock = reg.lock();
  std::vector<uint64_t> out;
  for (int i = 0; i < reg.count(); ++i)
    if (const tobjBox* box = reg.getobjboxbyid(i); addresses.contains(box->boxRD().ip))
      out.push_back(box->handle());
  return out;
}

// Detaches the receiver first, so no notification reaches a monitor being destroyed.
tMonitor::~tMonitor() {
  stop();
}

// The first call creates the registry, which is why start() calls it before the workers run.
tobjBoxMen& tMonitor::registry() {
  return fsite.createRegistry();
}

bool tMonitor::firstSite() const {
  return fsite.siteKey().empty();
}

// The receiver is set before anything starts, so nothing the workers post is missed; the login row
// is flushed at once rather than waiting for the first burst.
void tMonitor::start() {
  fsite.notifier().setReceiver(tReceiver::Main, fsink);
  if (firstSite()) {
    addRow(fapp.userName(), 0, 0, entLogin, 0);
    flush();
  }
  registry();
  fsite.start();  // the workers run even when trimming the log or loading rules failed
}

// Only detaches the receiver; notifications already in the queue stay there.
void tMonitor::stop() {
  fsite.notifier().setReceiver(tReceiver::Main, nullptr);
}

// The queue posts an event of kDrainType; it is handled here as one burst, and every other event
// goes to QObject.
bool tMonitor::event(QEvent* event) {
  if (event->type() == tNotifyQueue::kDrainType) {
    drain();
    return true;
  }
  return QObject::event(event);
}

// Forgetting fburstCurrent makes the first reading of this burst ask for the current device
// afresh.
void tMonitor::drain() {
  fburstCurrent.reset();
  const tNotifyDispatch dispatch(*this);
  tobjBoxMen& reg = registry();
  dispatch.dispatch(&reg, fsink->take());
  finishBurst();
}

size_t tMonitor::notificationPeak() const {
  return fsink->peak();
}

// Handles removed since their announcement are skipped, so the signal may carry fewer views than
// fadded held.
void tMonitor::emitAdded() {
  if (fadded.empty()) return;
  // Read at the end of the burst: what the burst did to them since they were announced is included.
  std::vector<tDeviceView> added;
  {
    tobjBoxMen& reg = registry();
    auto lock = reg.lock();
    added.reserve(fadded.size());
    for (uint64_t h : fadded)
      if (const tobjBox* box = reg.findByHandle(h)) added.push_back(tDeviceView::of(*box));
  }
  fadded.clear();
  emit devicesAdded(added);
}

// The order matters: new devices first, then the readings, then the log rows written before
// rowsAdded, and burstDone last.
void tMonitor::finishBurst() {
  emitAdded();
  // freadings is set by onPocValues when the current device reported; current() is read again
  // here, after the burst.
  if (freadings) {
    freadings = false;
    emit readings(current());
  }
  flush();  // outside the registry lock: a failure shown in a box never holds up the workers
  emit burstDone();
}

// ---------------------------------------------------------------- devices

bool tMonitor::withDevice(uint64_t handle, const std::function<void(tobjBox&)>& fn) {
  tobjBoxMen& reg = registry();
  auto lock = reg.lock();
  tobjBox* box = reg.findByHandle(handle);
  if (box == nullptr) return false;
  fn(*box);
  return true;
}

std::optional<tDeviceView> tMonitor::view(uint64_t handle) {
  std::optional<tDeviceView> out;
  withDevice(handle, [&](tobjBox& box) { out = tDeviceView::of(box); });
  return out;
}

// Views in the registry's order.
std::vector<tDeviceView> tMonitor::devices() {
  tobjBoxMen& reg = registry();
  auto lock = reg.lock();
  std::vector<tDeviceView> out;
  out.reserve(static_cast<size_t>(reg.count()));
  for (int i = 0; i < reg.count(); ++i) out.push_back(tDeviceView::of(*reg.getobjboxbyid(i)));
  return out;
}

tFleetCounts tMonitor::counts() {
  tobjBoxMen& reg = registry();
  auto lock = reg.lock();
  return countFleet(reg);
}

int tMonitor::deviceCount() {
  return registry().count();
}

// 0 when no device is current.
uint64_t tMonitor::current() {
  tobjBoxMen& reg = registry();
  auto lock = reg.lock();
  const tobjBox* cur = reg.curbox();
  return cur != nullptr ? cur->handle() : 0;
}

// An unknown handle leaves no device current; the burst's cached current device is dropped so the
// next reading compares with the new one.
void tMonitor::setCurrent(uint64_t handle) {
  tobjBoxMen& reg = registry();
  auto lock = reg.lock();
  reg.setcurbox(reg.findByHandle(handle));
  fburstCurrent.reset();
}

// Sends the query with a payload of zero bytes.
void tMonitor::queryReadings(uint64_t handle) {
  withDevice(handle, [](tobjBox& box) {
    const std::array<uint8_t, 64> payload{};
    box.sendcmd(CMD_POC_CURRENT_VOLTAGE, payload);
  });
}

std::optional<std::pair<int, MSG_EOC_CURRENT_VOLTAGE_t>> tMonitor::readingsOf(uint64_t handle) {
  std::optional<std::pair<int, MSG_EOC_CURRENT_VOLTAGE_t>> out;
  withDevice(handle, [&](tobjBox& box) { out.emplace(box.boxporttype(), box.curvol()); });
  return out;
}

std::optional<MSG_EOC_STATUS_t> tMonitor::statusOf(uint64_t handle) {
  std::optional<MSG_EOC_STATUS_t> out;
  withDevice(handle, [&](tobjBox& box) { out = box.statusNew(); });
  return out;
}

// Order under the lock: the rule goes first, so a throwing delete returns its text with the device
// untouched; then the current pointer, the cache, the device and its alarms.
std::optional<QString> tMonitor::removeDevice(uint64_t handle) {
  tobjBoxMen& reg = registry();
  {
    // The rule and the device go together under the registry lock, so no worker meets the device
    // half removed.
    auto lock = reg.lock();
    tobjBox* box = reg.findByHandle(handle);
    if (box == nullptr) return std::nullopt;
    try {
      if (box->powalarms() != nullptr) fsite.deleterule(box->powalarms());
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());  // abandoned: the device stays
    }
    // Cleared before the deletion so the registry never points at a deleted box.
    if (box == reg.curbox()) reg.setcurbox(nullptr);
    fburstCurrent.reset();
    reg.delboxByHandle(handle);
    falarms->feed().deviceRemoved(handle);
  }
  emit deviceRemoved(handle);
  return std::nullopt;
}

// Confirmation comes later through onDeviceAnnounced.
void tMonitor::addDevice(const std::string& address, const std::string& name) {
  registry().addbox(address, name);
}

bool tMonitor::editDevice(uint64_t handle, const std::string& address, const std::string& name) {
  return withDevice(handle, [&](tobjBox& box) {
    // A changed copy: editbox compares it with the device's own address, and a difference polls the
    // device again.
    tbox changed = box.boxRD();
    changed.ip = address;
    changed.fname = name;
    registry().editbox(changed);
  });
}

namespace {
std::string subjectOf(const tobjBox& box) {
  return box.boxRD().fname + " (" + box.boxRD().ip + ")";
}
}  // namespace

// A device without a rule gets a new cache entry tied to its id; `before` keeps the old limits so
// a failed statement can restore them.
std::optional<tRuleOutcome> tMonitor::saveRule(uint64_t handle, const std::array<tpowalarm, 16>& settings) {
  std::optional<tRuleOutcome> out;
  withDevice(handle, [&](tobjBox& box) {
    pboxpowalarms rule = box.powalarms();
    const bool created = rule == nullptr;
    if (created) {
      rule = fsite.insertrule();
      rule->devid = box.boxRD().Id;
    }
    const std::array<tpowalarm, 16> before = rule->fpowalarms;
    // Whole-table assignments, so a rule saved with the same values as others shares their tables.
    rule->fpowalarms = settings;
    rule->fpowalarmsx = deriveLimits(settings);
    try {
      // An existing rule with id 0 has no row yet, so it is inserted rather than updated.
      if (created || rule->id == 0)
        saveNewRule(fapp.db(), *rule, fsite.siteKey());
      else
        saveChangedRule(fapp.db(), *rule);
    } catch (...) {
      // The rule in memory stays what the table holds: a new entry goes again, a changed one is put back.
      if (created) {
        fsite.deleterule(rule);
      } else {
        rule->fpowalarms = before;
        rule->fpowalarmsx = deriveLimits(before);
      }
      // The exception leaves withDevice and the lock is released on the way out; out stays empty.
      throw;
    }
    // The box takes the rule only after it was stored, so a failed save never leaves the box
    // holding an entry that was deleted.
    if (created) box.setpowalarms(rule);
    // Old readings are dropped and a zeroed query asks the device for new ones.
    box.clearCurvol();
    const std::array<uint8_t, MSG_EOC_CURRENT_VOLTAGE_t::size> empty{};
    box.sendcmd(CMD_POC_CURRENT_VOLTAGE, empty);
    out = tRuleOutcome{subjectOf(box), created};
  });
  return out;
}

// An outcome comes back whenever the device exists; done is true only when it had a rule to
// delete.
std::optional<tRuleOutcome> tMonitor::deleteRule(uint64_t handle) {
  std::optional<tRuleOutcome> out;
  withDevice(handle, [&](tobjBox& box) {
    out = tRuleOutcome{subjectOf(box), false};
    if (pboxpowalarms rule = box.powalarms()) {
      // By the entry itself: a rule without a row (id 0) has nothing in LOGrule, and other devices'
      // unsaved entries share that id. A failing statement throws before the device lets go of its rule.
      fsite.deleterule(rule);
      box.setpowalarms(nullptr);
      out->done = true;
    }
  });
  return out;
}

void tMonitor::deviceEdited(uint64_t handle) {
  withDevice(handle, [this](tobjBox& box) { falarms->feed().deviceRenamed(box); });
  devicesMoved();  // a new address may be in a window, or out of one
}

// The alarm feed re-reads the device's power alarms under the lock.
void tMonitor::ruleChanged(uint64_t handle) {
  withDevice(handle, [this](tobjBox& box) { falarms->feed().powerChanged(box); });
}

// Views are gathered under the lock, and the signals go out only after it is released.
void tMonitor::confirmAll(const QString& comment) {
  std::vector<tDeviceView> cleared;
  {
    tobjBoxMen& reg = registry();
    auto lock = reg.lock();
    falarms->confirmAll(comment, [&cleared](tobjBox& box) { cleared.push_back(tDeviceView::of(box)); });
  }
  for (const tDeviceView& v : cleared) emit deviceChanged(v);
  emit burstDone();
}

// Removes just the first matching entry: an address expected twice needs two confirmations.
bool tMonitor::takePendingAdd(const std::string& address) {
  const auto it = std::find(fpendingAdds.begin(), fpendingAdds.end(), address);
  if (it == fpendingAdds.end()) return false;
  fpendingAdds.erase(it);
  return true;
}

// ---------------------------------------------------------------- rows

void tMonitor::addRow(const std::string& object, int64_t faddr, int32_t fport, uint8_t event, uint16_t level,
                      bool logged) {
  // With logged false only the on-screen row is made; the address is narrowed to int for the row.
  if (logged) log(object, faddr, fport, event, level);
  row(object, static_cast<int>(faddr), fport, event, level);
}

void tMonitor::row(const std::string& object, int a, int k, uint8_t event, uint16_t flag, double value) {
  // Stamped when raised, not when flushed.
  frows.push_back({QDateTime::currentDateTime(), QString::fromStdString(object), a, k, event, flag, value});
}

void tMonitor::log(const std::string& object, int64_t faddr, int32_t fport, uint8_t event, uint16_t level) {
  // Each log row carries the site key and waits for flush.
  flogs.push_back({object, faddr, fport, event, level, tDateTime::now(), fsite.siteKey()});
}

// The log rows are cleared whether or not the write worked; a failure is reported only after the
// rows went out, so rowsAdded always comes first.
void tMonitor::flush() {
  std::optional<QString> failure;
  if (!flogs.empty()) {
    try {
      fapp.addlogs(flogs);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());  // the burst's log rows are lost, all of them
    }
    flogs.clear();
  }
  if (!frows.empty()) {
    std::vector<tEventRow> rows;
    // Swapped out before the emit, so rows a slot raises go to the next flush.
    rows.swap(frows);
    emit rowsAdded(rows);
  }
  if (failure) emit logFailed(*failure);
}

// ---------------------------------------------------------------- notifications

void tMonitor::onServerLink(uint64_t online) {
  const uint8_t kind = online != 0 ? entServerOn : entServerOff;
  const std::string server = fserver.toStdString();
  log(server, 1, 1, kind, 0);
  // The row's flag keeps the low 16 bits of the notification's value.
  row(server, 1, 1, kind, static_cast<uint16_t>(online & 0xFFFF));
  // Set before the feed and the signal, so their receivers already see the new link state in
  // linkOnline().
  flinkOnline = online != 0;
  falarms->feed().serverLink(online != 0, fserver);
  emit serverLink(online != 0);
}

// Marks every device active and makes the first one current before the list goes out; polling
// starts only after the signal.
void tMonitor::onDeviceListLoaded() {
  flinkOnline = true;  // the list came over the link
  tobjBoxMen& reg = registry();
  std::vector<tDeviceView> all;
  {
    auto lock = reg.lock();
    all.reserve(static_cast<size_t>(reg.count()));
    for (int i = 0; i < reg.count(); ++i) {
      tobjBox& box = *reg.getobjboxbyid(i);
      box.factive = true;
      all.push_back(tDeviceView::of(box));
    }
    if (!all.empty()) reg.setcurbox(reg.getobjboxbyid(0));  // the pages start with the first device
    fburstCurrent.reset();
  }
  emit deviceListLoaded(all);
  reg.startdev();  // polling of the PoC readings starts once the devices are known
}

void tMonitor::onDeviceAnnounced(uint64_t handle) {
  tobjBoxMen& reg = registry();
  if (!reg.loadRES()) return;
  std::optional<tDeviceView> asked;
  {
    auto lock = reg.lock();
    tobjBox* box = reg.findByHandle(handle);
    if (box == nullptr) return;
    box->factive = true;
    // A device the operator asked for becomes current and is confirmed on its own; any other joins
    // fadded.
    if (takePendingAdd(box->boxRD().ip)) {
      reg.setcurbox(box);
      fburstCurrent.reset();
      asked = tDeviceView::of(*box);
    } else {
      // Announced by a later part of the server's list: it joins the others of its burst.
      fadded.push_back(handle);
    }
  }
  if (!asked) return;
  // Devices announced earlier in the burst go out before this confirmation, keeping their order.
  emitAdded();
  emit deviceConfirmed(*asked);
}

// Handle 0 is ignored. The current device is read under the lock at most once per burst: 10,000
// readings in one burst take the lock once.
void tMonitor::onPocValues(uint64_t handle) {
  if (handle == 0) return;
  if (!fburstCurrent) fburstCurrent = current();
  if (handle == *fburstCurrent) freadings = true;
}

// The new status is accepted before the feed reads it; only firstContact 0 writes the on row and
// clears the fault sound.
void tMonitor::onBoxOn(tobjBox& box, uint64_t firstContact) {
  box.acceptNewStatus();
  if (firstContact == 0) {
    log(box.boxRD().ip, 0, 0, entBoxOn, 0);
    row(box.boxRD().ip, 0, 0, entBoxOn, 0);
  }
  falarms->feed().deviceChanged(box);
  if (firstContact == 0) faultChanged(false);
  emit deviceChanged(tDeviceView::of(box));
}

// Unlike onBoxOn, always writes the off row and raises the fault sound.
void tMonitor::onBoxOff(tobjBox& box) {
  box.acceptNewStatus();
  log(box.boxRD().ip, 0, 0, entBoxOff, 0);
  row(box.boxRD().ip, 0, 0, entBoxOff, 0);
  falarms->feed().deviceChanged(box);
  faultChanged(true);
  emit deviceChanged(tDeviceView::of(box));
}

void tMonitor::onCardPresent(tobjBox& box) {
  emit deviceChanged(tDeviceView::of(box));
}

void tMonitor::onStatusChanged(tobjBox& box) {
  takeOverStatus(box);
  // The alarms are read from the status just taken over; the sound follows them.
  falarms->feed().deviceChanged(box);
  faultChanged(box.nerror() > 0);
  emit deviceChanged(tDeviceView::of(box));
}

// Walks the port type's status entries in layout order; each changed entry updates the fault count
// and writes a row, with healthy 1 when it is now on and 0 when it went off.
void tMonitor::takeOverStatus(tobjBox& box) {
  const int porttype = box.boxporttype();
  const uint8_t kind = statusEventOf(porttype);
  const MSG_EOC_STATUS_t before = box.status();
  const MSG_EOC_STATUS_t after = box.statusNew();
  for (const tStatusEntry& e : entriesOf(layoutOf(porttype))) {
    if (!entryChanged(before, after, e)) continue;
    const uint16_t healthy = entryOn(after, e) ? 1 : 0;
    box.EocDealError(healthy);
    log(box.boxRD().ip, e.group, e.k, kind, healthy);
    row(box.boxRD().ip, e.group, e.k, kind, healthy);
  }
  // Accepting afterwards makes the next comparison start from this status.
  box.acceptNewStatus();
}

void tMonitor::onPowerAlarm(tobjBox& box, uint16_t code, uint64_t port) {
  // The row is in the log already: the evaluation writes it before it posts.
  const auto notice = powerNoticeOf(code);
  // Unknown codes and ports outside 1..16 are dropped; port 16 reads index 15 of the readings.
  if (!notice || port < 1 || port > 16) return;
  const double value = rowValueOf(notice->quantity, box.curvol(), port - 1);
  row(box.boxRD().ip, 0, static_cast<int>(port), notice->event(), 0, value);
  falarms->feed().powerChanged(box);
}

void tMonitor::faultChanged(bool fault) {
  // The fault flag goes straight to the alarm control.
  falarms->setalarm(fault);
}
