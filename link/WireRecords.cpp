/*
 * Converts the link's fixed-size wire records to and from bytes at fixed offsets, using the ByteIO
 * integer helpers and the FixedText helpers for padded names. Each parse rejects a span shorter
 * than the record's size. encode writes into a caller's span of at least size bytes, and bytes()
 * allocates size bytes and fills them, either through encode or directly.
 */
#include "WireRecords.h"

#include "ByteIO.h"
#include "FixedText.h"

namespace {
template <class T>
std::vector<uint8_t> encoded(const T& r) {
  // Sized from T::size first, because encode writes by offset and never grows the buffer.
  std::vector<uint8_t> out(T::size);
  r.encode(out);
  return out;
}
// The four bytes are copied in wire order, with no byte swap.
Octets4 octets(std::span<const uint8_t> b, size_t off) {
  return {b[off], b[off + 1], b[off + 2], b[off + 3]};
}
void putOctets(std::span<uint8_t> b, size_t off, const Octets4& o) {
  for (size_t i = 0; i < 4; ++i) b[off + i] = o[i];
}
}  // namespace

void Phy_Status_t::encode(std::span<uint8_t> b) const {
  wr8(b, 0, Ang);
  wr8(b, 1, link);
  wr8(b, 2, mode);
  wr8(b, 3, speed);
  wr16(b, 4, TxCounter);
  wr16(b, 6, RxCounter);
}

std::optional<ServiceCard_Present_t> ServiceCard_Present_t::parse(std::span<const uint8_t> b) {
  if (b.size() < size) return std::nullopt;
  return ServiceCard_Present_t{rd16(b, 0), rd16(b, 2), rd16(b, 4), rd16(b, 6)};
}
void ServiceCard_Present_t::encode(std::span<uint8_t> b) const {
  wr16(b, 0, SlotPresent);
  wr16(b, 2, FiberPreset);
  wr16(b, 4, Copper0_Preset);
  wr16(b, 6, Copper1_Preset);
}

std::optional<MSG_EOC_STATUS_t> MSG_EOC_STATUS_t::parse(std::span<const uint8_t> b) {
  // read does the size check, so a short span yields nothing here.
  std::optional<MSG_EOC_STATUS_t> s(std::in_place);
  if (!s->read(b)) return std::nullopt;
  return s;
}
void MSG_EOC_STATUS_t::encode(std::span<uint8_t> b) const {
  const Phy_Status_t* ports[] = {&P1, &P2, &P3, &Coax1, &Coax2, &Coax3, &Coax4};
  // Port i starts at i * 8, so the seven ports end at byte 56, where the one-byte flag and the
  // words at 57 and 59 complete the 61 bytes.
  for (size_t i = 0; i < 7; ++i) ports[i]->encode(b.subspan(i * Phy_Status_t::size));
  wr8(b, 56, FarEnd_EoC_Present);
  wr16(b, 57, PoC_SupplyStatus);
  wr16(b, 59, PoC_ConfigStatus);
}
std::vector<uint8_t> MSG_EOC_STATUS_t::bytes() const {
  return encoded(*this);
}

std::optional<MSG_EOC_CURRENT_VOLTAGE_t> MSG_EOC_CURRENT_VOLTAGE_t::parse(std::span<const uint8_t> b) {
  std::optional<MSG_EOC_CURRENT_VOLTAGE_t> r(std::in_place);
  if (!r->read(b)) return std::nullopt;
  return r;
}
void MSG_EOC_CURRENT_VOLTAGE_t::encode(std::span<uint8_t> b) const {
  // Port k's current goes at 2k and its voltage at 32 + 2k, so k = 15 writes at 30 and 62.
  for (size_t k = 0; k < 16; ++k) {
    wr16(b, 2 * k, Port_Current[k]);
    wr16(b, 32 + 2 * k, Port_Voltage[k]);
  }
}
std::vector<uint8_t> MSG_EOC_CURRENT_VOLTAGE_t::bytes() const {
  return encoded(*this);
}

std::optional<NetCard_InfoQuery_t> NetCard_InfoQuery_t::parse(std::span<const uint8_t> b) {
  if (b.size() < size) return std::nullopt;
  // This cannot fail: size 24 already covers setSize 18, so the dereference below always has a
  // value.
  auto r = parseSet(b);
  r->Version = rd16(b, 18);
  r->SerialNum = rd32(b, 20);
  return r;
}
std::optional<NetCard_InfoQuery_t> NetCard_InfoQuery_t::parseSet(std::span<const uint8_t> b) {
  if (b.size() < setSize) return std::nullopt;
  NetCard_InfoQuery_t r;
  r.IpAddr = octets(b, 0);
  r.SubMask = octets(b, 4);
  r.GatewayAddr = octets(b, 8);
  r.Dns = octets(b, 12);
  r.PortNum = rd16(b, 16);
  return r;
}
void NetCard_InfoQuery_t::encode(std::span<uint8_t> b) const {
  putOctets(b, 0, IpAddr);
  putOctets(b, 4, SubMask);
  putOctets(b, 8, GatewayAddr);
  putOctets(b, 12, Dns);
  wr16(b, 16, PortNum);
  wr16(b, 18, Version);
  wr32(b, 20, SerialNum);
}
std::vector<uint8_t> NetCard_InfoQuery_t::bytes() const {
  return encoded(*this);
}
std::vector<uint8_t> NetCard_InfoQuery_t::setBytes() const {
  // Truncating the full encoding to 18 bytes drops Version and SerialNum.
  auto all = bytes();
  all.resize(setSize);
  return all;
}

std::optional<Box_Info_t> Box_Info_t::parse(std::span<const uint8_t> b) {
  if (b.size() < size) return std::nullopt;
  Box_Info_t r;
  r.Id = rd32(b, 0);
  // The name fills bytes 4..35; bytes 50..55 and 58..61 lie outside every field and are skipped.
  r.fname = readFixedText(b, 4, nameWidth);
  r.ip = octets(b, 36);
  for (size_t i = 0; i < 6; ++i) r.SubMask[i] = b[40 + i];
  r.GatewayAddr = octets(b, 46);
  r.Version = rd16(b, 56);
  return r;
}
void Box_Info_t::encode(std::span<uint8_t> b) const {
  // Zeroing first gives the bytes that no field covers a defined value.
  std::fill(b.begin(), b.begin() + size, uint8_t{0});
  wr32(b, 0, Id);
  writeFixedText(b, 4, nameWidth, fname);
  putOctets(b, 36, ip);
  for (size_t i = 0; i < 6; ++i) b[40 + i] = SubMask[i];
  putOctets(b, 46, GatewayAddr);
  wr16(b, 56, Version);
}
std::vector<uint8_t> Box_Info_t::bytes() const {
  return encoded(*this);
}

std::optional<Box_Ident_t> Box_Ident_t::parse(std::span<const uint8_t> b) {
  if (b.size() < size) return std::nullopt;
  return Box_Ident_t{readFixedText(b, 0, ipWidth), readFixedText(b, ipWidth, nameWidth)};
}
std::vector<uint8_t> Box_Ident_t::bytes() const {
  std::vector<uint8_t> out(size, 0);
  writeFixedText(out, 0, ipWidth, ip);
  writeFixedText(out, ipWidth, nameWidth, fname);
  return out;
}

std::optional<Box_AddAck_t> Box_AddAck_t::parse(std::span<const uint8_t> b) {
  if (b.size() < size) return std::nullopt;
  // The name here is 32 wide, so the id sits at 15 + 32 = 47, in the last two of the 49 bytes.
  return Box_AddAck_t{readTrimmedText(b, 0, ipWidth), readTrimmedText(b, ipWidth, nameWidth), rd16(b, 47)};
}
std::vector<uint8_t> Box_AddAck_t::bytes() const {
  std::vector<uint8_t> out(size, 0);
  writeFixedText(out, 0, ipWidth, ip);
  writeFixedText(out, ipWidth, nameWidth, fname);
  wr16(out, 47, id);
  return out;
}

std::optional<PoC_Set_t> PoC_Set_t::parse(std::span<const uint8_t> b) {
  if (b.size() < size) return std::nullopt;
  return PoC_Set_t{rd16(b, 0), rd16(b, 2)};
}
std::vector<uint8_t> PoC_Set_t::bytes() const {
  // The mask keeps its default 0xFFFF unless a caller sets it.
  std::vector<uint8_t> out(size);
  wr16(out, 0, config);
  wr16(out, 2, mask);
  return out;
}
