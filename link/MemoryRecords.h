#pragma once
// Records that live only in memory tables.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DateTime.h"
#include "tPortTable.h"

// One configured device in the registry's list. Addresses are dotted text.
struct tbox {
  int32_t Id = 0;
  std::string fname;
  std::string ip;
  std::string SubMask;
  std::string GatewayAddr;
  std::string Dns;
  uint16_t PortNum = 0;
  uint16_t Version = 0;
  uint32_t SerialNum = 0;
  bool operator==(const tbox&) const = default;
};
using tboxs = std::vector<tbox>;

// Run-time settings (sources: SysTb row and sys.ini).
struct tsysrun {
  int32_t portnum = 0;
  int32_t portsys = 0;
  int32_t logclear = 0;
  int32_t offtime = 0;
  int32_t querytime = 0;
  bool balarmsound = true;
  int32_t offtimex = 0;
  std::string fserverip = "127.0.0.1";
  int32_t alarm_power_Current = 20;
  int32_t alarm_power_Voltage = 10;
  int32_t alarm_power_Power = 20;
};

// The operator's settings for one PoC port: tolerances in percent, nominal values in mA, V, W.
struct tpowalarm {
  double alarm_power_Current = 0;
  double alarm_power_Voltage = 0;
  double alarm_power_Power = 0;
  double alarm_power_Current_v = 0;
  double alarm_power_Voltage_v = 0;
  double alarm_power_Power_v = 0;
};
using tpowalarms = tPortTable<tpowalarm>;

// Band limits of one port in reading counts: the *_v fields are upper limits, *_vx lower limits.
struct tpowalarmx {
  double alarm_power_Current_v = 0;
  double alarm_power_Voltage_v = 0;
  double alarm_power_Power_v = 0;
  double alarm_power_Current_vx = 0;
  double alarm_power_Voltage_vx = 0;
  double alarm_power_Power_vx = 0;
};
using tpowalarmsx = tPortTable<tpowalarmx>;

// The power-alarm rule of one device with its per-port alarm state. The settings and limits hold
// only the ports up to the last one set (see tPortTable); the others read as zero, which is what a
// port without a rule holds.
struct tboxpowalarm {
  int32_t devid = 0;
  int32_t id = 0;  // LOGrule row id, 0 until written
  std::array<uint8_t, 16> alarmstatus_C{};
  std::array<uint8_t, 16> alarmstatus_V{};
  std::array<uint8_t, 16> alarmstatus_P{};
  tpowalarms fpowalarms{};
  tpowalarmsx fpowalarmsx{};
};
using pboxpowalarms = tboxpowalarm*;

// One event-log row. faddr is 64-bit so that large readings are never cut.
struct tsyslog {
  int32_t fId = 0;
  std::string fip;  // at most 15 bytes
  int64_t faddr = 0;
  int32_t fport = 0;
  uint16_t fevent = 0;
  uint16_t flevel = 0;
  tDateTime ftime;
};
using tsyslogs = std::vector<tsyslog>;

// One user account. `password` holds an argon2id hash string, never clear text.
struct tuser {
  int32_t id = 0;
  int32_t usergroup = 0;
  std::string username;  // at most 50 bytes
  std::string password;  // at most 50 bytes... for a hash string: the full string
};
using tusers = std::vector<tuser>;
