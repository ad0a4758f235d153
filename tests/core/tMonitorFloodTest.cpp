// The monitor behind a real link, with a server that reports one chassis lost and found by turns as
// fast as the socket takes it, and an event loop that handles the bursts with pauses between them:
// the notifications waiting stay within their bound, every transition is logged in SysLOG in the
// order it was sent, and the link stays up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "AwaitOrAbort.h"
#include "ByteIO.h"
#include "Commands.h"
#include "EventKinds.h"
#include "FrameCodec.h"
#include "LoopbackServer.h"
#include "WireRecords.h"
#include "tAlarmControl.h"
#include "tApp.h"
#include "tCoreTestSupport.h"
#include "tMonitor.h"
#include "tNotifier.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;

namespace {
constexpr uint16_t kDevice = 1;
// Lost, found, lost, ... ending with found. Each one is an alarm raised or cleared and a row written, which
// takes the monitor some 100 us under AddressSanitizer: a tenth of the million the link's own flood test
// sends keeps this within its time. Still three times the bound, so the link is held back again and again.
constexpr size_t kFrames = 100000;

std::vector<uint8_t> deviceList() {
  std::vector<uint8_t> p(2);
  wr16(p, 0, 1);
  Box_Info_t b;
  b.Id = kDevice;
  b.fname = "flood";
  b.ip = {192, 168, 9, 1};
  b.SubMask = {255, 255, 255, 0, 0, 0};
  const auto r = b.bytes();
  p.insert(p.end(), r.begin(), r.end());
  return p;
}

void pumpFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(1ms);
  }
}

TEST(MonitorFlood, LostAndFoundByTurnsIsLoggedWholeWhileTheBacklogStaysBounded) {
  LoopbackServer server;
  server.onFrame([](const tRecvFrame& f, LoopbackServer& s) {
    if (f.cmdtype == CMD_HELLO) s.sendFrame(CMD_HELLO, {});
  });
  tTempDir dir;
  {
    tApp seed(dir.path());
    seed.setLocalParams(server.port(), 3, 10000, 1);
  }
  tApp app(dir.path());
  app.setServiceUser("service");
  // Counted as the rows are written: in order, lost first, then found, and so on.
  size_t offRows = 0, onRows = 0, outOfTurn = 0, linkRows = 0;
  app.addLogObserver([&](const tLogRow& r) {
    const int64_t faddr = r.faddr;
    const uint8_t ev = r.fevent;
    if (faddr == 1) ++linkRows;  // the server's own rows
    if (ev != entBoxOff && ev != entBoxOn) return;
    const bool wantOff = (offRows + onRows) % 2 == 0;
    if ((ev == entBoxOff) != wantOff) ++outOfTurn;
    (ev == entBoxOff ? offRows : onRows) += 1;
  });
  tMonitor monitor(app);
  monitor.alarms().setAudible(false);
  monitor.start();
  ASSERT_TRUE(server.waitForClient(5s));
  ASSERT_TRUE(server.sendFrame(CMD_RES_LIST, deviceList()));
  ASSERT_TRUE(server.sendFrame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice));
  const auto online = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < online && monitor.counts().online == 0) pumpFor(10ms);
  ASSERT_EQ(monitor.counts().online, 1);
  const int64_t rowsBefore = app.logRowCount();
  linkRows = 0;

  auto writer = std::async(std::launch::async, [&] {
    const auto lost = buildframe(CMD_DEV_LOST, {}, kDevice);
    const auto found = buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice);
    std::vector<uint8_t> piece;
    for (size_t i = 0; i < kFrames; ++i) {
      const auto& f = i % 2 == 0 ? lost : found;
      piece.insert(piece.end(), f.begin(), f.end());
      if (piece.size() >= 64 * 1024 || i + 1 == kFrames) {
        if (!server.sendBytes(piece)) return false;
        piece.clear();
      }
    }
    return true;
  });
  // A slow event loop: a pause after every turn, as a window busy painting would have.
  const auto giveUp = std::chrono::steady_clock::now() + 90s;
  while (offRows + onRows < kFrames && std::chrono::steady_clock::now() < giveUp) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  awaitOrAbort(writer, 10s, "the server's flood");
  EXPECT_TRUE(writer.get());
  pumpFor(50ms);  // anything more would be a row too many

  const tNotifier::tBacklogBounds bounds = app.notifier().backlogBounds();
  EXPECT_LE(monitor.notificationPeak(), bounds.high + 5120 / kFrameOverhead);
  EXPECT_GE(monitor.notificationPeak(), bounds.high) << "the event loop kept up: nothing was held back";
  EXPECT_EQ(offRows, kFrames / 2);
  EXPECT_EQ(onRows, kFrames / 2);
  EXPECT_EQ(outOfTurn, 0u);
  EXPECT_EQ(app.logRowCount() - rowsBefore, static_cast<int64_t>(kFrames));
  EXPECT_EQ(linkRows, 0u) << "the link never went off line";
  EXPECT_EQ(server.accepts(), 1);
  EXPECT_TRUE(monitor.linkOnline());
  EXPECT_EQ(monitor.counts().online, 1);
  monitor.stop();
}

}  // namespace
