#include "tSimChassis.h"

#include <algorithm>
#include <cmath>

#include "tSimEvent.h"

namespace {
struct tTypeRow {
  uint8_t versionHigh;
  std::string_view model;
  int pocports;
};
// Port types 1..8.
constexpr tTypeRow kTypes[] = {{0x0F, "EOC16", 16}, {0x08, "EOC8", 8},  {0x04, "EOC4", 4},
                               {0x1F, "EOU16", 16}, {0x18, "EOU8", 8},  {0x14, "EOU4", 4},
                               {0x20, "VEC4", 4},   {0x1A, "EOU10", 10}};

const tTypeRow& row(int porttype) {
  return kTypes[(porttype >= 1 && porttype <= 8) ? porttype - 1 : 0];
}

constexpr double kCurrentDrift = 0.03;  // readings stay within 3 % of nominal
constexpr double kCurrentSwing = 0.02;  // the slow swing's share of it
constexpr double kCurrentWalk = 0.01;   // the random walk's share
constexpr double kVoltageDrift = 0.005;

uint16_t clampCount(double count) {
  return static_cast<uint16_t>(std::clamp(count, 0.0, 65535.0));
}

Phy_Status_t upPort(uint8_t speed) {
  return Phy_Status_t{1, 1, 1, speed, 0, 0};
}

constexpr int kVideoType = 7;    // VEC4: its own states ride in the upper byte of the supply word
constexpr int kTenPortType = 8;  // EOU10: far-end bits 0..7 are its eight coax links
// Video chassis states in a healthy chassis: bit 8 (current maximum reached) clear, bits 9..11 set.
constexpr uint16_t kVideoHealthy = 0x0E00;
}  // namespace

uint16_t simVersionOf(int porttype) {
  return static_cast<uint16_t>(row(porttype).versionHigh << 8 | 0x01);
}
std::string_view simModelOf(int porttype) {
  return row(porttype).model;
}
int simPocPortsOf(int porttype) {
  return row(porttype).pocports;
}

uint16_t simCurrentCount(double mA) {
  return clampCount(std::round(mA * 1000.0 / 122.07));
}
uint16_t simVoltageCount(double volts) {
  return clampCount(std::round(volts * 1000.0 / 5.835));
}

tSimChassis::tSimChassis(uint16_t id, int porttype, std::string name, Octets4 ip, std::mt19937& rng)
    : fid(id), fporttype(porttype), fname(std::move(name)) {
  fnet.IpAddr = ip;
  fnet.SubMask = {255, 255, 255, 0};
  fnet.GatewayAddr = {ip[0], ip[1], ip[2], 254};
  fnet.Dns = {ip[0], ip[1], ip[2], 254};
  fnet.PortNum = 5000;
  fnet.Version = simVersionOf(porttype);
  fnet.SerialNum = 0x20260000u + id;

  fstatus.P1 = upPort(2);  // fibre uplink, 1000M
  fstatus.P2 = upPort(1);
  fstatus.P3 = upPort(1);
  fstatus.Coax1 = fstatus.Coax2 = fstatus.Coax3 = fstatus.Coax4 = upPort(1);
  // Bits 0..3 follow the four coax links. The ten-port chassis reports its further links 5..8 in
  // bits 4..7; the other types use bits 4..7 for "current maximum reached", clear when healthy.
  fstatus.FarEnd_EoC_Present = porttype == kTenPortType ? 0xFF : 0x0F;
  fstatus.PoC_ConfigStatus = pocMask();
  refreshSupply();

  // Cards in the slots the chassis has, every card port with signal.
  const uint16_t slots = static_cast<uint16_t>(((1u << std::min(pocports(), 15)) - 1u) << 1);
  fpresent = ServiceCard_Present_t{slots, slots, slots, 0};

  std::uniform_real_distribution<double> current(200.0, 500.0), voltage(48.0, 54.0);
  for (int k = 0; k < 16; ++k) {
    fnomCurrent[k] = fcurrent[k] = current(rng);
    fnomVoltage[k] = fvoltage[k] = voltage(rng);
  }
}

Box_Info_t tSimChassis::info() const {
  Box_Info_t b;
  b.Id = fid;
  b.fname = fname;
  b.ip = fnet.IpAddr;
  for (size_t i = 0; i < 4; ++i) b.SubMask[i] = fnet.SubMask[i];
  b.GatewayAddr = fnet.GatewayAddr;
  b.Version = fnet.Version;
  return b;
}

void tSimChassis::applyNetSet(const NetCard_InfoQuery_t& set) {
  fnet.IpAddr = set.IpAddr;
  fnet.SubMask = set.SubMask;
  fnet.GatewayAddr = set.GatewayAddr;
  fnet.Dns = set.Dns;
  fnet.PortNum = set.PortNum;
}

MSG_EOC_STATUS_t tSimChassis::nextStatus() {
  for (int p = 0; p < kSimLinkPorts; ++p) {
    Phy_Status_t& port = linkPort(p);
    if (port.link == 0) continue;
    port.TxCounter = static_cast<uint16_t>(port.TxCounter + 17);
    port.RxCounter = static_cast<uint16_t>(port.RxCounter + 13);
  }
  return fstatus;
}

void tSimChassis::setConfig(uint16_t word) {
  fstatus.PoC_ConfigStatus = word;
  refreshSupply();
}

bool tSimChassis::setLink(int port, bool up) {
  Phy_Status_t& p = linkPort(port);
  const uint8_t want = up ? 1 : 0;
  if (p.link == want) return false;
  p.link = want;
  if (port >= 3) {  // a coax port: the far end is present while its link is up
    const uint8_t bit = static_cast<uint8_t>(1u << (port - 3));
    fstatus.FarEnd_EoC_Present =
        up ? (fstatus.FarEnd_EoC_Present | bit) : (fstatus.FarEnd_EoC_Present & ~bit);
    refreshSupply();  // a video chassis shows its coax links in the supply word
  }
  return true;
}

bool tSimChassis::setTripped(int pocport, bool tripped) {
  const uint16_t bit = static_cast<uint16_t>(1u << (pocport - 1));
  const uint16_t before = ftripped;
  ftripped = tripped ? (ftripped | bit) : (ftripped & ~bit);
  refreshSupply();
  return before != ftripped;
}

void tSimChassis::forceReading(int pocport, bool current, std::optional<double> value) {
  (current ? fforcedCurrent : fforcedVoltage)[pocport - 1] = value;
}

void tSimChassis::drift(std::mt19937& rng) {
  std::normal_distribution<double> step(0.0, 1.0);
  ++fdriftSeconds;
  for (int k = 0; k < pocports(); ++k) {
    const double c = fnomCurrent[k], v = fnomVoltage[k];
    // A slow swing of the load over hours (what a trend chart shows), with the random walk on top;
    // together they stay inside the drift band.
    const double swing =
        c * kCurrentSwing *
        std::sin(2 * M_PI * fdriftSeconds / swingPeriodSeconds(k) + (fid * 13 + k * 5) % 360 * M_PI / 180);
    fwalk[k] = std::clamp(fwalk[k] + step(rng) * c * 0.004, -c * kCurrentWalk, c * kCurrentWalk);
    fcurrent[k] = std::clamp(c + swing + fwalk[k], c * (1 - kCurrentDrift), c * (1 + kCurrentDrift));
    fvoltage[k] =
        std::clamp(fvoltage[k] + step(rng) * v * 0.001, v * (1 - kVoltageDrift), v * (1 + kVoltageDrift));
  }
}

double tSimChassis::swingPeriodSeconds(int k) const {
  return (2 + (fid * 7 + k * 3) % 5) * 3600.0;  // 2 to 6 hours, different per port
}

MSG_EOC_CURRENT_VOLTAGE_t tSimChassis::readings() const {
  MSG_EOC_CURRENT_VOLTAGE_t r;
  for (int k = 0; k < pocports(); ++k) {
    const bool supplied = fstatus.PoC_SupplyStatus & (1u << k);
    const double mA = fforcedCurrent[k].value_or(supplied ? fcurrent[k] : 0.0);
    const double volts = fforcedVoltage[k].value_or(supplied ? fvoltage[k] : 0.0);
    r.Port_Current[k] = simCurrentCount(mA);
    r.Port_Voltage[k] = simVoltageCount(volts);
  }
  return r;
}

void tSimChassis::refreshSupply() {
  const uint16_t supplied = static_cast<uint16_t>(fstatus.PoC_ConfigStatus & ~ftripped & pocMask());
  fstatus.PoC_SupplyStatus = static_cast<uint16_t>(supplied | videoStates());
}

// Bits 8..15 of a video chassis' supply word: the fixed healthy states and, in bits 15 down to 12,
// whether coax links 1 to 4 are up. Other types have nothing there.
uint16_t tSimChassis::videoStates() const {
  if (fporttype != kVideoType) return 0;
  const Phy_Status_t* coax[] = {&fstatus.Coax1, &fstatus.Coax2, &fstatus.Coax3, &fstatus.Coax4};
  uint16_t states = kVideoHealthy;
  for (int k = 0; k < 4; ++k)
    if (coax[k]->link != 0) states = static_cast<uint16_t>(states | (1u << (15 - k)));
  return states;
}

Phy_Status_t& tSimChassis::linkPort(int port) {
  Phy_Status_t* ports[] = {&fstatus.P1,    &fstatus.P2,    &fstatus.P3,   &fstatus.Coax1,
                           &fstatus.Coax2, &fstatus.Coax3, &fstatus.Coax4};
  return *ports[std::clamp(port, 0, kSimLinkPorts - 1)];
}
