#include "DialogTestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <chrono>

#include "ByteIO.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "MessageBox.h"
#include "tApp.h"
#include "tMonitor.h"
#include "tPassword.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

using namespace std::chrono_literals;

tMessageRecorder::tMessageRecorder() {
  setMessageHook([this](const QString& text, bool yesNo) {
    boxes.push_back({text, yesNo});
    return yesNo && answer;
  });
}

tMessageRecorder::~tMessageRecorder() {
  setMessageHook({});
}

DialogTest::DialogTest() {
  setPasswordCostForTesting(true);
  app = std::make_unique<tApp>(fdir.path().toStdString());
  monitor = std::make_unique<tMonitor>(*app);
}

DialogTest::~DialogTest() {
  monitor.reset();
  app.reset();
}

void DialogTest::connectDevices(const std::vector<tTestDevice>& devices) {
  // The frame scanner runs only while the application is active; no worker runs, so the link and the
  // frames on it are the test's alone.
  app->start(false);
  app->setServerIp("127.0.0.1");
  app->setLocalParams(server.port(), 3, 10000, 1);
  registry = &app->createRegistry();
  std::vector<uint8_t> list(2 + Box_Info_t::size * devices.size());
  wr16(list, 0, static_cast<uint16_t>(devices.size()));
  for (size_t i = 0; i < devices.size(); ++i) {
    Box_Info_t info;
    info.Id = devices[i].id;
    info.fname = devices[i].name;
    info.ip = devices[i].ip;
    for (size_t k = 0; k < 4; ++k) info.SubMask[k] = devices[i].mask[k];
    info.GatewayAddr = devices[i].gateway;
    info.Version = devices[i].version;
    info.encode(std::span(list).subspan(2 + Box_Info_t::size * i, Box_Info_t::size));
  }
  receive(CMD_RES_LIST, list, 0);
  ASSERT_EQ(registry->count(), static_cast<int>(devices.size()));
  registry->link().IOstart();
  ASSERT_TRUE(server.waitForClient(3000ms));
  ASSERT_TRUE(registry->link().active());
}

void DialogTest::receive(uint16_t cmdtype, const std::vector<uint8_t>& payload, uint16_t trailer) {
  registry->recvdata(buildframe(cmdtype, payload, trailer));
}

tobjBox* DialogTest::device(int index) const {
  return registry->getobjboxbyid(index);
}

std::vector<tRecvFrame> DialogTest::framesOf(uint16_t cmdtype, size_t n) {
  server.waitFor(
      [&](const std::vector<tRecvFrame>& frames) {
        size_t c = 0;
        for (const auto& f : frames) c += f.cmdtype == cmdtype;
        return c >= n;
      },
      1000ms);
  std::vector<tRecvFrame> out;
  for (const auto& f : server.frames())
    if (f.cmdtype == cmdtype) out.push_back(f);
  return out;
}

void DialogTest::settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  // A marker sent now arrives after every frame the test caused so far: once the server has it, a
  // frame that should not exist would have shown up. (A marker, not a keep-alive: a keep-alive of the
  // registry's own could be taken for it.)
  if (registry && registry->link().active())
    server.flushWith(LoopbackServer::kFlushMarker,
                     [this] { registry->sendsrvcmd(LoopbackServer::kFlushMarker, {}); });
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
}

std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}
