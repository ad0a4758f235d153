#pragma once
// Notifications: numbered messages that the workers post to the user-interface
// thread. A parameter that names a device carries the device's handle
// (tobjBox::handle()), never a pointer, so the receiver can tell when the
// device was removed meanwhile (tobjBoxMen::findByHandle returns none).
#include <cstdint>

enum : uint16_t {
  NTF_BOX_ON = 0x2408,          // w: device, l: 1 first contact / 0 back on line
  NTF_BOX_OFF = 0x2409,         // w: device, l: 0
  NTF_CMD_REPLY = 0x2413,       // w: 3/4/12 (open dialog) or 14/0 (main window); l: 0 or device
  NTF_CARD_PRESENT = 0x2420,    // w: device (the current one), l: 0
  NTF_STATUS_CHANGED = 0x2421,  // w: device, l: 0
  NTF_POC_VALUES = 0x2422,      // w: device, l: 0
  NTF_SERVER_LINK = 0x2424,     // w: 1 on line / 0 off line, l: 0
  NTF_POW_C_ALARM = 0x2425,     // w: device, l: PoC port 1..16
  NTF_POW_V_ALARM = 0x2426,
  NTF_POW_P_ALARM = 0x2427,
  NTF_POW_C_CLEAR = 0x2428,
  NTF_POW_V_CLEAR = 0x2429,
  NTF_POW_P_CLEAR = 0x2430,  // 0x2430, not 0x242A
};

// What an NTF_CMD_REPLY to the main receiver says (its wParam): the device list was read whole (the
// list command's code), or one device was announced (lParam: its handle).
enum : uint64_t {
  kReplyDevice = 0,
  kReplyDeviceList = 14,
};

// The two receivers: the main window, and the one open dialog awaiting command replies.
enum class tReceiver : uint8_t { Main = 0, Dialog = 1 };

struct tNotification {
  uint16_t code = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
  bool operator==(const tNotification&) const = default;
};
