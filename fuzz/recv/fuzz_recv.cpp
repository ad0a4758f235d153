// Feeds arbitrary bytes through the registry's receive path: the input is a sequence of control
// bytes, each followed by the chunk it announces, with a few registry operations mixed in, so
// chunk boundaries, stray bytes, impossible lengths and every command reach the dispatcher with
// devices present. Next to the registry a bare receive state gets the same chunks, and the frames
// it cuts must be the ones a plain position-by-position search finds in the whole stream.
//
// One host and registry serve many inputs (building them, with the PoC worker's thread, costs more
// than most inputs). Each input starts from the same state: after each input its devices are
// removed and the initial list is loaded again, so every device object is new, and the next
// input's bytes come as a connection of their own, so nothing this one left half done is read.
// An input thus frees what it allocated, and the fuzzer's leak check stays quiet. Every
// kInputsPerRig inputs the host and registry are built anew, so their creation, the first list
// and their shutdown stay covered as well.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ByteIO.h"
#include "Commands.h"
#include "FakeLinkHost.h"
#include "FrameCodec.h"
#include "tobjBoxMen.h"

namespace {

constexpr int kInputsPerRig = 2000;

const std::vector<uint8_t>& initialList() {
  static const std::vector<uint8_t> frame = [] {
    const uint32_t ids[] = {1, 2, 3, 0x0102, 0x10001};
    std::vector<uint8_t> p(2);
    wr16(p, 0, static_cast<uint16_t>(std::size(ids)));
    for (uint32_t id : ids) {
      Box_Info_t b;
      b.Id = id;
      b.SubMask = {255, 255, 255, 0, 0, 0};
      auto r = b.bytes();
      p.insert(p.end(), r.begin(), r.end());
    }
    return buildframe(CMD_RES_LIST, p, 0);
  }();
  return frame;
}

struct Cut {
  uint16_t cmdtype;
  std::vector<uint8_t> payload;
  uint16_t trailer;
  bool operator==(const Cut&) const = default;
};

// Every position in turn: a header where FF FF FE FE carries a length of 6 .. 65531, its frame
// taken once all of it is there.
std::vector<Cut> referenceCuts(std::span<const uint8_t> s) {
  std::vector<Cut> out;
  size_t pos = 0;
  while (pos + kFrameOverhead <= s.size()) {
    const size_t len = rd16(s, pos + 6);
    if (rd32(s, pos) == 0xFEFEFFFF && len >= 6 && len + 4 <= 0xFFFF) {
      const size_t total = len + 4;
      if (pos + total > s.size()) break;
      const auto payload = s.subspan(pos + kPayloadOffset, total - kFrameOverhead);
      out.push_back({rd16(s, pos + 4), {payload.begin(), payload.end()}, rd16(s, pos + total - 2)});
      pos += total;
      continue;
    }
    ++pos;
  }
  return out;
}

void operate(tobjBoxMen& men, FakeLinkHost& host, uint8_t op, uint8_t arg) {
  tobjBox* box = men.getobjboxbyid(arg % 8);
  switch (op) {
    case 0xF0:
      if (box) men.delbox(box->boxRD());
      break;
    case 0xF1:
      men.clearalarm([](tobjBox& b) { b.EocDealError(1); });
      break;
    case 0xF2:
      men.setcurbox(box);
      break;
    case 0xF3:
      if (box) {
        tbox r = box->boxRD();
        r.ip = "10.1.1." + std::to_string(arg);
        men.editbox(r);
      }
      break;
    case 0xF4:
      (arg & 1) ? (void)host.openDialog() : host.closeDialog();
      break;
    default:
      host.mainReceiver->take();
      break;
  }
}

// The host, its rules and the registry with polling on, and the bare receive state with the frames
// it cut.
struct tRig {
  tRig() {
    host.addRule(1);
    host.addRule(0x0102);
    men.recvdata(initialList());
    men.startdev();  // polling on; the PoC worker sends nothing: the link is closed
    (void)host.mainReceiver->take();
  }
  // Back to the state the first input found: the same devices, as new objects, nothing current,
  // no open dialog, no notification left over and nothing held or cut by the bare receive state.
  void reset() {
    cuts.clear();
    plain.reset();
    auto held = men.lock();
    while (men.count() > 0) men.delboxByHandle(men.getobjboxbyid(men.count() - 1)->handle());
    men.setcurbox(nullptr);
    host.closeDialog();
    men.recvfrom(++connection, initialList());
    (void)host.mainReceiver->take();
  }
  FakeLinkHost host;
  tobjBoxMen men{host};
  uint64_t connection = 0;
  std::vector<Cut> cuts;
  tRecvState plain{[this](const tFrame& f) {
                     cuts.push_back({f.cmdtype, {f.payload.begin(), f.payload.end()}, f.trailer});
                   },
                   [] { return true; }};
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer's first call, with no input, is not counted for coverage: nothing is built for it.
  if (size == 0) return 0;
  static std::unique_ptr<tRig> rig;
  static int inputs = 0;
  if (!rig || ++inputs >= kInputsPerRig) {
    rig.reset();
    rig = std::make_unique<tRig>();
    inputs = 0;
  }
  tobjBoxMen& men = rig->men;
  FakeLinkHost& host = rig->host;
  tRecvState& plain = rig->plain;
  std::vector<uint8_t> stream;

  std::span<const uint8_t> in(data, size);
  while (!in.empty()) {
    const uint8_t control = in[0];
    in = in.subspan(1);
    if (control >= 0xF0) {
      if (in.empty()) break;
      operate(men, host, control, in[0]);
      in = in.subspan(1);
      continue;
    }
    // Chunk lengths 1..240, stretched so that multi-kilobyte frames are reachable too.
    size_t len = control < 0xC0 ? control + 1u : (control - 0xBFu) * 160u;
    len = std::min(len, in.size());
    men.recvfrom(rig->connection, in.first(len));
    plain.recvdata(in.first(len));
    stream.insert(stream.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(len));
    in = in.subspan(len);
  }
  // However the chunks fell, the frames cut are the stream's, and what is held is its tail.
  if (rig->cuts != referenceCuts(stream)) __builtin_trap();
  if (plain.frecvlen() > stream.size() ||
      !std::equal(plain.held().begin(), plain.held().end(),
                  stream.end() - static_cast<std::ptrdiff_t>(plain.frecvlen())))
    __builtin_trap();
  // The poll pass is left out: it pauses 10 ms for every added device and sends nothing here.
  men.querypow();
  (void)men.checkalarm();
  rig->reset();
  return 0;
}
