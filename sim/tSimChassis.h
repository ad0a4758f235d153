#pragma once
// One simulated chassis: identity, network settings, status block, card
// presence and the PoC readings of its ports. Pure state; the fleet decides
// what the client is told about a change.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "WireRecords.h"

// Version word of a chassis of port type 1..8 (high byte selects the type).
uint16_t simVersionOf(int porttype);
// Model name of a port type, e.g. "EOC16", used to name chassis "EOC16-01".
std::string_view simModelOf(int porttype);
// PoC ports of a port type: 16 (1, 4), 8 (2, 5), 10 (8), 4 (3, 6, 7).
int simPocPortsOf(int porttype);

// Reading counts: one current count is 122.07 uA, one voltage count 5.835 mV.
uint16_t simCurrentCount(double mA);
uint16_t simVoltageCount(double volts);

class tSimChassis {
 public:
  // Builds a healthy chassis: every link up, every PoC port switched on and supplied, the
  // status bits in their healthy sense for the port type (all console lamps lit), nominal
  // readings drawn from `rng` (200-500 mA, 48-54 V).
  tSimChassis(uint16_t id, int porttype, std::string name, Octets4 ip, std::mt19937& rng);

  uint16_t id() const { return fid; }
  int porttype() const { return fporttype; }
  int pocports() const { return simPocPortsOf(fporttype); }
  uint16_t pocMask() const { return static_cast<uint16_t>((1u << pocports()) - 1u); }

  const std::string& name() const { return fname; }
  void setName(std::string name) { fname = std::move(name); }
  const Octets4& ip() const { return fnet.IpAddr; }
  void setIp(const Octets4& ip) { fnet.IpAddr = ip; }

  Box_Info_t info() const;
  const NetCard_InfoQuery_t& netinfo() const { return fnet; }
  // Takes a settings write (address, mask, gateway, DNS, port); version and serial stay.
  void applyNetSet(const NetCard_InfoQuery_t& set);

  const MSG_EOC_STATUS_t& status() const { return fstatus; }
  // The status as a query answer: the traffic counters move on each call.
  MSG_EOC_STATUS_t nextStatus();
  // Switches PoC ports; supply follows the switches except for tripped ports. The upper byte of
  // a video chassis' supply word carries its own states and ignores the switches.
  void setConfig(uint16_t word);
  // Returns false when the link already had that state. A coax link also moves its far-end
  // bit and, on a video chassis, its link bit in the supply word.
  bool setLink(int port, bool up);
  bool setTripped(int pocport, bool tripped);

  const ServiceCard_Present_t& present() const { return fpresent; }

  bool lost() const { return flost; }
  void setLost(bool lost) { flost = lost; }

  // Forces a reading (mA or V) of PoC port 1..16; Normal releases both forced values.
  void forceReading(int pocport, bool current, std::optional<double> value);
  // One second of drift: each port's current swings slowly (2 % of nominal, a period of 2 to 6 hours)
  // with a small random walk on top, within 3 % of nominal; the voltage walks within 0.5 %.
  void drift(std::mt19937& rng);
  long driftSeconds() const { return fdriftSeconds; }
  MSG_EOC_CURRENT_VOLTAGE_t readings() const;
  double nominalCurrent(int pocport) const { return fnomCurrent[pocport - 1]; }

 private:
  void refreshSupply();
  uint16_t videoStates() const;
  Phy_Status_t& linkPort(int port);
  double swingPeriodSeconds(int pocport0) const;

  uint16_t fid;
  int fporttype;
  std::string fname;
  NetCard_InfoQuery_t fnet;
  MSG_EOC_STATUS_t fstatus;
  ServiceCard_Present_t fpresent;
  uint16_t ftripped = 0;  // bit k = PoC port k+1 tripped
  bool flost = false;
  std::array<double, 16> fnomCurrent{}, fnomVoltage{};  // nominal mA and V
  std::array<double, 16> fcurrent{}, fvoltage{};        // drifting actual values
  std::array<double, 16> fwalk{};                       // random-walk part of the current, mA
  long fdriftSeconds = 0;
  std::array<std::optional<double>, 16> fforcedCurrent, fforcedVoltage;
};
