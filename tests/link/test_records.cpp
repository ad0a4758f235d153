// Wire records: exact sizes and offsets, texts cut at a character boundary, address conversions.
#include <gtest/gtest.h>

#include <numeric>

#include "AddressText.h"
#include "FixedText.h"
#include "WireRecords.h"

namespace {
// Returns bytes first, first+1, and so on, wrapping past 255, so a parsed field's value shows the
// offsets it was read from.
std::vector<uint8_t> counting(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}
}  // namespace

// Each parser accepts exactly its size, and rejects one byte fewer and an empty span.
TEST(WireRecords, ShortInputIsRejectedByEveryParser) {
  struct Case {
    const char* name;
    size_t size;
    std::function<bool(std::span<const uint8_t>)> parses;
  };
  const Case cases[] = {
      {"ServiceCard_Present_t", 8, [](auto b) { return ServiceCard_Present_t::parse(b).has_value(); }},
      {"MSG_EOC_STATUS_t", 61, [](auto b) { return MSG_EOC_STATUS_t::parse(b).has_value(); }},
      {"MSG_EOC_CURRENT_VOLTAGE_t", 64,
       [](auto b) { return MSG_EOC_CURRENT_VOLTAGE_t::parse(b).has_value(); }},
      {"NetCard_InfoQuery_t", 24, [](auto b) { return NetCard_InfoQuery_t::parse(b).has_value(); }},
      {"NetCard_InfoQuery_t set", 18, [](auto b) { return NetCard_InfoQuery_t::parseSet(b).has_value(); }},
      {"Box_Info_t", 62, [](auto b) { return Box_Info_t::parse(b).has_value(); }},
      {"Box_Ident_t", 51, [](auto b) { return Box_Ident_t::parse(b).has_value(); }},
      {"Box_AddAck_t", 49, [](auto b) { return Box_AddAck_t::parse(b).has_value(); }},
      {"PoC_Set_t", 4, [](auto b) { return PoC_Set_t::parse(b).has_value(); }},
  };
  for (const auto& c : cases) {
    // Nonzero filler, so a parser cannot succeed only because the input looks zeroed.
    std::vector<uint8_t> bytes(c.size, 0x41);
    EXPECT_TRUE(c.parses(bytes)) << c.name;
    EXPECT_FALSE(c.parses(std::span(bytes).first(c.size - 1))) << c.name;
    EXPECT_FALSE(c.parses({})) << c.name;
  }
}

TEST(WireRecords, StatusBlockOffsetsAndRoundTrip) {
  // Counting from 1, the byte at offset o holds o+1. P1.TxCounter 0x0605 therefore comes from
  // offsets 4 and 5, low byte first.
  auto bytes = counting(MSG_EOC_STATUS_t::size);
  auto s = MSG_EOC_STATUS_t::parse(bytes);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->P1.Ang, 1);
  EXPECT_EQ(s->P1.link, 2);
  EXPECT_EQ(s->P1.TxCounter, 0x0605);
  EXPECT_EQ(s->P2.link, 10);
  EXPECT_EQ(s->P3.link, 18);
  EXPECT_EQ(s->Coax2.link, 34);
  EXPECT_EQ(s->Coax4.RxCounter, 0x3837);
  EXPECT_EQ(s->FarEnd_EoC_Present, 57);
  EXPECT_EQ(s->PoC_SupplyStatus, 0x3B3A);
  EXPECT_EQ(s->PoC_ConfigStatus, 0x3D3C);
  // Writing the parsed record back gives the same bytes.
  EXPECT_EQ(s->bytes(), bytes);
}

TEST(WireRecords, ReadingsAreCurrentsThenVoltages) {
  // Counting from 0 makes each byte equal its offset. Currents fill offsets 0 to 31 and voltages
  // 32 to 63, so Port_Voltage[0] is offsets 32 and 33, read little-endian as 0x2120.
  auto bytes = counting(MSG_EOC_CURRENT_VOLTAGE_t::size, 0);
  auto r = MSG_EOC_CURRENT_VOLTAGE_t::parse(bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Port_Current[0], 0x0100);
  EXPECT_EQ(r->Port_Current[15], 0x1F1E);
  EXPECT_EQ(r->Port_Voltage[0], 0x2120);
  EXPECT_EQ(r->Port_Voltage[15], 0x3F3E);
  EXPECT_EQ(r->bytes(), bytes);
}

TEST(WireRecords, PresenceSlotBits) {
  // Slot index 0 is bit 1 (value 2), slot index 14 is bit 15 (0x8000).
  std::vector<uint8_t> bytes = {0x02, 0x80, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00};
  auto p = ServiceCard_Present_t::parse(bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->SlotPresent, 0x8002);
  EXPECT_EQ(p->FiberPreset, 0x8000);
  EXPECT_EQ(p->Copper0_Preset, 0x0002);
  EXPECT_EQ(p->Copper1_Preset, 0);
}

TEST(WireRecords, NetworkSettingsAndTheirShortWriteForm) {
  auto bytes = counting(NetCard_InfoQuery_t::size);
  auto q = NetCard_InfoQuery_t::parse(bytes);
  ASSERT_TRUE(q);
  // Four-byte address fields start at offset 0, and Dns sits at offsets 12 to 15.
  EXPECT_EQ(q->IpAddr, (Octets4{1, 2, 3, 4}));
  EXPECT_EQ(q->Dns, (Octets4{13, 14, 15, 16}));
  EXPECT_EQ(q->PortNum, 0x1211);
  EXPECT_EQ(q->Version, 0x1413);
  EXPECT_EQ(q->SerialNum, 0x18171615u);
  EXPECT_EQ(q->bytes(), bytes);
  // The write form is the first 18 bytes, ending after PortNum, so Version and SerialNum are never
  // sent.
  EXPECT_EQ(q->setBytes(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18));
}

TEST(WireRecords, BoxInfoFullWidthNameAndUnreadMaskBytes) {
  // Layout: Id at 0, name at 4 to 35, ip at 36, mask at 40, unread bytes at 44 and 45, gateway at
  // 46, Version at 56.
  std::vector<uint8_t> bytes(Box_Info_t::size, 0);
  bytes[0] = 0x34;
  bytes[1] = 0x12;
  std::fill(bytes.begin() + 4, bytes.begin() + 36, 'N');  // 32 bytes, no NUL
  bytes[36] = 192, bytes[37] = 168, bytes[38] = 1, bytes[39] = 200;
  bytes[40] = 255, bytes[41] = 255, bytes[42] = 255, bytes[43] = 0;
  bytes[44] = 0xAA, bytes[45] = 0xBB;  // never part of the mask
  bytes[46] = 192, bytes[47] = 168, bytes[48] = 1, bytes[49] = 1;
  bytes[56] = 0x05, bytes[57] = 0x1A;
  auto b = Box_Info_t::parse(bytes);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Id, 0x1234u);
  // A name filling all 32 bytes with no terminator still comes back whole.
  EXPECT_EQ(b->fname, std::string(32, 'N'));
  EXPECT_EQ(addrToText(b->ip), "192.168.1.200");
  EXPECT_EQ(addrToText(b->mask()), "255.255.255.0");
  EXPECT_EQ(addrToText(b->GatewayAddr), "192.168.1.1");
  EXPECT_EQ(b->Version, 0x1A05);
}

TEST(WireRecords, BoxIdentCutsTextsAtACharacterBoundary) {
  // 35 ASCII bytes and a two-byte character: the character does not fit the 36 bytes and goes whole.
  Box_Ident_t ident{"192.168.100.200.7", std::string(35, 'a') + "\xC3\xA9"};
  auto bytes = ident.bytes();
  // 15 bytes of address plus 36 of name.
  ASSERT_EQ(bytes.size(), 51u);
  EXPECT_EQ(readFixedText(bytes, 0, 15), "192.168.100.200");
  EXPECT_EQ(readFixedText(bytes, 15, 36), std::string(35, 'a'));
  // The dropped character leaves the last name byte as zero padding.
  EXPECT_EQ(bytes[50], 0);
  // 34 + 2 = 36 bytes, which fit exactly.
  Box_Ident_t exact{"10.0.0.1", std::string(34, 'b') + "\xC3\xA9"};  // 36 bytes: kept whole
  EXPECT_EQ(Box_Ident_t::parse(exact.bytes())->fname, exact.fname);
}

TEST(WireRecords, AddAckTextsAreTrimmed) {
  std::vector<uint8_t> bytes(Box_AddAck_t::size, 0);
  std::string ip = " 10.0.0.5\t";
  std::string name = "\x01 Rack 7  ";
  std::copy(ip.begin(), ip.end(), bytes.begin());
  std::copy(name.begin(), name.end(), bytes.begin() + 15);
  // The id is little-endian: 0x39 low, 0x30 high.
  bytes[47] = 0x39;
  bytes[48] = 0x30;
  auto ack = Box_AddAck_t::parse(bytes);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->ip, "10.0.0.5");
  EXPECT_EQ(ack->fname, "Rack 7");
  EXPECT_EQ(ack->id, 0x3039);
}

TEST(WireRecords, PocSetOrder) {
  // The value is little-endian, followed by two 0xFF bytes.
  EXPECT_EQ((PoC_Set_t{0x1234}.bytes()), (std::vector<uint8_t>{0x34, 0x12, 0xFF, 0xFF}));
}

TEST(FixedText, CutNeverSplitsACharacter) {
  // Five bytes: limits 2 and 3 fall inside the three-byte character, so the cut backs up to "a".
  const std::string text =
      "a\xE4\xB8\xAD"
      "b";  // a, a three-byte character, b
  EXPECT_EQ(cutToBytes(text, 1), "a");
  EXPECT_EQ(cutToBytes(text, 2), "a");
  EXPECT_EQ(cutToBytes(text, 3), "a");
  EXPECT_EQ(cutToBytes(text, 4), "a\xE4\xB8\xAD");
  // A limit past the length returns the text unchanged.
  EXPECT_EQ(cutToBytes(text, 9), text);
}

TEST(AddressText, OctetsAndTextRoundTrip) {
  EXPECT_EQ(addrToText({192, 168, 1, 200}), "192.168.1.200");
  EXPECT_EQ(addrToText({0, 0, 0, 0}), "0.0.0.0");
  std::array<int, 4> out{};
  textToAddr("192.168.1.200", out);
  EXPECT_EQ(out, (std::array<int, 4>{192, 168, 1, 200}));
}

TEST(AddressText, TextToNumbersEdgeCases) {
  struct Case {
    const char* text;
    std::array<int, 4> expected;
  };
  const Case cases[] = {
      {"", {7, 7, 7, 7}},       // untouched
      {"1.2.3", {1, 2, 7, 3}},  // third dot missing: third number untouched, rest to the fourth
      {"5", {7, 7, 7, 5}},      // no dot at all
      {"010.1.1.1", {10, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    std::array<int, 4> out{7, 7, 7, 7};
    textToAddr(c.text, out);
    EXPECT_EQ(out, c.expected) << c.text;
  }
  // Letters, too many parts, an empty part or a trailing dot make textToAddr throw.
  for (const char* bad : {"a.b.c.d", "1.2.3.4.5", "1..2.3", "1.2.3."}) {
    std::array<int, 4> out{};
    EXPECT_THROW(textToAddr(bad, out), tAddressError) << bad;
  }
}

TEST(AddressText, DottedIPv4Check) {
  for (const char* good : {"127.0.0.1", "0.0.0.0", "10.0.0.1", "255.255.255.255", "100.20.3.0"}) {
    EXPECT_TRUE(isDottedIPv4(good)) << good;
  }
  // isDottedIPv4 rejects leading zeros, although textToAddr accepts "010".
  for (const char* bad : {"", "localhost", "1.2.3", "1.2.3.256", "1.2.3.4.", " 1.2.3.4", "1.2.3.-4",
                          "010.0.0.1", "10.0.0.01", "10.00.0.1", "1.2.3.000"}) {
    EXPECT_FALSE(isDottedIPv4(bad)) << bad;
  }
}

// Texts read from the wire lose control characters and the characters that reorder text around
// them; everything else, multi-byte characters included, stays.
TEST(FixedText, ControlAndBidirectionalCharactersAreStrippedWhenRead) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain name", "plain name"},
      {"a\u202Eb", "ab"},                      // right-to-left override
      {"\u202Ax\u202B\u202Cy\u202Dz", "xyz"},  // embeddings, pop, left-to-right override
      {"\u2066l\u2067r\u2068f\u2069", "lrf"},  // isolates
      {"x\x1b[31my", "x[31my"},                // escape
      {"tab\there\r\n", "tabhere"},
      {"del\x7f", "del"},
      {"c1\u0085\u009b", "c1"},
      {"caf\u00e9 \u4e2d\u6587 \u200f", "caf\u00e9 \u4e2d\u6587 \u200f"},  // a plain mark is kept
      {"<b>x</b>", "<b>x</b>"},  // markup is the console's to show as plain text
  };
  for (const auto& [wire, shown] : cases) {
    Box_Info_t info;
    info.fname = wire;
    // The name is checked after a round trip through both records that carry it.
    EXPECT_EQ(Box_Info_t::parse(info.bytes())->fname, shown) << wire;
    Box_AddAck_t ack{"10.0.0.1", wire, 3};
    EXPECT_EQ(Box_AddAck_t::parse(ack.bytes())->fname, shown) << wire;
  }
  // Stripping happens after the trim: what was between blanks and an override is trimmed too.
  Box_AddAck_t padded{"10.0.0.1", " \u202E name \u2069 ", 3};
  EXPECT_EQ(Box_AddAck_t::parse(padded.bytes())->fname, "name");
}
