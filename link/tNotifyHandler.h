#pragma once
// What a receiver of the workers' notifications does with each kind of them. The
// console's main window and the headless service both receive the same kinds;
// tNotifyDispatch finds the device a notification names and calls the matching
// function here, so the two cannot drift apart in which kinds they take and how
// a device that has gone meanwhile is treated. A kind a receiver has no use for
// is left at its default, which does nothing.
#include <cstdint>

class tobjBox;

class tNotifyHandler {
 public:
  virtual ~tNotifyHandler() = default;

  // Kinds that name no device: called without the registry lock.
  virtual void onServerLink(uint64_t /*online*/) {}
  // The server's device list has been read whole (a command reply for the resource list).
  virtual void onDeviceListLoaded() {}
  // A device the server announced or confirmed after the list, by handle (a command reply without a
  // command). Replies for an open dialog go to the dialog's receiver, never here.
  virtual void onDeviceAnnounced(uint64_t /*handle*/) {}
  virtual void onPocValues(uint64_t /*device*/) {}  // new readings of the device with this handle

  // Kinds that name a device: called with the registry lock held, only while the device exists.
  virtual void onBoxOn(tobjBox& /*box*/, uint64_t /*firstContact*/) {}
  virtual void onBoxOff(tobjBox& /*box*/) {}
  virtual void onCardPresent(tobjBox& /*box*/) {}
  virtual void onStatusChanged(tobjBox& /*box*/) {}
  // `code` is one of NTF_POW_*_ALARM / NTF_POW_*_CLEAR, `port` the PoC port as posted (1..16 when sound).
  virtual void onPowerAlarm(tobjBox& /*box*/, uint16_t /*code*/, uint64_t /*port*/) {}
};
