#pragma once
// Records that travel inside frames between the console and the management
// server. Each record knows its exact wire size; `parse` returns nothing when
// the bytes are too short, `encode` writes exactly `size` bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ByteIO.h"

using Octets4 = std::array<uint8_t, 4>;

// One physical port.
struct Phy_Status_t {
  static constexpr size_t size = 8;
  uint8_t Ang = 0;    // 1 = auto-negotiation
  uint8_t link = 0;   // non-zero = link up
  uint8_t mode = 0;   // 0 half, 1 full duplex
  uint8_t speed = 0;  // 0 10M, 1 100M, 2 1000M
  uint16_t TxCounter = 0;
  uint16_t RxCounter = 0;

  static Phy_Status_t decode(std::span<const uint8_t> b);  // needs size bytes
  void encode(std::span<uint8_t> b) const;
  bool operator==(const Phy_Status_t&) const = default;
};

// Card and signal presence; bit s+1 of each word belongs to slot index s.
struct ServiceCard_Present_t {
  static constexpr size_t size = 8;
  uint16_t SlotPresent = 0;
  uint16_t FiberPreset = 0;
  uint16_t Copper0_Preset = 0;
  uint16_t Copper1_Preset = 0;

  static std::optional<ServiceCard_Present_t> parse(std::span<const uint8_t> b);
  void encode(std::span<uint8_t> b) const;
  bool operator==(const ServiceCard_Present_t&) const = default;
};

// Status block of a chassis.
struct MSG_EOC_STATUS_t {
  static constexpr size_t size = 61;
  Phy_Status_t P1, P2, P3;
  Phy_Status_t Coax1, Coax2, Coax3, Coax4;
  uint8_t FarEnd_EoC_Present = 0;
  uint16_t PoC_SupplyStatus = 0;
  uint16_t PoC_ConfigStatus = 0;  // bit k set = PoC port k+1 switched on

  static std::optional<MSG_EOC_STATUS_t> parse(std::span<const uint8_t> b);
  // Reads the record over this one; false (and nothing changed) when the bytes are too short.
  bool read(std::span<const uint8_t> b);
  void encode(std::span<uint8_t> b) const;
  std::vector<uint8_t> bytes() const;
  bool operator==(const MSG_EOC_STATUS_t&) const = default;
};

// PoC readings: element k belongs to PoC port k+1.
struct MSG_EOC_CURRENT_VOLTAGE_t {
  static constexpr size_t size = 64;
  std::array<uint16_t, 16> Port_Current{};  // 1 count = 122.07 uA
  std::array<uint16_t, 16> Port_Voltage{};  // 1 count = 5.835 mV

  static std::optional<MSG_EOC_CURRENT_VOLTAGE_t> parse(std::span<const uint8_t> b);
  // Reads the record over this one; false (and nothing changed) when the bytes are too short.
  bool read(std::span<const uint8_t> b);
  void encode(std::span<uint8_t> b) const;
  std::vector<uint8_t> bytes() const;
  bool operator==(const MSG_EOC_CURRENT_VOLTAGE_t&) const = default;
};

// Network settings of a chassis. A settings write carries the first 18 bytes.
struct NetCard_InfoQuery_t {
  static constexpr size_t size = 24;
  static constexpr size_t setSize = 18;
  Octets4 IpAddr{};
  Octets4 SubMask{};
  Octets4 GatewayAddr{};
  Octets4 Dns{};
  uint16_t PortNum = 0;
  uint16_t Version = 0;
  uint32_t SerialNum = 0;

  static std::optional<NetCard_InfoQuery_t> parse(std::span<const uint8_t> b);
  // Parses the 18-byte settings write (Version and SerialNum stay 0).
  static std::optional<NetCard_InfoQuery_t> parseSet(std::span<const uint8_t> b);
  void encode(std::span<uint8_t> b) const;
  std::vector<uint8_t> bytes() const;     // 24 bytes
  std::vector<uint8_t> setBytes() const;  // first 18 bytes
  bool operator==(const NetCard_InfoQuery_t&) const = default;
};

// Identity of one chassis as the server reports it.
struct Box_Info_t {
  static constexpr size_t size = 62;
  static constexpr size_t nameWidth = 32;
  uint32_t Id = 0;
  std::string fname;  // up to 32 bytes
  Octets4 ip{};
  std::array<uint8_t, 6> SubMask{};  // bytes 0..3 are the mask; 4..5 are never read
  Octets4 GatewayAddr{};
  uint16_t Version = 0;  // high byte selects the port type

  static std::optional<Box_Info_t> parse(std::span<const uint8_t> b);
  void encode(std::span<uint8_t> b) const;  // unread bytes are written as 0
  std::vector<uint8_t> bytes() const;
  Octets4 mask() const { return {SubMask[0], SubMask[1], SubMask[2], SubMask[3]}; }
};

// A device as the console names it to the server (CMD_DEV_ADD, CMD_DEV_EDIT).
struct Box_Ident_t {
  static constexpr size_t size = 51;
  static constexpr size_t ipWidth = 15;
  static constexpr size_t nameWidth = 36;
  std::string ip;     // dotted text, cut to 15 bytes
  std::string fname;  // cut to 36 bytes at a character boundary

  static std::optional<Box_Ident_t> parse(std::span<const uint8_t> b);
  std::vector<uint8_t> bytes() const;
};

// The server's answer to CMD_DEV_ADD; both texts are read trimmed.
struct Box_AddAck_t {
  static constexpr size_t size = 49;
  static constexpr size_t ipWidth = 15;
  static constexpr size_t nameWidth = 32;
  std::string ip;
  std::string fname;
  uint16_t id = 0;

  static std::optional<Box_AddAck_t> parse(std::span<const uint8_t> b);
  std::vector<uint8_t> bytes() const;
};

// PoC switch order: the new PoC_ConfigStatus word, then 0xFFFF.
struct PoC_Set_t {
  static constexpr size_t size = 4;
  uint16_t config = 0;
  uint16_t mask = 0xFFFF;

  static std::optional<PoC_Set_t> parse(std::span<const uint8_t> b);
  std::vector<uint8_t> bytes() const;
};

// The readers that run for every status reply and every reading block, defined here so that the
// receive path has them inline.
inline Phy_Status_t Phy_Status_t::decode(std::span<const uint8_t> b) {
  return {rd8(b, 0), rd8(b, 1), rd8(b, 2), rd8(b, 3), rd16(b, 4), rd16(b, 6)};
}
inline bool MSG_EOC_STATUS_t::read(std::span<const uint8_t> b) {
  if (b.size() < size) return false;
  // Straight-line decoding into place: this runs for every status reply on the receive path.
  P1 = Phy_Status_t::decode(b.subspan(0, Phy_Status_t::size));
  P2 = Phy_Status_t::decode(b.subspan(8, Phy_Status_t::size));
  P3 = Phy_Status_t::decode(b.subspan(16, Phy_Status_t::size));
  Coax1 = Phy_Status_t::decode(b.subspan(24, Phy_Status_t::size));
  Coax2 = Phy_Status_t::decode(b.subspan(32, Phy_Status_t::size));
  Coax3 = Phy_Status_t::decode(b.subspan(40, Phy_Status_t::size));
  Coax4 = Phy_Status_t::decode(b.subspan(48, Phy_Status_t::size));
  FarEnd_EoC_Present = rd8(b, 56);
  PoC_SupplyStatus = rd16(b, 57);
  PoC_ConfigStatus = rd16(b, 59);
  return true;
}
inline bool MSG_EOC_CURRENT_VOLTAGE_t::read(std::span<const uint8_t> b) {
  if (b.size() < size) return false;
  rd16n(b, 0, Port_Current);
  rd16n(b, 32, Port_Voltage);
  return true;
}
