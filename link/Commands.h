#pragma once
#include <cstdint>

// Command codes of the frames exchanged with the management server.
enum : uint16_t {
  CMD_HELLO = 2,
  CMD_NET_SET = 3,
  CMD_NET_QUERY = 4,
  CMD_CARD_PRESENT = 5,
  CMD_EOC_STATUS = 11,
  CMD_POC_SET = 12,
  CMD_POC_CURRENT_VOLTAGE = 13,
  CMD_RES_LIST = 14,
  CMD_DEV_ADD = 15,
  CMD_DEV_DEL = 16,
  CMD_DEV_EDIT = 17,
  CMD_DEV_LOST = 18,
  CMD_DEV_INFO = 19,
};
