// The simulator's schedule syntax, options and fault model, without sockets.
#include <gtest/gtest.h>

#include <sstream>

#include "ByteIO.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "tSimFleet.h"
#include "tSimOptions.h"

namespace {
struct tCut {
  uint16_t cmdtype;
  uint16_t trailer;
  std::vector<uint8_t> payload;
};

// Cuts what the fleet put out with the production codec.
std::vector<tCut> cut(const tSimOut& out) {
  std::vector<tCut> frames;
  tRecvState rs(
      [&](const tFrame& f) {
        frames.push_back({f.cmdtype, f.trailer, {f.payload.begin(), f.payload.end()}});
      },
      [] { return true; });
  rs.recvdata(out.pending());
  return frames;
}

tSimEvent parsed(std::string_view line) {
  tSimEvent ev;
  EXPECT_TRUE(parseSimEvent(line, ev)) << line;
  return ev;
}
}  // namespace

TEST(SimSchedule, LinesParseAndPrintBack) {
  struct Case {
    const char* line;
    double at;
    tSimEventKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"5 lose-link 3 P1", 5, tSimEventKind::LoseLink, "lose-link 3 P1"},
      {"  8   restore-link 3 coax4 ", 8, tSimEventKind::RestoreLink, "restore-link 3 Coax4"},
      {"12.5 trip 1 16", 12.5, tSimEventKind::Trip, "trip 1 16"},
      {"15 UNTRIP 1 5", 15, tSimEventKind::Untrip, "untrip 1 5"},
      {"10 lost 2", 10, tSimEventKind::Lost, "lost 2"},
      {"14 back 65535", 14, tSimEventKind::Back, "back 65535"},
      {"20 reading 1 port 3 current 900", 20, tSimEventKind::Reading, "reading 1 port 3 current 900"},
      {"21 reading 1 port 3 voltage 30.5", 21, tSimEventKind::Reading, "reading 1 port 3 voltage 30.5"},
      {"25 reading 1 port 3 normal", 25, tSimEventKind::Reading, "reading 1 port 3 normal"},
      {"30 silent 6", 30, tSimEventKind::Silent, "silent 6"},
      {"40 card 4", 40, tSimEventKind::Card, "card 4"},
      // A name is the rest of the line, blanks and markup included; only the line's end is trimmed.
      {"0 name 3 <img src=x onerror=alert(1)>\r", 0, tSimEventKind::Name,
       "name 3 <img src=x onerror=alert(1)>"},
      {"0 name 5   </script> ", 0, tSimEventKind::Name, "name 5 </script>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto ev = parsed(c.line);
    EXPECT_EQ(ev.at, c.at);
    EXPECT_EQ(ev.kind, c.kind);
    EXPECT_EQ(ev.text(), c.text);
  }
}

TEST(SimSchedule, MalformedLinesAreRejectedWithAReason) {
  const char* bad[] = {
      "lose-link 3 P1",              // no time
      "-1 lost 2",                   // negative time
      "5 lose-link 3 P4",            // no such port
      "5 lose-link 0 P1",            // id 0
      "5 lost 65536",                // id beyond 16 bits
      "5 trip 1 17",                 // PoC port beyond 16
      "5 reading 1 port 3 current",  // no value
      "5 reading 1 port 3 amps 4",   // unknown quantity
      "5 reading 1 3 current 900",   // missing "port"
      "5 lost 2 extra",              // trailing word
      "5 explode 2",                 // unknown event
      "5 silent",                    // no duration
  };
  for (const char* line : bad) {
    tSimEvent ev;
    EXPECT_THROW(parseSimEvent(line, ev), tSimScriptError) << line;
  }
  tSimEvent ev;
  EXPECT_THROW(parseSimEvent("0 name 3", ev), tSimScriptError);                          // no name
  EXPECT_THROW(parseSimEvent("0 name 3 " + std::string(33, 'x'), ev), tSimScriptError);  // beyond 32 bytes
  EXPECT_NO_THROW(parseSimEvent("0 name 3 " + std::string(32, 'x'), ev));
  EXPECT_FALSE(parseSimEvent("   ", ev));
  EXPECT_FALSE(parseSimEvent("# 5 lost 2", ev));
}

TEST(SimSchedule, ScriptIsSortedByTimeAndErrorsNameTheLine) {
  std::istringstream good("# demo\n14 back 2\n\n10 lost 2\n10 card 1\n");
  auto events = loadSimScript(good);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].text(), "lost 2");  // equal times keep file order
  EXPECT_EQ(events[1].text(), "card 1");
  EXPECT_EQ(events[2].text(), "back 2");

  std::istringstream bad("10 lost 2\n\n12 lose 2\n");
  try {
    loadSimScript(bad);
    FAIL() << "no error";
  } catch (const tSimScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
}

TEST(SimOptions, ParsesAndRejects) {
  std::vector<std::string_view> args = {"--port",   "0",    "--devices",   "5000", "--seed",       "7",
                                        "--faults", "0.5",  "--silent-at", "30",   "--silent-for", "6",
                                        "--storm",  "1000", "--storm-at",  "60",   "--card-every", "0"};
  auto o = parseSimOptions(args);
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.devices, 5000);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_EQ(o.faults, 0.5);
  EXPECT_EQ(o.silentAt, 30);
  EXPECT_EQ(o.silentFor, 6);
  EXPECT_EQ(o.stormCount, 1000);
  EXPECT_EQ(o.stormAt, 60);
  EXPECT_EQ(o.cardEvery, 0);

  const std::vector<std::vector<std::string_view>> bad = {{"--devices", "65536"},
                                                          {"--port", "70000"},
                                                          {"--port"},
                                                          {"--faults", "-1"},
                                                          {"--bogus"},
                                                          {"--silent-at", "5"},
                                                          {"--script", "/nonexistent/x.sched"}};
  for (const auto& a : bad) EXPECT_ANY_THROW(parseSimOptions(a)) << a[0];
}

TEST(SimFleet, StormFlipsDistinctChassisAndPushesEachOnce) {
  tSimFleet fleet(10, 1, {});
  tSimEvent lost;
  lost.kind = tSimEventKind::Lost;
  lost.id = 2;
  tSimOut ignore;
  fleet.apply(lost, ignore);

  tSimOut out;
  fleet.storm(4, out);
  auto frames = cut(out);
  ASSERT_EQ(frames.size(), 4u);
  const uint16_t expectIds[] = {1, 3, 4, 5};  // the lost chassis is skipped
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[i].cmdtype, CMD_EOC_STATUS);
    EXPECT_EQ(frames[i].trailer, expectIds[i]);
    EXPECT_EQ(MSG_EOC_STATUS_t::parse(frames[i].payload)->P1.link, 0);
  }
  // The rotation continues; a chassis' next turn brings its port back.
  tSimOut more;
  fleet.storm(6, more);
  frames = cut(more);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[0].trailer, 6);
  EXPECT_EQ(frames[5].trailer, 1);
  EXPECT_EQ(MSG_EOC_STATUS_t::parse(frames[5].payload)->P1.link, 1);
}

TEST(SimFleet, RandomFaultsAreUndoneByTheirRecovery) {
  tSimFleet fleet(16, 42, {});
  std::map<uint16_t, std::vector<uint8_t>> before;
  for (uint16_t id : fleet.ids()) before[id] = fleet.find(id)->status().bytes();
  for (int i = 0; i < 200; ++i) {
    auto f = fleet.randomFault();
    ASSERT_TRUE(f);
    EXPECT_GE(f->recoverAfter, 2.0);
    EXPECT_EQ(f->fault.id, f->recovery.id);
    tSimOut out;
    fleet.apply(f->fault, out);
    fleet.apply(f->recovery, out);
    const tSimChassis* c = fleet.find(f->fault.id);
    EXPECT_FALSE(c->lost());
    auto after = c->status();
    auto want = *MSG_EOC_STATUS_t::parse(before[c->id()]);
    // Only the traffic counters may differ; links, presence, supply and switches are back.
    EXPECT_EQ(after.P1.link, want.P1.link);
    EXPECT_EQ(after.Coax4.link, want.Coax4.link);
    EXPECT_EQ(after.FarEnd_EoC_Present, want.FarEnd_EoC_Present);
    EXPECT_EQ(after.PoC_SupplyStatus, want.PoC_SupplyStatus);
    EXPECT_EQ(after.PoC_ConfigStatus, want.PoC_ConfigStatus);
  }
}

TEST(SimFleet, ReadingsDriftWithinTheirBandAndForcedValuesHold) {
  tSimFleet fleet(8, 3, {});
  tSimEvent force = parsed("0 reading 1 port 3 current 900");
  tSimOut out;
  fleet.apply(force, out);
  EXPECT_TRUE(out.empty());  // readings are polled, not pushed
  std::mt19937 rng(5);
  tSimChassis c = *fleet.find(1);
  const auto start = c.readings();
  for (int i = 0; i < 600; ++i) c.drift(rng);  // ten minutes of drift
  auto r = c.readings();
  EXPECT_EQ(r.Port_Current[2], simCurrentCount(900));
  for (int k = 0; k < 16; ++k) {
    if (k == 2) continue;
    const double nominal = c.nominalCurrent(k + 1);
    EXPECT_NEAR(r.Port_Current[k] * 0.12207, nominal, nominal * 0.031) << k;
    EXPECT_NEAR(r.Port_Voltage[k], start.Port_Voltage[k], start.Port_Voltage[k] * 0.011) << k;
  }
  fleet.apply(parsed("0 reading 1 port 3 normal"), out);
  EXPECT_NEAR(fleet.find(1)->readings().Port_Current[2] * 0.12207, fleet.find(1)->nominalCurrent(3),
              fleet.find(1)->nominalCurrent(3) * 0.031);
}

TEST(SimFleet, UndeliveredPushesAreMadeUpForOnResync) {
  tSimFleet fleet(8, 1, {});
  tSimOut out;
  fleet.apply(parsed("0 lose-link 3 P2"), out);
  fleet.apply(parsed("0 lost 5"), out);
  fleet.pushesDelivered(false);  // nobody heard them
  fleet.apply(parsed("0 lose-link 4 P2"), out);
  fleet.pushesDelivered(true);

  tSimOut again;
  fleet.resync(again);
  auto frames = cut(again);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].cmdtype, CMD_EOC_STATUS);
  EXPECT_EQ(frames[0].trailer, 3);
  EXPECT_EQ(MSG_EOC_STATUS_t::parse(frames[0].payload)->P2.link, 0);
  EXPECT_EQ(frames[1].cmdtype, CMD_DEV_LOST);
  EXPECT_EQ(frames[1].trailer, 5);
  tSimOut none;
  fleet.pushesDelivered(true);
  fleet.resync(none);
  EXPECT_TRUE(none.empty());
}

TEST(SimFleet, EventsForMissingChassisOrPortsChangeNothing) {
  tSimFleet fleet(8, 1, {});
  tSimOut out;
  fleet.apply(parsed("0 lost 9"), out);
  fleet.apply(parsed("0 trip 3 5"), out);  // chassis 3 has four PoC ports
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(fleet.find(3)->status().PoC_SupplyStatus, 0x000F);
}

// A new chassis lights every console lamp of its layout: far-end and supply bits in their healthy
// sense per port type. A fault moves one bit into its unhealthy sense and its recovery moves it back.
TEST(SimFleet, NewChassisAreHealthyForTheirPortTypeAndFaultsFlipOneBit) {
  struct Case {
    uint16_t id;  // chassis id = port type in a fleet of eight
    uint8_t farEnd;
    uint16_t supply;
  };
  // 16/8-port (1, 2, 4, 5): coax links 1..4 up, bits 4..7 (current maximum) clear, every PoC port
  // supplied. Four-port (3, 6): bit 3 set, bit 4 clear. Video (7): PoE 0..3 set, bit 8 (current
  // maximum) clear, 9..11 and links 12..15 set. Ten-port (8): far-end links 1..8 up.
  const Case cases[] = {{1, 0x0F, 0xFFFF}, {2, 0x0F, 0x00FF}, {3, 0x0F, 0x000F}, {4, 0x0F, 0xFFFF},
                        {5, 0x0F, 0x00FF}, {6, 0x0F, 0x000F}, {7, 0x0F, 0xFE0F}, {8, 0xFF, 0x03FF}};
  tSimFleet fleet(8, 1, {});
  for (const Case& c : cases) {
    const MSG_EOC_STATUS_t& st = fleet.find(c.id)->status();
    EXPECT_EQ(st.FarEnd_EoC_Present, c.farEnd) << c.id;
    EXPECT_EQ(st.PoC_SupplyStatus, c.supply) << c.id;
    EXPECT_NE(st.P1.link, 0) << c.id;
    EXPECT_NE(st.P2.link, 0) << c.id;
    EXPECT_NE(st.P3.link, 0) << c.id;
  }

  struct Fault {
    const char* fault;
    const char* recovery;
    uint16_t id;
    uint8_t farEnd;
    uint16_t supply;
  };
  const Fault faults[] = {
      {"0 lose-link 7 Coax1", "0 restore-link 7 Coax1", 7, 0x0E, 0x7E0F},  // video Link1 is bit 15
      {"0 lose-link 7 Coax4", "0 restore-link 7 Coax4", 7, 0x07, 0xEE0F},  // ... Link4 bit 12
      {"0 trip 7 2", "0 untrip 7 2", 7, 0x0F, 0xFE0D},
      {"0 lose-link 8 Coax2", "0 restore-link 8 Coax2", 8, 0xFD, 0x03FF},
      {"0 lose-link 1 Coax4", "0 restore-link 1 Coax4", 1, 0x07, 0xFFFF},
  };
  for (const Fault& f : faults) {
    const MSG_EOC_STATUS_t& st = fleet.find(f.id)->status();
    const MSG_EOC_STATUS_t before = st;
    tSimOut out;
    fleet.apply(parsed(f.fault), out);
    EXPECT_EQ(st.FarEnd_EoC_Present, f.farEnd) << f.fault;
    EXPECT_EQ(st.PoC_SupplyStatus, f.supply) << f.fault;
    fleet.apply(parsed(f.recovery), out);
    EXPECT_EQ(st.FarEnd_EoC_Present, before.FarEnd_EoC_Present) << f.recovery;
    EXPECT_EQ(st.PoC_SupplyStatus, before.PoC_SupplyStatus) << f.recovery;
  }

  // Switching the video chassis' PoE off leaves its own states in the upper byte alone.
  tSimChassis video = *fleet.find(7);
  video.setConfig(0x0000);
  EXPECT_EQ(video.status().PoC_SupplyStatus, 0xFE00);
}
