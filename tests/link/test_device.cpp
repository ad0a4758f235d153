// Device state: status sequences, identity, presence, network settings and readings.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "FakeLinkHost.h"
#include "Notification.h"
#include "tobjBox.h"
#include "tobjBoxMen.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Each test gets a fresh host, a registry bound to it, and one device built from a record with Id
// 42 at 10.0.0.42. Notifications that the device posts are read back from the host's main
// receiver.
class DeviceTest : public ::testing::Test {
 protected:
  // The server port is set before the device is built. The record leaves PortNum unset, yet the
  // first test expects 9099, the value given here.
  DeviceTest() {
    host.setServer(9099);
    tbox rec;
    rec.Id = 42;
    rec.ip = "10.0.0.42";
    rec.SubMask = "255.255.255.0";
    box = std::make_unique<tobjBox>(rec, men);
  }
  // Drains the main receiver, so each call returns only what was posted since the previous call.
  // Tests also call it just to discard earlier notices.
  std::vector<tNotification> take() { return host.mainReceiver->take(); }
  // Builds the notification expected from this fixture's device: the code, the device handle, then
  // l. For NTF_BOX_ON, an l of 1 marks first contact.
  tNotification on(uint16_t code, uint64_t l) const { return {code, box->handle(), l}; }

  FakeLinkHost host;
  // Declared after host and before box, so the registry outlives the device and is destroyed
  // before the host it refers to.
  tobjBoxMen men{host};
  std::unique_ptr<tobjBox> box;
};

// The raw bytes handed to setstatus, as they would arrive in a frame.
Bytes statusBytes(const MSG_EOC_STATUS_t& s) {
  return s.bytes();
}

// Baseline status, with P1 link set and PoC_ConfigStatus 0x000F. It differs from the default
// status, so the change tests start from a non-zero value.
MSG_EOC_STATUS_t linkUp() {
  MSG_EOC_STATUS_t s;
  s.P1.link = 1;
  s.PoC_ConfigStatus = 0x000F;
  return s;
}
}  // namespace

// A new device is not initialised and still awaits first contact. It has one fault counted, an
// all-zero status and no power-alarm rule. A second device gets a different handle.
TEST_F(DeviceTest, CreatedNewWithConfiguredPortAndOneFault) {
  EXPECT_EQ(box->boxRD().PortNum, 9099);
  EXPECT_FALSE(box->inited());
  EXPECT_TRUE(box->isfirsted());
  EXPECT_EQ(box->nerror(), 1u);
  EXPECT_EQ(box->status(), MSG_EOC_STATUS_t{});
  EXPECT_EQ(box->powalarms(), nullptr);
  tobjBox other(tbox{}, men);
  EXPECT_NE(other.handle(), box->handle());
}

// The first status posts NTF_BOX_ON with l=1, clears the fault count and is stored. An identical
// second status posts nothing.
TEST_F(DeviceTest, FirstStatusAnnouncesFirstContactOnceThenRepeatsAreSilent) {
  box->setstatus(statusBytes(linkUp()));
  EXPECT_EQ(take(), (std::vector{on(NTF_BOX_ON, 1)}));
  EXPECT_TRUE(box->inited());
  EXPECT_FALSE(box->isfirsted());
  EXPECT_EQ(box->nerror(), 0u);
  EXPECT_EQ(box->status(), linkUp());
  box->setstatus(statusBytes(linkUp()));
  EXPECT_TRUE(take().empty());
}

// A status equal to the stored all-zero one still initialises, so first contact does not depend on
// the change comparison.
TEST_F(DeviceTest, FirstStatusEqualToTheZeroStatusStillInitialises) {
  box->setstatus(statusBytes({}));
  EXPECT_EQ(take(), (std::vector{on(NTF_BOX_ON, 1)}));
  EXPECT_TRUE(box->inited());
}

// The second setlost adds no notice and no fault. The next status equals the stored one but still
// posts NTF_BOX_ON, now with l=0 because first contact is already past.
TEST_F(DeviceTest, StatusAfterLostAnnouncesBackOnLineEvenWhenUnchanged) {
  box->setstatus(statusBytes(linkUp()));
  take();
  box->setlost();
  box->setlost();  // lost while lost: nothing new, nothing posted or counted
  EXPECT_EQ(take(), (std::vector{on(NTF_BOX_OFF, 0)}));
  EXPECT_FALSE(box->inited());
  EXPECT_EQ(box->nerror(), 1u);
  box->setstatus(statusBytes(linkUp()));
  EXPECT_EQ(take(), (std::vector{on(NTF_BOX_ON, 0)}));
  EXPECT_TRUE(box->inited());
  EXPECT_EQ(box->nerror(), 0u);
}

// Each case flips one field of linkUp. The six marked true post NTF_STATUS_CHANGED. Coax2.link,
// P1.speed, P2.TxCounter and P3.mode post nothing.
TEST_F(DeviceTest, OnlyTheSixComparedFieldsCountAsAChange) {
  struct Case {
    const char* field;
    std::function<void(MSG_EOC_STATUS_t&)> change;
    bool counts;
  };
  const Case cases[] = {
      {"PoC_SupplyStatus", [](auto& s) { s.PoC_SupplyStatus ^= 1; }, true},
      {"PoC_ConfigStatus", [](auto& s) { s.PoC_ConfigStatus ^= 0x8000; }, true},
      {"P1.link", [](auto& s) { s.P1.link ^= 1; }, true},
      {"P2.link", [](auto& s) { s.P2.link ^= 1; }, true},
      {"P3.link", [](auto& s) { s.P3.link ^= 1; }, true},
      {"FarEnd_EoC_Present", [](auto& s) { s.FarEnd_EoC_Present ^= 4; }, true},
      {"Coax2.link", [](auto& s) { s.Coax2.link ^= 1; }, false},
      {"P1.speed", [](auto& s) { s.P1.speed = 2; }, false},
      {"P2.TxCounter", [](auto& s) { s.P2.TxCounter += 100; }, false},
      {"P3.mode", [](auto& s) { s.P3.mode ^= 1; }, false},
  };
  // A fresh device for each case, so every case starts from linkUp accepted and with nothing
  // pending. The take() after the first status discards its NTF_BOX_ON.
  for (const auto& c : cases) {
    tobjBox dev(tbox{}, men);
    dev.setstatus(statusBytes(linkUp()));
    take();
    MSG_EOC_STATUS_t next = linkUp();
    c.change(next);
    dev.setstatus(statusBytes(next));
    auto got = take();
    if (c.counts) {
      EXPECT_EQ(got, (std::vector<tNotification>{{NTF_STATUS_CHANGED, dev.handle(), 0}})) << c.field;
    } else {
      EXPECT_TRUE(got.empty()) << c.field;
    }
    // The accepted status waits for the console; the new one is always kept.
    EXPECT_EQ(dev.status(), linkUp()) << c.field;
    EXPECT_EQ(dev.statusNew(), next) << c.field;
  }
}

// Each block here is too short for its setter: the status and identity blocks by exactly one byte.
// None of them posts, stores or initialises anything, and the fixture's address survives.
TEST_F(DeviceTest, ShortStatusIsDropped) {
  Bytes shortStatus = statusBytes(linkUp());
  shortStatus.pop_back();
  box->setstatus(shortStatus);
  // The identity reply is a Box_Info_t followed by a status, so the smallest accepted length is
  // the sum of both sizes. This is one byte less.
  box->setboxinfo(Bytes(Box_Info_t::size + MSG_EOC_STATUS_t::size - 1, 1));
  box->setpresent(Bytes(7, 1));
  box->setnetinfo(Bytes(23, 1));
  box->recvcurvol(Bytes(63, 1));
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(box->inited());
  EXPECT_EQ(box->statusNew(), MSG_EOC_STATUS_t{});
  EXPECT_EQ(box->boxRD().ip, "10.0.0.42");
  EXPECT_EQ(box->curvol(), MSG_EOC_CURRENT_VOLTAGE_t{});
}

// The device takes name and addresses from the identity part, turning byte arrays into dotted
// strings. It takes the status that follows, binds the host's rule for Id 42 and posts first
// contact.
TEST_F(DeviceTest, IdentityReplyTakesIdentityAndAnnouncesFirstContactEachTime) {
  Box_Info_t info;
  info.Id = 42;
  info.fname = "Hall B";
  info.ip = {172, 16, 0, 9};
  info.SubMask = {255, 255, 0, 0, 9, 9};
  info.GatewayAddr = {172, 16, 0, 1};
  // High byte 0x1F, which the PortType table maps to 4. That is the value boxporttype is expected
  // to return below.
  info.Version = 0x1F02;
  Bytes payload = info.bytes();
  Bytes status = statusBytes(linkUp());
  payload.insert(payload.end(), status.begin(), status.end());
  // The rule must exist before the reply arrives, since the device binds it while handling the
  // reply.
  host.addRule(42);

  box->setboxinfo(payload);
  EXPECT_EQ(take(), (std::vector{on(NTF_BOX_ON, 1)}));
  EXPECT_EQ(box->boxRD().fname, "Hall B");
  EXPECT_EQ(box->boxRD().ip, "172.16.0.9");
  EXPECT_EQ(box->boxRD().SubMask, "255.255.0.0");
  EXPECT_EQ(box->boxRD().GatewayAddr, "172.16.0.1");
  EXPECT_EQ(box->boxporttype(), 4);
  EXPECT_TRUE(box->inited());
  EXPECT_TRUE(box->isfirsted());  // Identified, not yet Initialised
  EXPECT_EQ(box->status(), linkUp());
  EXPECT_EQ(box->powalarms(), host.getrule(42));
  // Identified, then the status: announced a second time with the first-contact flag.
  box->setstatus(status);
  EXPECT_EQ(take(), (std::vector{on(NTF_BOX_ON, 1)}));
  EXPECT_FALSE(box->isfirsted());
}

// Presence is stored on every whole block but announced only after initialisation. While this
// device is the registry's current device it posts NTF_CARD_PRESENT, otherwise NTF_BOX_ON with
// l=0.
TEST_F(DeviceTest, PresenceIsStoredAndAnnouncedOnlyOnceInitialised) {
  const ServiceCard_Present_t p{0x8002, 2, 0, 0};
  Bytes bytes(8);
  p.encode(bytes);
  box->setpresent(bytes);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(box->present(), p);

  box->setstatus(statusBytes(linkUp()));
  take();
  box->setpresent(bytes);  // not the current device
  EXPECT_EQ(take(), (std::vector{on(NTF_BOX_ON, 0)}));
  men.setcurbox(box.get());
  box->setpresent(bytes);
  EXPECT_EQ(take(), (std::vector{on(NTF_CARD_PRESENT, 0)}));
  // Cleared because box is destroyed before men, so the registry must not keep pointing at it.
  men.setcurbox(nullptr);
}

// ip, mask and gateway replace the record's strings, while Dns and PortNum keep theirs: empty and
// 9099. Without a dialog nothing is posted. With one open, only the dialog hears.
TEST_F(DeviceTest, NetworkSettingsReplyUpdatesAddressesAndReachesOnlyAnOpenDialog) {
  NetCard_InfoQuery_t q;
  q.IpAddr = {10, 1, 2, 3};
  q.SubMask = {255, 0, 0, 0};
  q.GatewayAddr = {10, 0, 0, 1};
  q.Dns = {8, 8, 8, 8};
  q.PortNum = 77;
  box->setnetinfo(q.bytes());
  EXPECT_EQ(box->boxRD().ip, "10.1.2.3");
  EXPECT_EQ(box->boxRD().SubMask, "255.0.0.0");
  EXPECT_EQ(box->boxRD().GatewayAddr, "10.0.0.1");
  EXPECT_EQ(box->boxRD().Dns, "");
  EXPECT_EQ(box->boxRD().PortNum, 9099);
  EXPECT_TRUE(take().empty());

  auto dialog = host.openDialog();
  box->setnetinfo(q.bytes());
  // Unlike on(), this notice has 4 in the middle field and the device handle last.
  EXPECT_EQ(dialog->all(), (std::vector<tNotification>{{NTF_CMD_REPLY, 4, box->handle()}}));
  EXPECT_TRUE(take().empty());
}

// A block equal to the stored one is silent. A changed block is stored and posts NTF_POC_VALUES.
// The host evaluates alarms only when a rule is bound, and only for changed blocks.
TEST_F(DeviceTest, ReadingsAreEvaluatedOnlyWhenChangedAndOnlyWithARule) {
  MSG_EOC_CURRENT_VOLTAGE_t r;
  box->recvcurvol(r.bytes());  // equals the stored all-zero block
  EXPECT_TRUE(take().empty());

  r.Port_Current[3] = 100;
  box->recvcurvol(r.bytes());
  EXPECT_EQ(take(), (std::vector{on(NTF_POC_VALUES, 0)}));
  EXPECT_EQ(box->curvol(), r);
  EXPECT_EQ(host.evaluations.load(), 0);  // no rule

  // addRule returns a reference; its address is what binds the rule.
  box->setpowalarms(&host.addRule(42));
  r.Port_Voltage[15] = 9;
  box->recvcurvol(r.bytes());
  // The repeat equals the stored block, so one notice and one evaluation result, and the
  // evaluation is recorded against this device's handle.
  box->recvcurvol(r.bytes());
  EXPECT_EQ(take(), (std::vector{on(NTF_POC_VALUES, 0)}));
  EXPECT_EQ(host.evaluations.load(), 1);
  EXPECT_EQ(host.lastEvaluated.load(), box->handle());
}

// Trace: from 0, code 1 leaves 0; two code-0 calls bring it to 2; code 5 then leaves 1.
TEST_F(DeviceTest, FaultCount) {
  box->setnerror(0);
  box->EocDealError(1);
  EXPECT_EQ(box->nerror(), 0u);
  box->EocDealError(0);
  box->EocDealError(0);
  EXPECT_EQ(box->nerror(), 2u);
  box->EocDealError(5);
  EXPECT_EQ(box->nerror(), 1u);
}

TEST(PortType, VersionHighByteTable) {
  const std::pair<uint16_t, int> cases[] = {{0x0400, 3}, {0x08FF, 2}, {0x0F00, 1}, {0x1401, 6},
                                            {0x1800, 5}, {0x1A05, 8}, {0x1F00, 4}, {0x2000, 7},
                                            {0x2100, 1}, {0x0000, 1}, {0xFFFF, 1}, {0x0104, 1}};
  // Versions such as 0x0000, 0xFFFF, 0x2100, 0x0104 and 0x0F00 all give type 1. 0x0400 and 0x08FF
  // give 3 and 2.
  for (auto [version, type] : cases) EXPECT_EQ(boxporttypeOf(version), type) << std::hex << version;
  const std::pair<int, int> ports[] = {{1, 16}, {2, 8}, {3, 4}, {4, 16}, {5, 8}, {6, 4}, {7, 4}, {8, 10}};
  // PoC port count for each type 1 to 8.
  for (auto [type, n] : ports) EXPECT_EQ(pocPortsOf(type), n) << type;
}

namespace {
// A host that keeps every reading block handed to it, as the readings history does.
class RecordingHost : public FakeLinkHost {
 public:
  void recordreadings(tobjBox& box, const MSG_EOC_CURRENT_VOLTAGE_t& readings) override {
    // Keeps the handle and a copy of every block in call order, so the whole sequence can be
    // compared at once.
    recorded.emplace_back(box.handle(), readings);
  }
  std::vector<std::pair<uint64_t, MSG_EOC_CURRENT_VOLTAGE_t>> recorded;
};
}  // namespace

// Every whole reading block reaches the host, repeats included and before the comparison that
// drops them; a cut-off block reaches nothing and leaves the time of the last one.
TEST(DeviceReadings, EveryWholeBlockIsHandedToTheHostInOrder) {
  RecordingHost host;
  tobjBoxMen men(host);
  tbox rec;
  rec.Id = 7;
  tobjBox box(rec, men);
  MSG_EOC_CURRENT_VOLTAGE_t a, b;
  a.Port_Current[0] = 11;
  b.Port_Voltage[9] = 0x1234;
  // A fixed base time. Each step arrives one second later, through recvcurvol's explicit time
  // argument.
  const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
  struct Step {
    Bytes bytes;
    bool whole;
  };
  // a twice, a cut-off 63-byte block, b, then the all-zero block, which returns the readings to
  // their starting value.
  const Step steps[] = {{a.bytes(), true},
                        {a.bytes(), true},
                        {Bytes(63, 5), false},
                        {b.bytes(), true},
                        {MSG_EOC_CURRENT_VOLTAGE_t{}.bytes(), true}};
  std::vector<std::pair<uint64_t, MSG_EOC_CURRENT_VOLTAGE_t>> expected;
  int second = 0;
  for (const Step& s : steps) {
    // Read before the call, because a cut-off block must leave the time unchanged.
    const auto before = box.curvolTime();
    const auto at = t0 + std::chrono::seconds(++second);
    box.recvcurvol(s.bytes, at);
    // Built by parsing the same bytes, so the repeated a is expected twice.
    if (s.whole) expected.emplace_back(box.handle(), *MSG_EOC_CURRENT_VOLTAGE_t::parse(s.bytes));
    EXPECT_EQ(box.curvolTime(), s.whole ? at : before) << second;
  }
  EXPECT_EQ(host.recorded, expected);
  // The last whole block, all zeros, is what stays stored.
  EXPECT_EQ(box.curvol(), MSG_EOC_CURRENT_VOLTAGE_t{});
}
