// Throughput of the receive path: a recorded 64 MiB stream of mixed frames (keep-alives, status
// replies, readings, some stray bytes) fed in 5120-byte chunks through the registry's frame cutter
// and dispatcher, to devices whose replies repeat what they hold and so change nothing. The
// baseline is memcpy of the same bytes in the same chunks, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "ByteIO.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "tEvent.h"
#include "tLinkHost.h"
#include "tNotifier.h"
#include "tobjBoxMen.h"

namespace {
constexpr size_t kStreamBytes = size_t{64} << 20;
constexpr size_t kChunk = 5120;
constexpr uint16_t kDevices = 1000;

// A host with no receivers registered: notifications are dropped, no device has a rule.
class BenchHost : public tLinkHost {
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

const std::vector<uint8_t>& recordedStream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> s;
    s.reserve(kStreamBytes + 256);
    std::mt19937 rng(2026);
    const auto hello = buildframe(CMD_HELLO, {}, 0);
    const auto status = MSG_EOC_STATUS_t{}.bytes();
    const auto readings = MSG_EOC_CURRENT_VOLTAGE_t{}.bytes();
    while (s.size() < kStreamBytes) {
      const auto device = static_cast<uint16_t>(1 + rng() % kDevices);
      std::vector<uint8_t> f;
      switch (rng() % 8) {
        case 0:
          f = hello;
          break;
        case 1:
        case 2:
        case 3:
          f = buildframe(CMD_EOC_STATUS, status, device);
          break;
        case 4:
        case 5:
        case 6:
          f = buildframe(CMD_POC_CURRENT_VOLTAGE, readings, device);
          break;
        default:
          for (unsigned n = rng() % 16; n > 0; --n) s.push_back(static_cast<uint8_t>(rng() % 0xF0));
          continue;
      }
      s.insert(s.end(), f.begin(), f.end());
    }
    s.resize(kStreamBytes);
    return s;
  }();
  return stream;
}

std::vector<uint8_t> deviceList() {
  std::vector<uint8_t> p(2);
  wr16(p, 0, kDevices);
  for (uint16_t id = 1; id <= kDevices; ++id) {
    Box_Info_t b;
    b.Id = id;
    b.SubMask = {255, 255, 255, 0, 0, 0};
    auto r = b.bytes();
    p.insert(p.end(), r.begin(), r.end());
  }
  return buildframe(CMD_RES_LIST, p, 0);
}

// Hands the stream over in the chunks the net worker reads, each with its offset.
template <class F>
void inChunks(const std::vector<uint8_t>& stream, F&& take) {
  for (size_t off = 0; off < stream.size(); off += kChunk) {
    take(off, std::span(stream).subspan(off, std::min(kChunk, stream.size() - off)));
  }
}

void BM_CutAndDispatch(benchmark::State& state) {
  const auto& stream = recordedStream();
  BenchHost host;
  tobjBoxMen men(host);
  men.recvdata(deviceList());
  auto feed = [&] { inChunks(stream, [&](size_t, auto chunk) { men.recvdata(chunk); }); };
  feed();  // every device reports once, so the stream's repeated replies find nothing to change
  for (auto _ : state) {
    feed();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The cutter alone, frames counted and dropped: what the dispatch adds is the difference.
void BM_CutOnly(benchmark::State& state) {
  const auto& stream = recordedStream();
  size_t frames = 0;
  tRecvState recv([&](const tFrame& f) { frames += f.trailer != 0xFFFF; }, [] { return true; });
  for (auto _ : state) {
    inChunks(stream, [&](size_t, auto chunk) { recv.recvdata(chunk); });
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The cutter with a dispatch it can inline, as the registry's is: the cutter's own share.
void BM_CutInlined(benchmark::State& state) {
  const auto& stream = recordedStream();
  size_t frames = 0;
  tRecvState recv([](const tFrame&) {}, [] { return true; });
  auto count = [&](const tFrame& f) { frames += f.trailer != 0xFFFF; };
  for (auto _ : state) {
    inChunks(stream, [&](size_t, auto chunk) { recv.recvdata(chunk, count); });
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_MemcpyBaseline(benchmark::State& state) {
  const auto& stream = recordedStream();
  std::vector<uint8_t> dest(stream.size());
  for (auto _ : state) {
    inChunks(stream,
             [&](size_t off, auto chunk) { std::memcpy(dest.data() + off, chunk.data(), chunk.size()); });
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
}  // namespace

BENCHMARK(BM_MemcpyBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CutAndDispatch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CutOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CutInlined)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
