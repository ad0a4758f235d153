/*
 * Routes each notification the console takes to a handler call. Before acting, it reports the
 * notification to the notifier as taken for the main receiver, so an equal change posted meanwhile
 * is queued again. Link, command-reply and PoC-value codes go straight to the handler. Codes that
 * name a device are resolved by handle under the registry lock, and all other codes are ignored.
 */
#include "tNotifyDispatch.h"

#include "tLinkHost.h"
#include "tNotifier.h"
#include "tNotifyHandler.h"
#include "tobjBoxMen.h"

bool tNotifyDispatch::namesDevice(uint16_t code) {
  switch (code) {
    case NTF_BOX_ON:
    case NTF_BOX_OFF:
    case NTF_CARD_PRESENT:
    case NTF_STATUS_CHANGED:
    case NTF_POW_C_ALARM:
    case NTF_POW_V_ALARM:
    case NTF_POW_P_ALARM:
    case NTF_POW_C_CLEAR:
    case NTF_POW_V_CLEAR:
    case NTF_POW_P_CLEAR:
      return true;
    default:
      return false;
  }
}

void tNotifyDispatch::dispatch(tobjBoxMen* registry, const tNotification& n) const {
  if (registry == nullptr) return;
  // Taken before it is acted on: a change the handler does not see yet is posted again.
  registry->host().notifier().taken(tReceiver::Main, n);
  dispatchTaken(*registry, n);
}

void tNotifyDispatch::dispatch(tobjBoxMen* registry, std::span<const tNotification> burst) const {
  if (registry == nullptr || burst.empty()) return;
  // The whole burst is reported under one notifier lock before the first notification is handled.
  registry->host().notifier().taken(tReceiver::Main, burst);
  for (const tNotification& n : burst) dispatchTaken(*registry, n);
}

void tNotifyDispatch::dispatchTaken(tobjBoxMen& registry, const tNotification& n) const {
  switch (n.code) {
    case NTF_SERVER_LINK:
      fhandler.onServerLink(n.wParam);
      return;
    case NTF_CMD_REPLY:
      if (n.wParam == kReplyDeviceList)
        fhandler.onDeviceListLoaded();
      else if (n.wParam == kReplyDevice)
        fhandler.onDeviceAnnounced(n.lParam);
      // Reply kinds other than the two named above are dropped.
      return;
    case NTF_POC_VALUES:
      fhandler.onPocValues(n.wParam);  // by handle: the receiver tells whether it is the one shown
      return;
    default:
      break;
  }
  if (!namesDevice(n.code)) return;
  // The lock is held through the handler call, so the device cannot be removed while the handler
  // runs.
  auto lock = registry.lock();
  tobjBox* box = registry.findByHandle(n.wParam);
  if (box == nullptr) return;  // deleted after the notification was posted
  dispatchDevice(*box, n);
}

void tNotifyDispatch::dispatchDevice(tobjBox& box, const tNotification& n) const {
  switch (n.code) {
    case NTF_BOX_ON:
      fhandler.onBoxOn(box, n.lParam);
      break;
    case NTF_BOX_OFF:
      fhandler.onBoxOff(box);
      break;
    case NTF_CARD_PRESENT:
      fhandler.onCardPresent(box);
      break;
    case NTF_STATUS_CHANGED:
      fhandler.onStatusChanged(box);
      break;
    default:
      fhandler.onPowerAlarm(box, n.code, n.lParam);  // the six power kinds, the rest of namesDevice
      break;
  }
}
