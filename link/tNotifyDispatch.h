#pragma once
// Maps a notification to its handler function: kinds that name no device go
// straight to the handler; for the others the device is looked up by its handle
// under the registry lock, and a device removed after the notification was
// posted is passed over. Used on the thread that receives the main window's
// notifications; it reports each one to the notifier as taken, so equal ones
// posted meanwhile are merged rather than queued.
#include <span>

#include "Notification.h"

class tNotifyHandler;
class tobjBox;
class tobjBoxMen;

class tNotifyDispatch {
 public:
  explicit tNotifyDispatch(tNotifyHandler& handler) : fhandler(handler) {}

  // Nothing happens without a registry (none created yet, or already gone) or for an unknown kind.
  void dispatch(tobjBoxMen* registry, const tNotification& n) const;
  // A consumer's burst, in order: all of it is reported taken at once, before the first is acted on.
  void dispatch(tobjBoxMen* registry, std::span<const tNotification> burst) const;

  // True for the kinds whose wParam names a device.
  static bool namesDevice(uint16_t code);

 private:
  void dispatchTaken(tobjBoxMen& registry, const tNotification& n) const;
  void dispatchDevice(tobjBox& box, const tNotification& n) const;

  tNotifyHandler& fhandler;
};
