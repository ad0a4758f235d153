// The shared notification dispatch of the console and the headless service: which handler function
// each kind reaches with which arguments, devices that have gone, no registry, and the registry lock
// held around the device handlers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "AwaitOrAbort.h"
#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
#include "Notification.h"
#include "tNotifyDispatch.h"
#include "tNotifyHandler.h"
#include "tobjBoxMen.h"

namespace {

using namespace std::chrono_literals;

// One call as the handler saw it: the function, the device's handle (0 when none) and the numbers.
struct tCall {
  std::string fn;
  uint64_t device = 0;
  uint64_t a = 0;
  uint64_t b = 0;
  bool operator==(const tCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const tCall& c) {
  return os << c.fn << "(" << c.device << ", " << c.a << ", " << c.b << ")";
}

class Recorder : public tNotifyHandler {
 public:
  void onServerLink(uint64_t online) override { calls.push_back({"serverLink", 0, online, 0}); }
  void onDeviceListLoaded() override { calls.push_back({"deviceListLoaded"}); }
  void onDeviceAnnounced(uint64_t handle) override { calls.push_back({"deviceAnnounced", 0, handle, 0}); }
  void onPocValues(uint64_t device) override { calls.push_back({"pocValues", 0, device, 0}); }
  void onBoxOn(tobjBox& box, uint64_t firstContact) override { device("boxOn", box, firstContact); }
  void onBoxOff(tobjBox& box) override { device("boxOff", box); }
  void onCardPresent(tobjBox& box) override { device("cardPresent", box); }
  void onStatusChanged(tobjBox& box) override { device("statusChanged", box); }
  void onPowerAlarm(tobjBox& box, uint16_t code, uint64_t port) override {
    device("powerAlarm", box, code, port);
  }

  std::vector<tCall> calls;
  std::function<void()> inDeviceCall;  // run inside every device handler

 private:
  void device(const char* fn, tobjBox& box, uint64_t a = 0, uint64_t b = 0) {
    calls.push_back({fn, box.handle(), a, b});
    if (inDeviceCall) inDeviceCall();
  }
};

// A handler that takes only what the headless service takes: the rest must fall to the defaults.
class ServiceLike : public tNotifyHandler {
 public:
  void onBoxOff(tobjBox& box) override { offs.push_back(box.handle()); }
  std::vector<uint64_t> offs;
};

Box_Info_t info(uint32_t id) {
  Box_Info_t b;
  b.Id = id;
  b.fname = "box" + std::to_string(id);
  b.ip = {10, 0, 0, static_cast<uint8_t>(id)};
  b.SubMask = {255, 255, 255, 0, 0xEE, 0xEE};
  b.GatewayAddr = {10, 0, 0, 1};
  b.Version = 0x0800;
  return b;
}

class NotifyDispatch : public ::testing::Test {
 protected:
  NotifyDispatch() {
    std::vector<uint8_t> p(2);
    wr16(p, 0, 2);
    for (uint32_t id : {7u, 9u}) {
      const std::vector<uint8_t> r = info(id).bytes();
      p.insert(p.end(), r.begin(), r.end());
    }
    men.recvdata(buildframe(CMD_RES_LIST, p, 0));
    host.mainReceiver->take();
  }
  uint64_t handle(int i) const { return men.getobjboxbyid(i)->handle(); }
  std::vector<tCall> run(const tNotification& n) {
    Recorder r;
    tNotifyDispatch(r).dispatch(&men, n);
    return r.calls;
  }

  FakeLinkHost host;
  tobjBoxMen men{host};
};

TEST_F(NotifyDispatch, EachKindReachesItsFunctionWithItsArguments) {
  ASSERT_EQ(men.count(), 2);
  const uint64_t d = handle(1);
  struct tCase {
    tNotification n;
    tCall expected;
  };
  const std::vector<tCase> cases = {
      {{NTF_SERVER_LINK, 1, 0}, {"serverLink", 0, 1, 0}},
      {{NTF_SERVER_LINK, 0, 0}, {"serverLink", 0, 0, 0}},
      {{NTF_CMD_REPLY, 14, 0}, {"deviceListLoaded"}},
      {{NTF_CMD_REPLY, 0, d}, {"deviceAnnounced", 0, d, 0}},
      {{NTF_POC_VALUES, d, 0}, {"pocValues", 0, d, 0}},
      {{NTF_BOX_ON, d, 1}, {"boxOn", d, 1, 0}},
      {{NTF_BOX_ON, d, 0}, {"boxOn", d, 0, 0}},
      {{NTF_BOX_OFF, d, 0}, {"boxOff", d, 0, 0}},
      {{NTF_CARD_PRESENT, d, 0}, {"cardPresent", d, 0, 0}},
      {{NTF_STATUS_CHANGED, d, 0}, {"statusChanged", d, 0, 0}},
      {{NTF_POW_C_ALARM, d, 3}, {"powerAlarm", d, NTF_POW_C_ALARM, 3}},
      {{NTF_POW_V_ALARM, d, 16}, {"powerAlarm", d, NTF_POW_V_ALARM, 16}},
      {{NTF_POW_P_ALARM, d, 1}, {"powerAlarm", d, NTF_POW_P_ALARM, 1}},
      {{NTF_POW_C_CLEAR, d, 2}, {"powerAlarm", d, NTF_POW_C_CLEAR, 2}},
      {{NTF_POW_V_CLEAR, d, 5}, {"powerAlarm", d, NTF_POW_V_CLEAR, 5}},
      {{NTF_POW_P_CLEAR, d, 8}, {"powerAlarm", d, NTF_POW_P_CLEAR, 8}},
      // Out-of-range ports are the handler's to judge; the dispatch passes them on unchanged.
      {{NTF_POW_C_ALARM, d, 0}, {"powerAlarm", d, NTF_POW_C_ALARM, 0}},
  };
  for (const tCase& c : cases)
    EXPECT_EQ(run(c.n), std::vector<tCall>{c.expected}) << "code 0x" << std::hex << c.n.code;
}

TEST_F(NotifyDispatch, TheDeviceIsTheOneTheHandleNames) {
  Recorder r;
  tNotifyDispatch(r).dispatch(&men, {NTF_BOX_OFF, handle(0), 0});
  tNotifyDispatch(r).dispatch(&men, {NTF_BOX_OFF, handle(1), 0});
  EXPECT_EQ(r.calls, (std::vector<tCall>{{"boxOff", handle(0)}, {"boxOff", handle(1)}}));
  EXPECT_NE(handle(0), handle(1));
}

TEST_F(NotifyDispatch, GoneDevicesUnknownKindsAndNoRegistryReachNothing) {
  const uint64_t gone = handle(0);
  men.delboxByHandle(gone);
  ASSERT_EQ(men.findByHandle(gone), nullptr);
  const std::vector<uint16_t> deviceKinds = {NTF_BOX_ON,         NTF_BOX_OFF,     NTF_CARD_PRESENT,
                                             NTF_STATUS_CHANGED, NTF_POW_C_ALARM, NTF_POW_P_CLEAR};
  for (uint16_t code : deviceKinds) {
    EXPECT_TRUE(tNotifyDispatch::namesDevice(code)) << code;
    EXPECT_TRUE(run({code, gone, 1}).empty()) << "deleted device, code " << code;
    EXPECT_TRUE(run({code, 0, 1}).empty()) << "handle 0, code " << code;
  }
  for (uint16_t code : {uint16_t{0}, uint16_t{0x2400}, uint16_t{0x242A}, uint16_t{0xFFFF}})
    EXPECT_TRUE(run({code, handle(0), 1}).empty()) << "unknown code " << code;

  Recorder r;
  for (uint16_t code : {NTF_SERVER_LINK, NTF_CMD_REPLY, NTF_POC_VALUES, NTF_BOX_ON})
    tNotifyDispatch(r).dispatch(nullptr, {code, handle(0), 1});
  EXPECT_TRUE(r.calls.empty()) << "before the registry exists and after it has gone";
}

TEST_F(NotifyDispatch, KindsAHandlerDoesNotTakeDoNothing) {
  ServiceLike s;
  const tNotifyDispatch dispatch(s);
  for (uint16_t code : {NTF_SERVER_LINK, NTF_CMD_REPLY, NTF_POC_VALUES, NTF_BOX_ON, NTF_CARD_PRESENT,
                        NTF_STATUS_CHANGED, NTF_POW_C_ALARM, NTF_POW_P_CLEAR})
    dispatch.dispatch(&men, {code, handle(1), 2});
  EXPECT_TRUE(s.offs.empty());
  dispatch.dispatch(&men, {NTF_BOX_OFF, handle(1), 0});
  EXPECT_EQ(s.offs, std::vector<uint64_t>{handle(1)});
}

TEST_F(NotifyDispatch, DeviceHandlersRunUnderTheRegistryLockAndOthersWithout) {
  // Another thread asks for the registry lock while a handler runs: it must wait for a device
  // handler (the workers change the records under it) and not for the others. A waiting thread is
  // only joined once the dispatch has returned and let go of the lock.
  std::vector<std::future<void>> askers;
  auto otherThreadGetsLock = [&](std::chrono::milliseconds wait) {
    askers.push_back(std::async(std::launch::async, [this] { auto l = men.lock(); }));
    return askers.back().wait_for(wait) == std::future_status::ready;
  };
  Recorder r;
  std::vector<bool> gotLock;
  r.inDeviceCall = [&] { gotLock.push_back(otherThreadGetsLock(200ms)); };
  const tNotifyDispatch dispatch(r);
  dispatch.dispatch(&men, {NTF_STATUS_CHANGED, handle(0), 0});
  dispatch.dispatch(&men, {NTF_POW_V_ALARM, handle(0), 4});
  EXPECT_EQ(gotLock, (std::vector<bool>{false, false}));
  for (auto& f : askers) awaitOrAbort(f, 10s, "a thread waiting for the registry lock");

  // Without a device the dispatch holds nothing: the lock is free while the handler runs.
  class tFree : public tNotifyHandler {
   public:
    explicit tFree(std::function<bool()> probe) : fprobe(std::move(probe)) {}
    void onServerLink(uint64_t) override { free.push_back(fprobe()); }
    void onDeviceListLoaded() override { free.push_back(fprobe()); }
    std::vector<bool> free;

   private:
    std::function<bool()> fprobe;
  };
  tFree f([&] { return otherThreadGetsLock(10s); });
  tNotifyDispatch(f).dispatch(&men, {NTF_SERVER_LINK, 1, 0});
  tNotifyDispatch(f).dispatch(&men, {NTF_CMD_REPLY, 14, 0});
  EXPECT_EQ(f.free, (std::vector<bool>{true, true}));
}

// The dispatch reports each notification as taken before its handler runs: equal ones posted while
// it waited were merged into it, and one posted from the handler on is queued anew.
TEST_F(NotifyDispatch, ReportsEachNotificationTakenSoEqualOnesWaitOnce) {
  const uint64_t d = handle(0);
  auto post = [&] { host.notifier().post(tReceiver::Main, NTF_STATUS_CHANGED, d, 0); };
  post();
  post();
  EXPECT_EQ(host.mainReceiver->take().size(), 2u) << "nothing is merged before the consumer reports";
  Recorder r;
  r.inDeviceCall = post;  // a change that arrives while the handler runs
  tNotifyDispatch(r).dispatch(&men, {NTF_STATUS_CHANGED, d, 0});
  post();
  post();
  EXPECT_EQ(host.mainReceiver->take(), (std::vector<tNotification>{{NTF_STATUS_CHANGED, d, 0}}));
  EXPECT_EQ(host.notifier().pendingMerged(tReceiver::Main), 1u);
}

// A burst is handled in order, and all of it is taken before the first is acted on: a change that
// arrives while the first handler runs is queued anew even for a device whose own notification is
// further down the burst (the handler will read the records after it), and one not in the burst is
// merged into what waits.
TEST_F(NotifyDispatch, ABurstIsTakenWholeBeforeItsFirstIsActedOn) {
  const uint64_t d0 = handle(0), d1 = handle(1);
  auto& notifier = host.notifier();
  notifier.taken(tReceiver::Main, tNotification{NTF_SERVER_LINK, 0, 0});  // the consumer reports takes
  const std::vector<tNotification> burst = {{NTF_STATUS_CHANGED, d0, 0},
                                            {NTF_POC_VALUES, d1, 0},
                                            {NTF_CARD_PRESENT, d1, 0},
                                            {NTF_STATUS_CHANGED, d1, 0}};
  for (const tNotification& n : burst) notifier.post(tReceiver::Main, n.code, n.wParam, n.lParam);
  notifier.post(tReceiver::Main, NTF_CARD_PRESENT, d0, 0);  // waits, not in the burst
  ASSERT_EQ(host.mainReceiver->take().size(), burst.size() + 1);
  Recorder r;
  bool first = true;
  r.inDeviceCall = [&] {
    if (!std::exchange(first, false)) return;
    for (const tNotification& n : burst) notifier.post(tReceiver::Main, n.code, n.wParam, n.lParam);
    notifier.post(tReceiver::Main, NTF_CARD_PRESENT, d0, 0);
  };
  tNotifyDispatch(r).dispatch(&men, std::span<const tNotification>(burst));
  EXPECT_EQ(r.calls,
            (std::vector<tCall>{
                {"statusChanged", d0}, {"pocValues", 0, d1}, {"cardPresent", d1}, {"statusChanged", d1}}));
  EXPECT_EQ(host.mainReceiver->take(), burst) << "each of the burst is queued again, the waiting one merged";
  // Without a registry nothing is taken or handled.
  tNotifyDispatch(r).dispatch(nullptr, std::span<const tNotification>(burst));
  EXPECT_EQ(r.calls.size(), burst.size());
}

}  // namespace
