// The device registry against the simulator, in-process over loopback: the
// link end to end without a window. The registry's own workers drive
// everything; the tests only play the console's part (startdev once the list
// is loaded) and watch the notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "FakeLinkHost.h"
#include "Notification.h"
#include "tSimServer.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;

namespace {
using Notes = std::vector<tNotification>;

tSimOptions simOptions(int devices) {
  tSimOptions o;
  o.port = 0;
  o.devices = devices;
  o.cardEvery = 0;  // presence pushes would post NTF_BOX_ON of their own
  return o;
}

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

size_t countOf(const Notes& v, uint16_t code, std::optional<uint64_t> w = {},
               std::optional<uint64_t> l = {}) {
  return std::count_if(v.begin(), v.end(), [&](const tNotification& n) {
    return n.code == code && (!w || n.wParam == *w) && (!l || n.lParam == *l);
  });
}

class SimLink : public ::testing::Test {
 protected:
  void serve(int devices, int32_t offtimex = 3) {
    sim = std::make_unique<tSimServer>(simOptions(devices));
    host.setServer(sim->start(), offtimex);
  }

  // Starts the registry and plays the console: startdev once the list is loaded.
  void connectAndInitialise(size_t devices) {
    reg = std::make_unique<tobjBoxMen>(host);
    reg->start();
    ASSERT_TRUE(inbox().waitFor([](const Notes& v) { return countOf(v, NTF_CMD_REPLY, 14) > 0; }, 5s));
    // A list in several frames: the later frames arrive right behind the first. (The registry is
    // asked outside the inbox's predicate: its workers post while they hold the registry lock.)
    ASSERT_TRUE(eventually([&] { return static_cast<size_t>(reg->count()) == devices; }, 3s));
    reg->startdev();
    ASSERT_TRUE(inbox().waitFor(
        [&](const Notes& v) {
          std::set<uint64_t> on;
          for (auto& n : v)
            if (n.code == NTF_BOX_ON && n.lParam == 1) on.insert(n.wParam);
          return on.size() == devices;
        },
        10s))
        << "devices initialised: " << countOf(inbox().all(), NTF_BOX_ON);
  }

  tHeadlessReceiver& inbox() { return *host.mainReceiver; }
  tobjBox& device(uint16_t id) {
    auto held = reg->lock();
    return *reg->findboxbyframe(id);
  }
  tSimEvent event(tSimEventKind kind, uint16_t id, int port = 0, double value = 0) {
    tSimEvent ev;
    ev.kind = kind;
    ev.id = id;
    ev.port = port;
    ev.value = value;
    return ev;
  }

  FakeLinkHost host;
  std::unique_ptr<tSimServer> sim;
  std::unique_ptr<tobjBoxMen> reg;  // destroyed first: its workers stop before the server goes
};
}  // namespace

TEST_F(SimLink, LoadsAListOfSeveralFramesAndInitialisesEveryDevice) {
  serve(2500);
  connectAndInitialise(2500);
  auto notes = inbox().all();
  EXPECT_EQ(countOf(notes, NTF_CMD_REPLY, 14), 1u);  // later list frames are additions, not new lists
  EXPECT_EQ(countOf(notes, NTF_BOX_ON, {}, 1), 2500u);
  EXPECT_EQ(countOf(notes, NTF_BOX_ON, {}, 0), 0u);
  EXPECT_EQ(countOf(notes, NTF_SERVER_LINK), 0u);
  auto held = reg->lock();
  for (int i : {0, 7, 999, 1000, 2499}) {
    tobjBox* box = reg->getobjboxbyid(i);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->boxRD().Id, i + 1);
    EXPECT_TRUE(box->inited());
    EXPECT_EQ(box->boxporttype(), i % 8 + 1);
  }
  EXPECT_EQ(reg->getobjboxbyid(0)->boxRD().fname, "EOC16-01");
  EXPECT_EQ(reg->getobjboxbyid(0)->boxRD().ip, "192.168.1.1");
}

TEST_F(SimLink, PushedChangesReachTheRegistry) {
  serve(8);
  connectAndInitialise(8);
  const uint64_t dev3 = device(3).handle(), dev5 = device(5).handle();
  inbox().take();

  // A port losing its signal: the device is not polled any more, so only the push tells.
  sim->inject(event(tSimEventKind::LoseLink, 3, simLinkPortIndex("P2")));
  ASSERT_TRUE(inbox().waitForCode(NTF_STATUS_CHANGED, 3s));
  auto notes = inbox().take();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (tNotification{NTF_STATUS_CHANGED, dev3, 0}));
  {
    auto held = reg->lock();
    EXPECT_EQ(device(3).statusNew().P2.link, 0);
    EXPECT_EQ(device(3).status().P2.link, 1);  // the console takes the new status over, not the link
  }

  // A chassis lost and back: off line, then back on line with the return logged (lParam 0).
  sim->inject(event(tSimEventKind::Lost, 5));
  ASSERT_TRUE(inbox().waitForCode(NTF_BOX_OFF, 3s));
  sim->inject(event(tSimEventKind::Back, 5));
  ASSERT_TRUE(inbox().waitFor([&](const Notes& v) { return countOf(v, NTF_BOX_ON, dev5) >= 2; }, 3s));
  notes = inbox().take();
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes[0], (tNotification{NTF_BOX_OFF, dev5, 0}));
  EXPECT_EQ(notes[1], (tNotification{NTF_BOX_ON, dev5, 0}));
  EXPECT_EQ(notes[2], (tNotification{NTF_BOX_ON, dev5, 1}));  // the identity that follows
  EXPECT_EQ(countOf(notes, NTF_BOX_ON, dev5, 0), 1u);
  EXPECT_TRUE(device(5).inited());
}

TEST_F(SimLink, SilenceTakesTheServerOffLineOnceAndTheNextFrameBringsItBack) {
  serve(8, 2);
  connectAndInitialise(8);
  inbox().take();
  sim->inject(event(tSimEventKind::Silent, 0, 0, 5.0));
  ASSERT_TRUE(inbox().waitFor([](const Notes& v) { return countOf(v, NTF_SERVER_LINK, 1) > 0; }, 10s));
  auto notes = inbox().take();
  ASSERT_EQ(countOf(notes, NTF_SERVER_LINK), 2u);
  EXPECT_EQ(notes[0], (tNotification{NTF_SERVER_LINK, 0, 0}));
  auto on = std::find(notes.begin(), notes.end(), tNotification{NTF_SERVER_LINK, 1, 0});
  EXPECT_TRUE(std::all_of(notes.begin() + 1, on, [](auto& n) { return n.code != NTF_SERVER_LINK; }));
  EXPECT_EQ(countOf(notes, NTF_CMD_REPLY), 0u);  // the list is not fetched again
  EXPECT_GE(sim->clientsAccepted(), 2u);         // the client gave up on the silent link and reconnected
}

TEST_F(SimLink, ServerRestartIsSurvived) {
  serve(8, 2);
  connectAndInitialise(8);
  inbox().take();
  sim->stop();
  ASSERT_TRUE(inbox().waitFor([](const Notes& v) { return countOf(v, NTF_SERVER_LINK, 0) > 0; }, 6s));
  // Back on a port of its own (the old one may be taken by now); the console is pointed at it, as an
  // operator would after moving the server.
  const uint16_t moved = sim->startOnFreePort();
  ASSERT_NE(moved, 0);
  host.setServer(moved, 2);
  ASSERT_TRUE(inbox().waitFor([](const Notes& v) { return countOf(v, NTF_SERVER_LINK, 1) > 0; }, 6s));

  // The new connection carries pushes as before; the list was neither asked for nor duplicated.
  sim->inject(event(tSimEventKind::LoseLink, 2, simLinkPortIndex("P1")));
  ASSERT_TRUE(inbox().waitForCode(NTF_STATUS_CHANGED, 3s));
  auto notes = inbox().all();
  EXPECT_EQ(countOf(notes, NTF_SERVER_LINK, 0), 1u);
  EXPECT_EQ(countOf(notes, NTF_SERVER_LINK, 1), 1u);
  EXPECT_EQ(countOf(notes, NTF_STATUS_CHANGED, device(2).handle()), 1u);
  EXPECT_EQ(countOf(notes, NTF_CMD_REPLY), 0u);
  EXPECT_EQ(reg->count(), 8);
}
