// What a server that repeats itself costs: one million CMD_DEV_LOST frames for a chassis (all but
// the first for a chassis that is already lost), one million status replies flipping between two states the
// console has not taken over yet, and one million equal presence replies, fed in the net worker's 5120-byte
// chunks to a registry whose main receiver keeps every notification (a console that does not keep up).
// Printed: the notifications queued and the growth of the resident set, against the baseline of the same run:
// the same receiver holding one notification per lost frame, as each repeat used to post one.
#include <cstdio>
#include <span>
#include <vector>

#include "ByteIO.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "ProcessFigures.h"
#include "tEvent.h"
#include "tHeadlessReceiver.h"
#include "tLinkHost.h"
#include "tNotifier.h"
#include "tobjBoxMen.h"

namespace {
constexpr size_t kChunk = 5120;
constexpr int kRepeats = 1'000'000;
constexpr uint16_t kDevice = 7;

class RepeatHost : public tLinkHost {
 public:
  tLinkSettings linkSettings() const override { return {}; }
  bool active() const override { return true; }
  tEvent& shutdownEvent() override { return fevent; }
  tNotifier& notifier() override { return fnotifier; }
  pboxpowalarms getrule(int32_t) override { return nullptr; }
  void evalpowalarm(tobjBox&) override {}
  int64_t logRowCount() override { return 0; }
  void shrinkLog(int64_t) override {}

 private:
  tEvent fevent;
  tNotifier fnotifier;
};

std::vector<uint8_t> deviceList() {
  std::vector<uint8_t> p(2);
  wr16(p, 0, 1);
  Box_Info_t b;
  b.Id = kDevice;
  b.SubMask = {255, 255, 255, 0, 0, 0};
  const auto r = b.bytes();
  p.insert(p.end(), r.begin(), r.end());
  return buildframe(CMD_RES_LIST, p, 0);
}

// `frames` repeated to kRepeats frames in all, handed over in chunks of whole frames that fill up to
// kChunk bytes, made in one buffer as they go: the stream itself takes no memory.
void feed(tobjBoxMen& men, const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunk + 256);
  for (int i = 0; i < kRepeats; ++i) {
    const auto& f = frames[static_cast<size_t>(i) % frames.size()];
    if (chunk.size() + f.size() > kChunk) {
      men.recvdata(chunk);
      chunk.clear();
    }
    chunk.insert(chunk.end(), f.begin(), f.end());
  }
  men.recvdata(chunk);
}
}  // namespace

int main() {
  RepeatHost host;
  auto main = std::make_shared<tHeadlessReceiver>();
  host.notifier().setReceiver(tReceiver::Main, main);
  tobjBoxMen men(host);
  men.recvdata(deviceList());
  men.recvdata(buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice));
  // The console reports what it takes, as its notification dispatch does.
  for (const tNotification& n : main->take()) host.notifier().taken(tReceiver::Main, n);

  const double rssBefore = statusMiB("VmRSS:");
  feed(men, {buildframe(CMD_DEV_LOST, {}, kDevice)});
  const size_t lost = main->count(NTF_BOX_OFF);
  men.recvdata(buildframe(CMD_EOC_STATUS, MSG_EOC_STATUS_t{}.bytes(), kDevice));  // back on line
  MSG_EOC_STATUS_t a;
  a.PoC_ConfigStatus = 1;
  MSG_EOC_STATUS_t b;
  b.PoC_SupplyStatus = 1;
  feed(men, {buildframe(CMD_EOC_STATUS, a.bytes(), kDevice), buildframe(CMD_EOC_STATUS, b.bytes(), kDevice)});
  const size_t changes = main->count(NTF_STATUS_CHANGED);
  std::vector<uint8_t> presence(ServiceCard_Present_t::size);
  ServiceCard_Present_t{0x8002, 2, 0, 0}.encode(presence);
  feed(men, {buildframe(CMD_CARD_PRESENT, presence, kDevice)});
  const size_t queued = main->all().size();
  const double rssAfter = statusMiB("VmRSS:");

  // Baseline: one queued notification for each lost frame.
  auto baseline = std::make_shared<tHeadlessReceiver>();
  const double baseBefore = statusMiB("VmRSS:");
  for (int i = 0; i < kRepeats; ++i) baseline->deliver({NTF_BOX_OFF, 1, 0});
  const double baseAfter = statusMiB("VmRSS:");

  std::printf("frames: %d lost, %d status, %d presence\n", kRepeats, kRepeats, kRepeats);
  std::printf("lost notifications: %zu, status changes queued: %zu, notifications queued in all: %zu\n", lost,
              changes, queued);
  std::printf("resident set growth: %.1f MiB\n", rssAfter - rssBefore);
  std::printf("baseline, %d notifications queued (one per lost frame): %.1f MiB\n", kRepeats,
              baseAfter - baseBefore);
  return lost == 1 && changes == 1 ? 0 : 1;
}
