// Inbound dispatch through the registry: device lists, added devices, the command table, the
// on-line state, and the registry's device operations. No worker runs here.
#include <gtest/gtest.h>

#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
#include "Notification.h"
#include "tobjBoxMen.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Builds an identity record whose ip comes from the low 16 bits of id: id 0x0102 gives 10.0.1.2.
// The mask has six bytes, of which the record shows four, and Version is 0x0800.
Box_Info_t info(uint32_t id, std::string name = "box") {
  Box_Info_t b;
  b.Id = id;
  b.fname = std::move(name);
  b.ip = {10, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  b.SubMask = {255, 255, 255, 0, 0xEE, 0xEE};
  b.GatewayAddr = {10, 0, 0, 1};
  b.Version = 0x0800;
  return b;
}

// A 16-bit count, cast to uint16_t, followed by each record's bytes. A separate count lets a test
// claim more records than the payload holds.
Bytes listPayload(const std::vector<Box_Info_t>& boxes, size_t count) {
  Bytes p(2);
  wr16(p, 0, static_cast<uint16_t>(count));
  for (const auto& b : boxes) {
    Bytes r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return p;
}
Bytes listPayload(const std::vector<Box_Info_t>& boxes) {
  return listPayload(boxes, boxes.size());
}

// Frames built with buildframe go through recvdata as received bytes. Notices are read from the
// host's main receiver.
class DispatchTest : public ::testing::Test {
 protected:
  // For per-device commands the tests pass the device Id as trailer, and the registry resolves it
  // with findboxbyframe.
  void frame(uint16_t cmd, const Bytes& payload = {}, uint16_t trailer = 0) {
    men.recvdata(buildframe(cmd, payload, trailer));
  }
  // Sends one list and discards its notices, so a test starts from known devices and an empty
  // queue.
  void load(const std::vector<uint32_t>& ids) {
    std::vector<Box_Info_t> boxes;
    for (auto id : ids) boxes.push_back(info(id));
    frame(CMD_RES_LIST, listPayload(boxes));
    host.mainReceiver->take();
  }
  // A limit of -1 makes any silence too long, so checkhello takes the link down. Limit 3 is
  // restored afterwards, so later checks do not use -1.
  void goOffline() {
    host.setServer(8088, -1);  // any silence exceeds the limit
    men.checkhello();
    host.setServer(8088, 3);
  }
  std::vector<tNotification> take() { return host.mainReceiver->take(); }

  FakeLinkHost host;
  tobjBoxMen men{host};
};
}  // namespace

// The 0xBEEF trailer has no effect on a list. Records keep list order at indexes 0 and 1, and the
// load posts NTF_CMD_REPLY 14 with 0. Indexes 2 and -1 give nullptr.
TEST_F(DispatchTest, ListLoadBuildsRecordsAndObjectsAndIgnoresTheTrailer) {
  frame(CMD_RES_LIST, listPayload({info(1, "North"), info(0x0102, "South")}), 0xBEEF);
  ASSERT_EQ(men.count(), 2);
  EXPECT_TRUE(men.loadRES());
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_CMD_REPLY, 14, 0}}));
  const tbox& r = men.getobjboxbyid(1)->boxRD();
  EXPECT_EQ(r.Id, 0x0102);
  EXPECT_EQ(r.fname, "South");
  EXPECT_EQ(r.ip, "10.0.1.2");
  EXPECT_EQ(r.SubMask, "255.255.255.0");
  EXPECT_EQ(r.GatewayAddr, "10.0.0.1");
  EXPECT_EQ(r.Dns, "");
  EXPECT_EQ(r.Version, 0x0800);
  EXPECT_EQ(men.getobjboxbyid(0)->boxRD().fname, "North");
  EXPECT_EQ(men.getobjboxbyid(2), nullptr);
  EXPECT_EQ(men.getobjboxbyid(-1), nullptr);
}

// Three lists are ignored: zero entries, a count of three with two records, and a one-byte
// payload. Nothing is loaded, loadRES stays false and nothing is posted.
TEST_F(DispatchTest, EmptyOrCutOffListIsIgnored) {
  frame(CMD_RES_LIST, listPayload({}));
  frame(CMD_RES_LIST, listPayload({info(1), info(2)}, 3));  // claims three, carries two
  frame(CMD_RES_LIST, Bytes{1});
  EXPECT_EQ(men.count(), 0);
  EXPECT_FALSE(men.loadRES());
  EXPECT_TRUE(take().empty());
}

// Ids 2 and 1 are already known and skipped. Ids 3 and 4 are appended after the existing objects,
// which keep their addresses. Each new one posts NTF_CMD_REPLY 0 with its handle.
TEST_F(DispatchTest, LaterListAppendsOnlyUnknownDevicesAndAnnouncesEachLikeAnAddedOne) {
  load({1, 2});
  tobjBox* first = men.getobjboxbyid(0);
  frame(CMD_RES_LIST, listPayload({info(2), info(3), info(1), info(4)}));
  ASSERT_EQ(men.count(), 4);
  EXPECT_EQ(men.getobjboxbyid(0), first);  // existing objects are kept
  EXPECT_EQ(men.getobjboxbyid(2)->boxRD().Id, 3);
  EXPECT_EQ(men.getobjboxbyid(3)->boxRD().Id, 4);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_CMD_REPLY, 0, men.getobjboxbyid(2)->handle()},
                                                {NTF_CMD_REPLY, 0, men.getobjboxbyid(3)->handle()}}));
  // Appended devices are reachable by frame Id at once.
  EXPECT_EQ(men.findboxbyframe(4), men.getobjboxbyid(3));
}

TEST_F(DispatchTest, AddReplyWithoutARequestAddsNothing) {
  load({1});
  // The link is down here, so no add request can be pending: every reply is unsolicited.
  men.addbox("192.168.0.77", "New rack");
  // Ids 2 to 5001: 5000 acknowledgements with the requested address and name, none of which may
  // add a device.
  for (uint16_t id = 2; id < 5002; ++id)
    frame(CMD_DEV_ADD, Box_AddAck_t{"192.168.0.77", "New rack", id}.bytes());
  EXPECT_EQ(men.count(), 1);
  EXPECT_TRUE(take().empty());
}

// Going off line posts NTF_SERVER_LINK 0. The next frame, a lost report for 7, first posts
// NTF_SERVER_LINK 1 and then the device's NTF_BOX_OFF.
TEST_F(DispatchTest, FirstFrameAfterSilenceAnnouncesOnLineBeforeItsOwnEffects) {
  load({7});
  goOffline();
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_SERVER_LINK, 0, 0}}));
  EXPECT_FALSE(men.online());
  tobjBox* box = men.getobjboxbyid(0);
  frame(CMD_DEV_LOST, {}, 7);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_SERVER_LINK, 1, 0}, {NTF_BOX_OFF, box->handle(), 0}}));
  EXPECT_TRUE(men.online());
}

// A server that repeats a report which changes nothing must not flood the console: a device lost
// while it is lost, a presence it already announced, a status change still waiting to be taken.
TEST_F(DispatchTest, RepeatedReportsThatChangeNothingPostNothing) {
  load({7});
  tobjBox* box = men.getobjboxbyid(0);
  const uint64_t h = box->handle();
  // Initialises device 7, posting NTF_BOX_ON with l=1.
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 7);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_BOX_ON, h, 1}}));
  // Saved to show that the million lost reports add exactly one fault.
  const uint32_t faults = box->nerror();

  // One million lost reports, handed over the way the net worker does, in chunks.
  Bytes chunk;
  const Bytes lost = buildframe(CMD_DEV_LOST, {}, 7);
  // 500 concatenated frames per chunk, sent 2000 times: 1,000,000 frames that recvdata has to
  // split.
  for (int i = 0; i < 500; ++i) chunk.insert(chunk.end(), lost.begin(), lost.end());
  for (int i = 0; i < 2000; ++i) men.recvdata(chunk);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_BOX_OFF, h, 0}}));
  EXPECT_EQ(box->nerror(), faults + 1);

  // Back on line, the next lost report is news again.
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 7);
  // The status brings the device back (NTF_BOX_ON, l=0), so this lost report posts NTF_BOX_OFF
  // again.
  frame(CMD_DEV_LOST, {}, 7);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_BOX_ON, h, 0}, {NTF_BOX_OFF, h, 0}}));
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 7);
  take();

  // The same presence twice is announced once; another presence again.
  auto presence = [](uint16_t slots) {
    // One presence block of ServiceCard_Present_t::size bytes with the given slot mask.
    Bytes b(ServiceCard_Present_t::size);
    ServiceCard_Present_t{slots, 2, 0, 0}.encode(b);
    return b;
  };
  // No device is current, so presence on an initialised device posts NTF_BOX_ON with l=0. The
  // identical second block is silent.
  frame(CMD_CARD_PRESENT, presence(0x8002), 7);
  frame(CMD_CARD_PRESENT, presence(0x8002), 7);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_BOX_ON, h, 0}}));
  // A different mask, 0x8003, counts as news again.
  frame(CMD_CARD_PRESENT, presence(0x8003), 7);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_BOX_ON, h, 0}}));
}

// Once NTF_STATUS_CHANGED is queued and not yet taken, further changes for the device are merged
// into it.
TEST_F(DispatchTest, AChangeRepeatedBeforeTheConsoleTakesItIsQueuedOnce) {
  load({7});
  tobjBox* box = men.getobjboxbyid(0);
  const uint64_t h = box->handle();
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 7);
  // The consumer reports what it takes, as the notification dispatch does.
  for (const tNotification& n : take()) host.notifier().taken(tReceiver::Main, n);
  MSG_EOC_STATUS_t a;
  // a and b each differ from the zero status and from each other in compared fields, so every
  // frame below is a change.
  a.PoC_ConfigStatus = 1;
  MSG_EOC_STATUS_t b;
  b.PoC_SupplyStatus = 1;
  Bytes chunk;
  for (const auto* s : {&a, &b}) {
    const Bytes f = buildframe(CMD_EOC_STATUS, s->bytes(), 7);
    chunk.insert(chunk.end(), f.begin(), f.end());
  }
  // 200,000 alternating change frames, which leave one queued notice.
  for (int i = 0; i < 100000; ++i) men.recvdata(chunk);
  std::vector<tNotification> queued = take();
  EXPECT_EQ(queued, (std::vector<tNotification>{{NTF_STATUS_CHANGED, h, 0}}));
  EXPECT_EQ(host.notifier().pendingMerged(tReceiver::Main), 1u);
  // Once taken, the next change is queued again.
  host.notifier().taken(tReceiver::Main, queued.front());
  // After taken(), a single change is queued again.
  frame(CMD_EOC_STATUS, a.bytes(), 7);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_STATUS_CHANGED, h, 0}}));
}

TEST_F(DispatchTest, AnyFrameEndsAnOffLinePeriod) {
  load({7});
  // A hello, a status for unknown device 999 and unknown command 99. Each ends the off-line period
  // and posts only NTF_SERVER_LINK 1.
  for (auto [cmd, trailer] : {std::pair<uint16_t, uint16_t>{CMD_HELLO, 0}, {CMD_EOC_STATUS, 999}, {99, 7}}) {
    goOffline();
    take();
    frame(cmd, MSG_EOC_STATUS_t{}.bytes(), trailer);
    EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_SERVER_LINK, 1, 0}})) << cmd;
  }
}

// Order matters: the first status initialises device 7, so presence then posts NTF_BOX_ON with
// l=0, and readings differ from zero so they post NTF_POC_VALUES. NET_SET and POC_SET reply only
// to the dialog, with 3 and 12 and no handle. NET_QUERY replies to the dialog with the handle.
// DEV_DEL, DEV_EDIT and 0x7777 post nothing.
TEST_F(DispatchTest, CommandTable) {
  load({7});
  tobjBox* box = men.getobjboxbyid(0);
  const uint64_t h = box->handle();
  struct Case {
    uint16_t cmd;
    Bytes payload;
    std::vector<tNotification> main;
    std::vector<tNotification> dialog;
  };
  MSG_EOC_CURRENT_VOLTAGE_t readings;
  readings.Port_Current[0] = 5;
  const Case cases[] = {
      {CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), {{NTF_BOX_ON, h, 1}}, {}},
      {CMD_NET_SET, {}, {}, {{NTF_CMD_REPLY, 3, 0}}},
      {CMD_POC_SET, {}, {}, {{NTF_CMD_REPLY, 12, 0}}},
      {CMD_NET_QUERY, NetCard_InfoQuery_t{}.bytes(), {}, {{NTF_CMD_REPLY, 4, h}}},
      {CMD_CARD_PRESENT, Bytes(8, 0), {{NTF_BOX_ON, h, 0}}, {}},
      {CMD_POC_CURRENT_VOLTAGE, readings.bytes(), {{NTF_POC_VALUES, h, 0}}, {}},
      {CMD_DEV_DEL, {}, {}, {}},
      {CMD_DEV_EDIT, Bytes(51, 0), {}, {}},
      {CMD_DEV_LOST, {}, {{NTF_BOX_OFF, h, 0}}, {}},
      {0x7777, Bytes(64, 0), {}, {}},
  };
  auto dialog = host.openDialog();
  for (const auto& c : cases) {
    frame(c.cmd, c.payload, 7);
    EXPECT_EQ(take(), c.main) << c.cmd;
    EXPECT_EQ(dialog->take(), c.dialog) << c.cmd;
  }
  // With the dialog closed, replies meant for it are dropped, not redirected to the main receiver.
  host.closeDialog();
  frame(CMD_NET_SET, {}, 7);  // no dialog open: no effect
  frame(CMD_POC_SET, {}, 7);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(dialog->all().empty());
}

TEST_F(DispatchTest, FramesForUnknownDevicesAreDropped) {
  load({7});
  // Trailers 8 and 0 name no loaded device. Both frames are dropped, and device 7 stays
  // uninitialised.
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 8);
  frame(CMD_DEV_LOST, {}, 0);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(men.getobjboxbyid(0)->inited());
}

TEST_F(DispatchTest, AnIdListedTwiceNamesOnlyTheFirstDeviceAndNoneAbove65535IsAddressed) {
  // 0x10005 and 5 share the low 16 bits 5. 70000 has low bits 4464, and findboxbyframe(4464) finds
  // nothing. Only the first device with a given Id is kept.
  load({0x10005, 5, 5, 70000});
  ASSERT_EQ(men.count(), 3);  // the second 5 is ignored
  EXPECT_EQ(men.getobjboxbyid(1)->boxRD().Id, 5);
  EXPECT_EQ(men.getobjboxbyid(2)->boxRD().Id, 70000);
  // Frame Id 5 reaches the device whose whole Id is 5, not 0x10005.
  EXPECT_EQ(men.findboxbyframe(5), men.getobjboxbyid(1));
  EXPECT_EQ(men.findboxbyframe(70000 & 0xFFFF), nullptr);
  // A later list repeating known ids adds nothing either.
  load({5, 70000, 0x10005});
  EXPECT_EQ(men.count(), 3);
  // Deleting the device with Id 5 leaves the others, which share its low 16 bits, in place.
  tobjBox* wide = men.getobjboxbyid(0);
  // After deleting Id 5, the lost report for trailer 5 reaches nothing. The 0x10005 device keeps
  // its initial single fault.
  men.delboxByHandle(men.getobjboxbyid(1)->handle());
  ASSERT_EQ(men.count(), 2);
  EXPECT_EQ(men.getobjboxbyid(0), wide);
  EXPECT_EQ(men.findboxbyframe(5), nullptr);
  frame(CMD_DEV_LOST, {}, 5);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(wide->nerror(), 1u);
}

TEST_F(DispatchTest, DeviceListNeverGrowsBeyondWhatFramesCanAddress) {
  // Lists of 1000 devices a frame (a frame holds at most 65,535 bytes) up to the limit, then more.
  for (uint32_t first = 1; first <= tobjBoxMen::kMaxDevices; first += 1000) {
    std::vector<uint32_t> ids;
    for (uint32_t id = first; id < first + 1000 && id <= tobjBoxMen::kMaxDevices; ++id) ids.push_back(id);
    load(ids);
  }
  ASSERT_EQ(men.count(), static_cast<int>(tobjBoxMen::kMaxDevices));
  // The registry is full, so both new ids are refused.
  load({70000, 70001});
  EXPECT_EQ(men.count(), static_cast<int>(tobjBoxMen::kMaxDevices));
  EXPECT_EQ(men.findboxbyframe(65535), men.getobjboxbyid(65534));
  // Deleting one makes room for exactly one.
  men.delboxByHandle(men.getobjboxbyid(0)->handle());
  // One free slot: 70000 is appended with one notice, and 70001 is refused.
  frame(CMD_RES_LIST, listPayload({info(70000), info(70001)}));
  EXPECT_EQ(take().size(), 1u);
  EXPECT_EQ(men.count(), static_cast<int>(tobjBoxMen::kMaxDevices));
}

TEST_F(DispatchTest, IdentityReplyThatRenumbersADeviceMovesItInTheIndex) {
  load({5});
  Bytes payload = info(6, "renamed").bytes();
  Bytes status = MSG_EOC_STATUS_t{}.bytes();
  payload.insert(payload.end(), status.begin(), status.end());
  // Device 5 reports Id 6. Its frame index moves from 5 to 6 with the same object, and the new
  // name is taken.
  frame(CMD_DEV_INFO, payload, 5);
  EXPECT_EQ(men.findboxbyframe(5), nullptr);
  EXPECT_EQ(men.findboxbyframe(6), men.getobjboxbyid(0));
  EXPECT_EQ(men.getobjboxbyid(0)->boxRD().fname, "renamed");
}

TEST_F(DispatchTest, IdentityReplyThatWouldDuplicateAnIdIsDropped) {
  load({5, 6});
  Bytes payload = info(6, "impostor").bytes();
  Bytes status = MSG_EOC_STATUS_t{}.bytes();
  payload.insert(payload.end(), status.begin(), status.end());
  // Id 6 already belongs to the second device. The whole reply is dropped: no notice, name and Id
  // unchanged, both frame ids as before.
  frame(CMD_DEV_INFO, payload, 5);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(men.getobjboxbyid(0)->boxRD().Id, 5);
  EXPECT_EQ(men.getobjboxbyid(0)->boxRD().fname, "box");
  EXPECT_EQ(men.findboxbyframe(5), men.getobjboxbyid(0));
  EXPECT_EQ(men.findboxbyframe(6), men.getobjboxbyid(1));
}

// The console deletes a device with its rule under the registry lock; a renumbered device must be
// gone afterwards, so a later reading for its new Id meets no device and no freed rule.
TEST_F(DispatchTest, RenumberedDeviceDeletedTheConsoleWayLeavesNothingBehind) {
  enum class Path { Record, Handle };
  // Both delete paths, by record and by handle, each with its own host and registry.
  for (Path path : {Path::Record, Path::Handle}) {
    FakeLinkHost h;
    tobjBoxMen reg(h);
    auto send = [&](uint16_t cmd, const Bytes& payload, uint16_t trailer) {
      reg.recvdata(buildframe(cmd, payload, trailer));
    };
    send(CMD_RES_LIST, listPayload({info(5)}), 0);
    tboxpowalarm& rule = h.addRule(5);
    rule.id = 77;
    Bytes identity = info(6, "renumbered").bytes();
    Bytes status = MSG_EOC_STATUS_t{}.bytes();
    identity.insert(identity.end(), status.begin(), status.end());
    send(CMD_DEV_INFO, identity, 5);  // initialised: its rule (looked up by its new Id 6) ...
    const uint64_t handle = reg.getobjboxbyid(0)->handle();
    reg.getobjboxbyid(0)->setpowalarms(&rule);  // ... is bound here as the console's cache would
    h.mainReceiver->take();
    {
      // The lock is held across lookup, rule removal and deletion, as the console holds it.
      auto held = reg.lock();
      tobjBox* box = reg.findByHandle(handle);
      ASSERT_NE(box, nullptr);
      h.removeRule(5);  // the console frees the rule first
      if (path == Path::Record)
        reg.delbox(box->boxRD());
      else
        reg.delboxByHandle(handle);
    }
    // The device is gone by handle, and readings for both old Id 5 and new Id 6 reach no device:
    // no evaluation and nothing posted.
    EXPECT_EQ(reg.count(), 0);
    EXPECT_EQ(reg.findByHandle(handle), nullptr);
    MSG_EOC_CURRENT_VOLTAGE_t readings;
    readings.Port_Current[0] = 9;
    send(CMD_POC_CURRENT_VOLTAGE, readings.bytes(), 6);
    send(CMD_POC_CURRENT_VOLTAGE, readings.bytes(), 5);
    EXPECT_EQ(h.evaluations.load(), 0);
    EXPECT_TRUE(h.mainReceiver->all().empty());
  }
}

TEST_F(DispatchTest, DeleteRemovesTheDeviceKeepsOrderAndForgetsItEverywhere) {
  load({1, 2, 3});
  tobjBox* second = men.getobjboxbyid(1);
  const uint64_t handle = second->handle();
  men.setcurbox(second);
  tbox unknown;
  unknown.Id = 99;
  // Id 99 is not listed; nothing is deleted.
  men.delbox(unknown);
  EXPECT_EQ(men.count(), 3);
  // Deleting keeps the order of the rest and clears the frame index, the handle lookup and the
  // current device.
  men.delbox(second->boxRD());
  ASSERT_EQ(men.count(), 2);
  EXPECT_EQ(men.getobjboxbyid(0)->boxRD().Id, 1);
  EXPECT_EQ(men.getobjboxbyid(1)->boxRD().Id, 3);
  EXPECT_EQ(men.findboxbyframe(2), nullptr);
  EXPECT_EQ(men.findByHandle(handle), nullptr);
  EXPECT_EQ(men.curbox(), nullptr);
}

TEST_F(DispatchTest, EditWithAChangedAddressMakesTheDeviceNewAgain) {
  load({1});
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 1);
  tobjBox* box = men.getobjboxbyid(0);
  ASSERT_TRUE(box->inited());
  tbox same = box->boxRD();
  same.fname = "renamed";
  // Only the name changes, so the device stays initialised.
  men.editbox(same);
  EXPECT_TRUE(box->inited());
  tbox moved = box->boxRD();
  moved.ip = "10.9.9.9";
  // A changed ip makes the device new again, so the next status announces first contact with l=1.
  men.editbox(moved);
  EXPECT_FALSE(box->inited());
  EXPECT_TRUE(box->isfirsted());
  take();
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 1);
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_BOX_ON, box->handle(), 1}}));
}

TEST_F(DispatchTest, AlarmCheckAndClear) {
  load({1, 2});
  // Neither device has reported yet, and the alarm is on.
  EXPECT_TRUE(men.checkalarm());  // devices that never reported keep the alarm on
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 2);
  std::vector<int32_t> shown;
  // Here the callback sees only device 2, the one that reported. Afterwards checkalarm is false
  // until device 2 is lost again.
  men.clearalarm([&](tobjBox& b) { shown.push_back(b.boxRD().Id); });
  EXPECT_FALSE(men.checkalarm());
  EXPECT_EQ(shown, std::vector<int32_t>{2});
  frame(CMD_DEV_LOST, {}, 2);
  EXPECT_TRUE(men.checkalarm());
}

TEST_F(DispatchTest, FailureInsideADispatchIsCaughtAndTheStreamGoesOn) {
  load({1});
  frame(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), 1);
  // A rule is bound and evaluations are made to fail, so a changed reading triggers a failing
  // evaluation.
  men.getobjboxbyid(0)->setpowalarms(&host.addRule(1));
  host.failEvaluations(true);
  MSG_EOC_CURRENT_VOLTAGE_t r;
  r.Port_Current[0] = 1;
  take();
  testing::internal::CaptureStderr();
  Bytes twoFrames = buildframe(CMD_POC_CURRENT_VOLTAGE, r.bytes(), 1);
  Bytes lost = buildframe(CMD_DEV_LOST, {}, 1);
  twoFrames.insert(twoFrames.end(), lost.begin(), lost.end());
  // Readings and a lost report in one chunk. The failure is caught and the lost frame after it is
  // still dispatched.
  men.recvdata(twoFrames);
  r.Port_Current[0] = 2;
  frame(CMD_POC_CURRENT_VOLTAGE, r.bytes(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("event log write failed"), std::string::npos);
  EXPECT_EQ(err.find("event log write failed"), err.rfind("event log write failed"));  // reported once
  // The failure text appears once across both reading frames. Only NTF_BOX_OFF reaches the main
  // receiver.
  EXPECT_EQ(take(), (std::vector<tNotification>{{NTF_BOX_OFF, men.getobjboxbyid(0)->handle(), 0}}));
}

TEST(PocPass, EventLogSizeGuardRunsEveryThreeHundredPasses) {
  // 2,000,001 rows clears the log at each guard and 2,000,000 does not, so the limit lies between
  // them. kSizeGuardPasses - 1 passes clear nothing; the next pass does.
  for (auto [rows, clears] : {std::pair<int64_t, int>{2000001, 1}, {2000000, 0}}) {
    FakeLinkHost host;
    tobjBoxMen men(host);
    host.setLogRows(rows);
    for (int i = 0; i < tobjBoxMen::kSizeGuardPasses - 1; ++i) men.pocPass();
    EXPECT_EQ(host.logClears.load(), 0) << rows;
    men.pocPass();
    EXPECT_EQ(host.logClears.load(), clears) << rows;
    // Set again so the second guard sees the same row count as the first.
    host.setLogRows(rows);
    for (int i = 0; i < tobjBoxMen::kSizeGuardPasses; ++i) men.pocPass();
    EXPECT_EQ(host.logClears.load(), 2 * clears) << rows;
  }
}

namespace {
// First-query due times of every device, relative to `from`, in seconds.
std::vector<double> dueAfter(const tobjBoxMen& men, tobjBox::Clock::time_point from) {
  std::vector<double> due;
  for (int i = 0; i < men.count(); ++i) {
    // The due time is taken as powquerytime plus the 3 s period, as the cases below expect.
    auto at = men.getobjboxbyid(i)->powquerytime() + std::chrono::seconds(3);
    due.push_back(std::chrono::duration<double>(at - from).count());
  }
  return due;
}
}  // namespace

// First PoC queries: one second per list index while that fits one 3 s query period, otherwise
// spread evenly over one period, so no device waits beyond it.
TEST_F(DispatchTest, FirstPocQueriesFallInsideOneQueryPeriod) {
  struct Case {
    size_t devices;
    double step;  // seconds between neighbours
  };
  // Up to three devices are one second apart. Beyond that the step is 3 s divided by the count: 4
  // gives 0.75, 1000 gives 0.003, 5000 gives 0.0006.
  for (const Case c : {Case{1, 0.0}, Case{3, 1.0}, Case{4, 0.75}, Case{1000, 0.003}, Case{5000, 0.0006}}) {
    FakeLinkHost h;
    tobjBoxMen reg(h);
    std::vector<Box_Info_t> boxes;
    for (size_t i = 0; i < c.devices; ++i) boxes.push_back(info(static_cast<uint32_t>(i + 1)));
    // Sent in lists of at most 1000 records, as elsewhere.
    for (size_t first = 0; first < boxes.size(); first += 1000) {
      std::vector<Box_Info_t> part(boxes.begin() + first,
                                   boxes.begin() + std::min(first + 1000, boxes.size()));
      reg.recvdata(buildframe(CMD_RES_LIST, listPayload(part), 0));
    }
    // t0 is taken before initpowquery, so the first device is due about 3 s after it and the last
    // before 6 s.
    const auto t0 = tobjBox::Clock::now();
    reg.initpowquery();
    const auto due = dueAfter(reg, t0);
    ASSERT_EQ(due.size(), c.devices);
    EXPECT_NEAR(due.front(), 3.0, 0.05) << c.devices;
    EXPECT_LT(due.back(), 6.0) << c.devices;
    for (size_t i = 1; i < due.size(); ++i)
      ASSERT_NEAR(due[i] - due[i - 1], c.step, 1e-6) << c.devices << " at " << i;
  }
}

TEST_F(DispatchTest, DevicesAppendedByLaterListsAreSpreadOverOnePeriodToo) {
  load({1, 2});
  // Starts the devices before more arrive, so the later list meets running query timing.
  men.startdev();
  std::vector<Box_Info_t> more;
  for (uint32_t id = 100; id < 1100; ++id) more.push_back(info(id));
  const auto t1 = tobjBox::Clock::now();
  frame(CMD_RES_LIST, listPayload(more));
  ASSERT_EQ(men.count(), 1002);
  // The time spent handling the list bounds how late the first appended device may be due.
  const double took = std::chrono::duration<double>(tobjBox::Clock::now() - t1).count();
  auto due = dueAfter(men, t1);
  due.erase(due.begin(), due.begin() + 2);  // the two listed first
  // The first is due one period after the list arrived, the last within the period after it.
  EXPECT_GE(due.front(), 3.0);
  EXPECT_LE(due.front(), 3.0 + took);
  EXPECT_LT(due.back() - due.front(), 3.0);
  // Evenly: a third of them in each second of that period.
  for (int second = 0; second < 3; ++second) {
    // About 1000/3 appended devices fall in each second of the period, within 2.
    auto inSecond = std::count_if(due.begin(), due.end(), [&](double d) {
      return d >= due.front() + second && d < due.front() + second + 1;
    });
    EXPECT_NEAR(static_cast<double>(inSecond), 1000.0 / 3, 2.0) << second;
  }
}
