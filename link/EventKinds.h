#pragma once
#include <cstdint>

// Kinds of event stored in the event log (SysLOG.fevent); the numbers are stored and must not change.
enum tenvettype : uint8_t {
  entLogin = 0,
  entBoxOff = 1,
  entBoxOn = 2,
  entCardOff = 3,
  entCardON = 4,
  entPortOff = 5,
  entPortOn = 6,
  entPort2Off = 7,
  entPort2On = 8,
  entFiberOff = 9,
  entFiberOn = 10,
  entFiberOfft = 11,
  entFiberOnt = 12,
  entPortOfft = 13,
  entPortOnt = 14,
  entPort2Offt = 15,
  entPort2Ont = 16,
  entEoc = 17,
  entEou = 18,
  entServerOff = 19,
  entServerOn = 20,
  entvec = 21,
  entpow_c = 22,
  entpow_v = 23,
  entpow_p = 24,
  entpow_c_r = 25,
  entpow_v_r = 26,
  entpow_p_r = 27,
};
