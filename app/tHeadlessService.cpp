/*
 * Runs the console's event logging without a window. start registers a sink for worker
 * notifications, and event hands each one to a dispatcher that calls the on-handlers below. Each
 * handler accepts the box's new status where needed and writes rows through log, which reports
 * database failures on stderr instead of stopping.
 */
#include "tHeadlessService.h"

#include <iostream>

#include "ChassisLayout.h"
#include "EventKinds.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tQtNotifySink.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

tHeadlessService::tHeadlessService(tApp& app) : fapp(app), fsink(std::make_shared<tQtNotifySink>(this)) {
  fapp.setServiceUser(kUser);
}

tHeadlessService::~tHeadlessService() {
  // Clears the Main receiver so notifications stop reaching the sink that refers to this object.
  fapp.notifier().setReceiver(tReceiver::Main, nullptr);
}

void tHeadlessService::start() {
  fserver = fapp.sysrun().fserverip;
  // Registered before the workers start, so no notification from them is missed.
  fapp.notifier().setReceiver(tReceiver::Main, fsink);
  log(fapp.userName(), 0, 0, entLogin, 0);
  fapp.createRegistry();
  fapp.start();
}

bool tHeadlessService::event(QEvent* event) {
  if (event->type() == tNotifyEvent::kType) {
    fdispatch.dispatch(fapp.registry(), static_cast<tNotifyEvent*>(event)->notification());
    return true;
  }
  return QObject::event(event);
}

void tHeadlessService::onServerLink(uint64_t online) {
  log(fserver, 1, 1, online != 0 ? entServerOn : entServerOff, 0);
}

void tHeadlessService::onCmdReply(uint64_t w, uint64_t /*l*/) {
  // The device list arrived: with no tree to fill, polling of the PoC readings starts at once.
  if (w == 14) fapp.registry()->startdev();
}

void tHeadlessService::onBoxOn(tobjBox& box, uint64_t firstContact) {
  box.acceptNewStatus();
  // Only a first contact of 0 writes a row; the status is accepted either way.
  if (firstContact == 0) log(box.boxRD().ip, 0, 0, entBoxOn, 0);
}

void tHeadlessService::onBoxOff(tobjBox& box) {
  box.acceptNewStatus();
  log(box.boxRD().ip, 0, 0, entBoxOff, 0);
}

void tHeadlessService::onStatusChanged(tobjBox& box) {
  const int porttype = box.boxporttype();
  const uint8_t kind = statusEventOf(porttype);
  for (const tStatusEntry& e : entriesOf(layoutOf(porttype))) {
    if (!entryChanged(box.status(), box.statusNew(), e)) continue;
    // Level 1 marks an entry that became healthy and 0 one that failed, for both EocDealError and
    // the row.
    const bool healthy = entryOn(box.statusNew(), e);
    box.EocDealError(healthy ? 1 : 0);
    log(box.boxRD().ip, e.group, e.k, kind, healthy ? 1 : 0);
  }
  box.acceptNewStatus();
}

void tHeadlessService::log(const std::string& object, int64_t faddr, int32_t fport, uint8_t kind,
                           uint16_t level) {
  try {
    fapp.addlog(object, faddr, fport, kind, level);
  } catch (const tDbError& e) {
    // Nobody is there to read a message box; the service keeps recording what it can.
    std::cerr << "tarvelion: event not logged (" << object << ", kind " << int{kind} << "): " << e.what()
              << '\n';
  }
}
