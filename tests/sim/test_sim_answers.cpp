// The simulator's answers and pushes, byte by byte, through a raw loopback client.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "ByteIO.h"
#include "Commands.h"
#include "RawSimClient.h"
#include "WireRecords.h"
#include "tSimServer.h"

using namespace std::chrono_literals;

namespace {
// Each int is narrowed to uint8_t; every literal passed in is a single byte.
std::vector<uint8_t> bytesOf(std::initializer_list<int> v) {
  return {v.begin(), v.end()};
}

tSimOptions options(int devices) {
  tSimOptions o;
  o.port = 0;
  o.devices = devices;
  // start() returns the port it serves, which serve() hands to the client.
  o.cardEvery = 0;  // no unprompted pushes: every frame a test sees is one it caused
  return o;
}

// Tests call serve() first, and server and client stay null until then. The client is declared
// after the server, so it is destroyed first.
class SimAnswers : public ::testing::Test {
 protected:
  void serve(int devices) {
    server = std::make_unique<tSimServer>(options(devices));
    client = std::make_unique<RawSimClient>(server->start());
  }
  // Only kind, id and port are set; every other event field keeps its default.
  tSimEvent event(tSimEventKind kind, uint16_t id, int port = 0) {
    tSimEvent ev;
    ev.kind = kind;
    ev.id = id;
    ev.port = port;
    return ev;
  }
  std::unique_ptr<tSimServer> server;
  std::unique_ptr<RawSimClient> client;
};

// Reads the 16-bit count at offset 0, then entries every Box_Info_t::size bytes from offset 2. The
// payload must hold that many whole entries, because each parse result is dereferenced.
std::vector<Box_Info_t> listEntries(const tGotFrame& f) {
  std::vector<Box_Info_t> out;
  const uint16_t n = rd16(f.payload, 0);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(*Box_Info_t::parse(std::span(f.payload).subspan(2 + i * Box_Info_t::size)));
  }
  return out;
}
}  // namespace

TEST_F(SimAnswers, KeepAliveIsAnsweredWithTheTenByteHello) {
  serve(8);
  client->send(CMD_HELLO, {}, 0);
  // The keep-alive's own answer is the only frame expected, since options() turns unprompted
  // pushes off.
  ASSERT_TRUE(client->waitFor([](auto& v) { return v.size() == 1; }));
  EXPECT_EQ(client->take()[0].raw, bytesOf({0xFF, 0xFF, 0xFE, 0xFE, 0x02, 0x00, 0x06, 0x00, 0x00, 0x00}));
}

TEST_F(SimAnswers, DeviceListIsSplitIntoFramesOfAtMostAThousand) {
  serve(2500);
  client->send(CMD_RES_LIST, {}, 0);
  // roundTrip returns only after the keep-alive's answer, so all three list frames have arrived by
  // then.
  auto frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 3u);
  const size_t counts[] = {1000, 1000, 500};
  uint32_t nextId = 1;
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(frames[k].cmdtype, CMD_RES_LIST);
    EXPECT_EQ(frames[k].trailer, 0);
    // For a full frame the field reads 2 + 1000 * 62 + 6 = 62008, and for the last frame 2 + 500 *
    // 62 + 6 = 31008.
    EXPECT_EQ(rd16(frames[k].raw, 6), 2 + counts[k] * 62 + 6);  // length field
    auto entries = listEntries(frames[k]);
    ASSERT_EQ(entries.size(), counts[k]);
    // nextId runs on across frames, so ids go on without a gap from one frame to the next.
    for (auto& e : entries) EXPECT_EQ(e.Id, nextId++);
  }
  // The first entry, field by field.
  auto first = listEntries(frames[0])[0];
  EXPECT_EQ(first.fname, "EOC16-01");
  EXPECT_EQ(first.ip, (Octets4{192, 168, 1, 1}));
  EXPECT_EQ(first.mask(), (Octets4{255, 255, 255, 0}));
  EXPECT_EQ(first.GatewayAddr, (Octets4{192, 168, 1, 254}));
  EXPECT_EQ(first.Version >> 8, 0x0F);
  // Port types cycle 1..8 through the version's high byte; entry 251 moves to the next /24.
  auto entries = listEntries(frames[0]);
  // The first eight entries each carry a different high byte, covering the whole cycle once.
  const int highBytes[] = {0x0F, 0x08, 0x04, 0x1F, 0x18, 0x14, 0x20, 0x1A};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(entries[i].Version >> 8, highBytes[i]) << i;
  EXPECT_EQ(entries[7].fname, "EOU10-08");
  // Index 250 holds id 251.
  EXPECT_EQ(entries[250].ip, (Octets4{192, 168, 2, 1}));
}

TEST_F(SimAnswers, EmptyFleetAnswersACountOfZero) {
  serve(0);
  client->send(CMD_RES_LIST, {}, 0);
  // Even with no chassis, exactly one list frame comes back.
  auto frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, bytesOf({0, 0}));
}

TEST_F(SimAnswers, StatusQueryAnswersTheChassisStatusAddressedToIt) {
  serve(8);
  // The trailer addresses the chassis; a zeroed 61-byte body is enough as the query.
  client->send(CMD_EOC_STATUS, std::vector<uint8_t>(61), 0x0003);
  auto frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].raw.size(), 71u);
  EXPECT_EQ(std::vector<uint8_t>(frames[0].raw.begin(), frames[0].raw.begin() + 8),
            bytesOf({0xFF, 0xFF, 0xFE, 0xFE, 0x0B, 0x00, 0x43, 0x00}));
  // The answer carries the same trailer as the query, naming the chassis it describes.
  EXPECT_EQ(frames[0].trailer, 3);
  auto st = *MSG_EOC_STATUS_t::parse(frames[0].payload);
  EXPECT_EQ(st.PoC_ConfigStatus, 0x000F);  // chassis 3 is a four-port EOC4
  EXPECT_EQ(st.PoC_SupplyStatus, 0x000F);
  EXPECT_EQ(st.P1.link, 1);
  EXPECT_EQ(st.P2.link, 1);
  EXPECT_EQ(st.P3.link, 1);
  EXPECT_EQ(st.FarEnd_EoC_Present, 0x0F);
}

TEST_F(SimAnswers, AddIsAcknowledgedWithANewIdAndTheChassisJoinsTheList) {
  serve(8);
  Box_Ident_t ident{"10.0.0.9", "Yard  "};
  client->send(CMD_DEV_ADD, ident.bytes(), 0);
  auto frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].cmdtype, CMD_DEV_ADD);
  EXPECT_EQ(frames[0].trailer, 0);
  ASSERT_EQ(frames[0].payload.size(), Box_AddAck_t::size);
  // The acknowledgement is 49 bytes: the ip string at offset 0, the name at offset 15, the new id
  // at byte 47, and zeros elsewhere.
  std::vector<uint8_t> expected(49, 0);
  std::memcpy(expected.data(), "10.0.0.9", 8);
  std::memcpy(expected.data() + 15, "Yard  ", 6);
  expected[47] = 9;  // the first free id after 1..8
  EXPECT_EQ(frames[0].payload, expected);

  client->send(CMD_RES_LIST, {}, 0);
  frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  auto entries = listEntries(frames[0]);
  // The added chassis comes last, after the eight it started with.
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[8].Id, 9u);
  EXPECT_EQ(entries[8].ip, (Octets4{10, 0, 0, 9}));

  // Removal takes it out of the list; its id answers nothing afterwards and is given out again.
  client->send(CMD_DEV_DEL, {}, 9);
  // Neither the removal nor the status query for id 9 gets any frame before the keep-alive's
  // answer.
  client->send(CMD_EOC_STATUS, std::vector<uint8_t>(61), 9);
  EXPECT_TRUE(client->roundTrip().empty());
  client->send(CMD_DEV_ADD, Box_Ident_t{"10.0.0.10", "Gate"}.bytes(), 0);
  frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  // After 9 is removed, the lowest free id is 9 again.
  EXPECT_EQ(Box_AddAck_t::parse(frames[0].payload)->id, 9);
}

TEST_F(SimAnswers, NetSetIsAppliedAndAcknowledgedWithAnEmptyFrame) {
  serve(8);
  NetCard_InfoQuery_t set;
  set.IpAddr = {10, 1, 2, 3};
  set.SubMask = {255, 255, 0, 0};
  set.GatewayAddr = {10, 1, 0, 1};
  set.Dns = {10, 1, 0, 2};
  set.PortNum = 6000;
  // Trailer 2 addresses chassis 2, and the query below reads the same chassis back.
  client->send(CMD_NET_SET, set.setBytes(), 2);
  auto frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].raw, bytesOf({0xFF, 0xFF, 0xFE, 0xFE, 0x03, 0x00, 0x06, 0x00, 0x02, 0x00}));

  // A zeroed 24-byte body is the query; the answer has the same length.
  client->send(CMD_NET_QUERY, std::vector<uint8_t>(24), 2);
  frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].payload.size(), 24u);
  auto got = *NetCard_InfoQuery_t::parse(frames[0].payload);
  EXPECT_EQ(got.IpAddr, set.IpAddr);
  EXPECT_EQ(got.SubMask, set.SubMask);
  EXPECT_EQ(got.GatewayAddr, set.GatewayAddr);
  EXPECT_EQ(got.Dns, set.Dns);
  EXPECT_EQ(got.PortNum, 6000);
  EXPECT_EQ(got.Version >> 8, 0x08);  // the settings write leaves version and serial alone
}

TEST_F(SimAnswers, PocSetAppliesTheWordAndSupplyFollows) {
  serve(8);
  // 0x00F0 switches on the ports at bits 4 to 7, which with one-based numbering are ports 5 to 8.
  client->send(CMD_POC_SET, PoC_Set_t{0x00F0, 0xFFFF}.bytes(), 1);
  auto frames = client->roundTrip();
  // Two frames come back: the acknowledgement and the status push.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].raw, bytesOf({0xFF, 0xFF, 0xFE, 0xFE, 0x0C, 0x00, 0x06, 0x00, 0x01, 0x00}));
  // The new status is pushed: the console stops polling a chassis once it has reported.
  EXPECT_EQ(frames[1].cmdtype, CMD_EOC_STATUS);
  EXPECT_EQ(frames[1].trailer, 1);
  auto st = *MSG_EOC_STATUS_t::parse(frames[1].payload);
  EXPECT_EQ(st.PoC_ConfigStatus, 0x00F0);
  EXPECT_EQ(st.PoC_SupplyStatus, 0x00F0);

  client->send(CMD_POC_CURRENT_VOLTAGE, std::vector<uint8_t>(64), 1);
  frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  auto r = *MSG_EOC_CURRENT_VOLTAGE_t::parse(frames[0].payload);
  for (int k = 0; k < 16; ++k) {
    // Only indexes 4 to 7 were switched on by 0x00F0, so only those report a current and a
    // voltage.
    const bool on = k >= 4 && k < 8;
    EXPECT_EQ(r.Port_Current[k] != 0, on) << k;
    EXPECT_EQ(r.Port_Voltage[k] != 0, on) << k;
    if (on) {  // 200..500 mA, 48..54 V within the drift band
      // The checked bounds are a little wider than the ranges in the comment above, to leave room
      // for drift.
      EXPECT_GE(r.Port_Current[k] * 122.07 / 1000, 190.0);
      EXPECT_LE(r.Port_Current[k] * 122.07 / 1000, 520.0);
      EXPECT_GE(r.Port_Voltage[k] * 5.835 / 1000, 47.7);
      EXPECT_LE(r.Port_Voltage[k] * 5.835 / 1000, 54.3);
    }
  }

  // A trip drops the supply bit of a switched-on port only, and is pushed.
  server->inject(event(tSimEventKind::Trip, 1, 5));
  frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  st = *MSG_EOC_STATUS_t::parse(frames[0].payload);
  EXPECT_EQ(st.PoC_ConfigStatus, 0x00F0);
  EXPECT_EQ(st.PoC_SupplyStatus, 0x00E0);
  // Switching every port on leaves the tripped one unsupplied.
  client->send(CMD_POC_SET, PoC_Set_t{0xFFFF, 0xFFFF}.bytes(), 1);
  frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 2u);
  // 0xFFFF with bit 4 cleared is 0xFFEF: switching the port on again does not restore a tripped
  // port's supply.
  EXPECT_EQ(MSG_EOC_STATUS_t::parse(frames[1].payload)->PoC_SupplyStatus, 0xFFEF);
}

TEST_F(SimAnswers, FramesForUnknownIdsAndServerReportsAreIgnored) {
  serve(8);
  // These frames cover an id that does not exist, id 0, two kinds that only the server sends, and
  // an unknown command 77.
  client->send(CMD_EOC_STATUS, std::vector<uint8_t>(61), 999);
  client->send(CMD_POC_CURRENT_VOLTAGE, std::vector<uint8_t>(64), 0);
  client->send(CMD_DEV_LOST, {}, 1);
  client->send(CMD_DEV_INFO, std::vector<uint8_t>(123), 1);
  client->send(77, {}, 1);
  // An empty result means none of the five frames was answered before the keep-alive's answer.
  EXPECT_TRUE(client->roundTrip().empty());
}

TEST_F(SimAnswers, LostChassisIsPushedAndSilentUntilItComesBack) {
  serve(8);
  server->inject(event(tSimEventKind::Lost, 2));
  auto frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].raw, bytesOf({0xFF, 0xFF, 0xFE, 0xFE, 0x12, 0x00, 0x06, 0x00, 0x02, 0x00}));
  client->send(CMD_EOC_STATUS, std::vector<uint8_t>(61), 2);
  // A lost chassis does not answer status queries.
  EXPECT_TRUE(client->roundTrip().empty());

  server->inject(event(tSimEventKind::Back, 2));
  frames = client->roundTrip();
  // The return pushes a status frame, followed by the chassis's information.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].cmdtype, CMD_EOC_STATUS);
  EXPECT_EQ(frames[1].cmdtype, CMD_DEV_INFO);
  EXPECT_EQ(frames[1].trailer, 2);
  ASSERT_EQ(frames[1].payload.size(), 123u);
  auto info = *Box_Info_t::parse(frames[1].payload);
  EXPECT_EQ(info.Id, 2u);
  EXPECT_EQ(info.fname, "EOC8-02");
  // The information payload is the chassis record followed, from byte 62, by the same bytes as the
  // status push.
  EXPECT_EQ(std::vector<uint8_t>(frames[1].payload.begin() + 62, frames[1].payload.end()), frames[0].payload);
}

TEST_F(SimAnswers, LinkChangesArePushedWithTheNewStatus) {
  serve(8);
  server->inject(event(tSimEventKind::LoseLink, 4, simLinkPortIndex("Coax2")));
  server->inject(event(tSimEventKind::LoseLink, 4, simLinkPortIndex("Coax2")));  // no change: no push
  server->inject(event(tSimEventKind::LoseLink, 4, simLinkPortIndex("P3")));
  auto frames = client->roundTrip();
  // The repeated Coax2 loss adds no frame, so the two pushes belong to Coax2 and P3, in that
  // order.
  ASSERT_EQ(frames.size(), 2u);
  auto st = *MSG_EOC_STATUS_t::parse(frames[0].payload);
  EXPECT_EQ(st.Coax2.link, 0);
  EXPECT_EQ(st.FarEnd_EoC_Present, 0x0D);
  // The first push still shows P3 up; only the second push shows P3 down.
  EXPECT_EQ(st.P3.link, 1);
  st = *MSG_EOC_STATUS_t::parse(frames[1].payload);
  EXPECT_EQ(st.P3.link, 0);
  EXPECT_EQ(frames[1].trailer, 4);
}

TEST_F(SimAnswers, SilenceAnswersNothingAndChangesArePushedAfterIt) {
  serve(8);
  tSimEvent silent;
  silent.kind = tSimEventKind::Silent;
  silent.value = 0.6;
  server->inject(silent);
  server->inject(event(tSimEventKind::LoseLink, 1, 0));  // happens while nobody hears
  client->send(CMD_HELLO, {}, 0);
  // Nothing arrives within 400 ms while the server is silent, not even the keep-alive's answer.
  EXPECT_FALSE(client->waitFor([](auto& v) { return !v.empty(); }, 400ms));
  // Once the silence is over the lost push is made up for on its own, and a keep-alive is answered
  // again (the one sent while silent was not).
  ASSERT_TRUE(client->waitFor([](auto& v) { return !v.empty(); }, 3s));
  // The push that ended the wait above is still held, so roundTrip returns it with anything that
  // came after it.
  auto frames = client->roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].cmdtype, CMD_EOC_STATUS);
  EXPECT_EQ(MSG_EOC_STATUS_t::parse(frames[0].payload)->P1.link, 0);
}

TEST_F(SimAnswers, NewClientReplacesTheOldOneAndRestartKeepsThePort) {
  serve(8);
  // The first client is shown to be served before the second one connects.
  client->roundTrip();
  RawSimClient second(server->port());
  EXPECT_TRUE(client->waitClosed(2s));
  // The new client is served, with nothing pending for it.
  EXPECT_TRUE(second.roundTrip().empty());

  const uint16_t port = server->port();
  server->stop();
  EXPECT_TRUE(second.waitClosed(2s));
  // A restart after stop() binds the same port it had before.
  EXPECT_EQ(server->start(), port);
  RawSimClient third(port);
  third.send(CMD_RES_LIST, {}, 0);
  EXPECT_EQ(third.roundTrip().size(), 1u);
}

// A restart on a free port serves there, with the chassis as they were; a second start while
// running keeps the port it has.
TEST_F(SimAnswers, RestartOnAFreePortServesThere) {
  serve(8);
  client->send(CMD_RES_LIST, {}, 0);
  ASSERT_EQ(client->roundTrip().size(), 1u);
  server->stop();
  EXPECT_TRUE(client->waitClosed(2s));
  const uint16_t port = server->startOnFreePort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(server->port(), port);
  // A second start while running keeps the port already in use.
  EXPECT_EQ(server->startOnFreePort(), port);
  RawSimClient again(port);
  again.send(CMD_RES_LIST, {}, 0);
  const auto frames = again.roundTrip();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].cmdtype, CMD_RES_LIST);
  // The eight chassis kept their state across the restart: the list still has all eight entries.
  EXPECT_EQ(frames[0].payload.size(), 2 + 8 * Box_Info_t::size);
}

TEST_F(SimAnswers, ScheduledAndRandomFaultsArePushedOnTheirOwn) {
  tSimOptions o = options(8);
  tSimEvent lost;
  EXPECT_TRUE(parseSimEvent("0.2 lost 2", lost));
  o.script = {lost};
  // 50 random faults plus the scripted loss of chassis 2, which the wait below looks for.
  o.faults = 50;  // plenty within the wait below
  server = std::make_unique<tSimServer>(o);
  client = std::make_unique<RawSimClient>(server->start());
  ASSERT_TRUE(client->waitFor(
      [](auto& v) {
        return std::any_of(v.begin(), v.end(),
                           [](auto& f) { return f.cmdtype == CMD_DEV_LOST && f.trailer == 2; });
      },
      3s));
  for (auto& f : client->take()) {
    // Each unprompted frame is one of the three push kinds and is addressed to one of the eight
    // chassis.
    EXPECT_TRUE(f.cmdtype == CMD_EOC_STATUS || f.cmdtype == CMD_DEV_LOST || f.cmdtype == CMD_DEV_INFO)
        << f.cmdtype;
    EXPECT_GE(f.trailer, 1);
    EXPECT_LE(f.trailer, 8);
  }
}

TEST(SimServer, APortInUseIsReported) {
  tSimServer first(options(1));
  tSimOptions o = options(1);
  o.port = first.start();
  tSimServer second(o);
  // The second server asks for the port the first already holds, so start() throws
  // std::system_error.
  EXPECT_THROW(second.start(), std::system_error);
}
