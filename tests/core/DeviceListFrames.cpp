/*
 * Builds the device-list payload that tests send: a 16-bit count of entries, then each chassis's
 * serialized record, whose Version field carries its port type.
 */
#include "DeviceListFrames.h"

#include <string>

#include "ByteIO.h"
#include "WireRecords.h"

// Shifts the table entry into the high byte and leaves the low byte zero, so porttype 1 gives
// 0x0F00; porttype must index one of the table's nine entries.
uint16_t versionOf(int porttype) {
  static const uint16_t high[] = {0, 0x0F, 0x08, 0x04, 0x1F, 0x18, 0x14, 0x20, 0x1A};
  return static_cast<uint16_t>(high[porttype] << 8);
}

std::vector<uint8_t> deviceListPayload(const std::vector<int>& porttypes) {
  // The first two bytes are set aside for the count, which wr16 writes at offset 0.
  std::vector<uint8_t> p(2);
  wr16(p, 0, static_cast<uint16_t>(porttypes.size()));
  for (size_t i = 0; i < porttypes.size(); ++i) {
    Box_Info_t b;
    b.Id = static_cast<uint32_t>(i + 1);
    b.fname = "dev" + std::to_string(i + 1);
    b.ip = {192, 168, 1, static_cast<uint8_t>(i + 1)};
    b.SubMask = {255, 255, 255, 0, 0, 0};
    b.GatewayAddr = {192, 168, 1, 254};
    b.Version = versionOf(porttypes[i]);
    const auto r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return p;
}
