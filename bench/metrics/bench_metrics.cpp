// Scrape cost for the largest fleet the protocol can address: 65,535 chassis
// with 16 PoC ports each, every port with a reading (a 241 MB exposition).
// BM_HttpScrape is the whole round trip on 127.0.0.1 as a scraper sees it: GET
// sent, every byte of the answer received, connection closed by the server;
// /0 plain text, /1 with "Accept-Encoding: gzip" (what Prometheus sends).
// BM_Render is the text alone, rendered into a discarding sink; BM_RenderGzipIgzip
// the same through ISA-L's igzip (as the server compresses), BM_RenderGzipZlib
// through zlib's fastest level; BM_Collect the copy taken under the registry lock.
// BM_CopyBaseline copies the exposition's bytes once into fresh memory (what one
// buffer of the whole body costs), measured in the same run for the ratios.
// Run: build-bench/bin/bench-metrics (preset "bench"); read the medians.
// 2026-12-13, two shared cores at load 7-9, medians of three runs (real / CPU):
// baseline copy 1,891 / 750 ms; gzip scrape 454 ms (255 ms CPU, server and client
// together; ratio 0.24); plain scrape 224 ms (124 ms CPU; 0.12); render alone
// 128 / 52 ms; render + igzip 612 / 246 ms, render + zlib level 1 3,463 / 1,512 ms;
// registry copy 4.8 / 1.9 ms. A run at load 4-5: gzip scrape 259 ms, plain 153 ms,
// baseline 977 ms, registry copy 1.4 ms. Before (Qt HTTP Server, one 241 MB buffer): 63.9 s,
// of which 60 s waiting for a close the server never made.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <cstring>
#include <string_view>
#include <vector>

#include "ByteIO.h"
#include "Commands.h"
#include "FrameCodec.h"
#include "WireRecords.h"
#include "tEvent.h"
#include "tLinkHost.h"
#include "tMetricsServer.h"
#include "tMetricsText.h"
#include "tNotifier.h"
#include "tobjBoxMen.h"

namespace {

constexpr int kChassis = 65535;

const tMetricsSnapshot& fleet() {
  static const tMetricsSnapshot snap = [] {
    tMetricsSnapshot s;
    s.registry = true;
    s.sites = {{"main", true}};
    s.devices.resize(kChassis);
    for (int i = 0; i < kChassis; ++i) {
      tMetricsDevice& d = s.devices[static_cast<size_t>(i)];
      d.id = i + 1;
      d.name = "EOC16-" + std::to_string(i + 1) + (i % 100 == 0 ? " \"north\\rack\"" : "");
      d.address = "10." + std::to_string((i >> 16) & 255) + '.' + std::to_string((i >> 8) & 255) + '.' +
                  std::to_string(i & 255);
      d.online = i % 50 != 0;
      d.activeAlarms = static_cast<uint32_t>(i % 3);
      d.ports = 16;
      d.readingTimeMs = 1765000000000 + i;
      for (size_t p = 0; p < 16; ++p) {
        d.current[p] = static_cast<uint16_t>(1200 + (i * 7 + static_cast<int>(p) * 13) % 4000);
        d.voltage[p] = static_cast<uint16_t>(8000 + (i * 3 + static_cast<int>(p) * 5) % 600);
      }
    }
    return s;
  }();
  return snap;
}

void BM_Render(benchmark::State& state) {
  const tMetricsSnapshot& s = fleet();
  tMetricsText text;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    text.render(s, [&](std::string_view piece) {
      bytes += piece.size();
      benchmark::DoNotOptimize(piece.data());
      return true;
    });
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_RenderGzipZlib(benchmark::State& state) {
  const tMetricsSnapshot& s = fleet();
  tMetricsText text;
  std::vector<unsigned char> out(tMetricsText::kPiece);
  size_t bytes = 0;
  for (auto _ : state) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    bytes = 0;
    const auto pump = [&](int flush) {
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        bytes += out.size() - z.avail_out;
      } while (z.avail_out == 0);
    };
    text.render(s, [&](std::string_view piece) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      z.avail_in = static_cast<uInt>(piece.size());
      pump(Z_NO_FLUSH);
      return true;
    });
    pump(Z_FINISH);
    deflateEnd(&z);
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The same with ISA-L's igzip at level 1, as the server compresses.
void BM_RenderGzipIgzip(benchmark::State& state) {
  const tMetricsSnapshot& s = fleet();
  tMetricsText text;
  std::vector<uint8_t> out(tMetricsText::kPiece);
  std::vector<uint8_t> level(ISAL_DEF_LVL1_DEFAULT);
  size_t bytes = 0;
  for (auto _ : state) {
    isal_zstream z{};
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = level.data();
    z.level_buf_size = static_cast<uint32_t>(level.size());
    z.gzip_flag = IGZIP_GZIP;
    bytes = 0;
    const auto pump = [&](bool last) {
      z.end_of_stream = last ? 1 : 0;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uint32_t>(out.size());
        isal_deflate(&z);
        bytes += out.size() - z.avail_out;
      } while (z.avail_in > 0 || z.avail_out == 0 || (last && z.internal_state.state != ZSTATE_END));
    };
    text.render(s, [&](std::string_view piece) {
      z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(piece.data()));
      z.avail_in = static_cast<uint32_t>(piece.size());
      pump(false);
      return true;
    });
    pump(true);
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_CopyBaseline(benchmark::State& state) {
  const QByteArray source = renderMetrics(fleet());
  for (auto _ : state) {
    QByteArray copy(source.size(), Qt::Uninitialized);
    std::memcpy(copy.data(), source.constData(), static_cast<size_t>(source.size()));
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["MB"] = static_cast<double>(source.size()) / 1e6;
}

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

// The registry's list as the server sends it: 1,000 chassis a frame.
void listFleet(tobjBoxMen& men) {
  for (int first = 0; first < kChassis; first += 1000) {
    const int count = std::min(1000, kChassis - first);
    std::vector<uint8_t> p(2 + static_cast<size_t>(count) * Box_Info_t::size);
    wr16(p, 0, static_cast<uint16_t>(count));
    for (int k = 0; k < count; ++k) {
      const int i = first + k;
      Box_Info_t b;
      b.Id = static_cast<uint32_t>(i + 1);
      b.fname = "EOC16-" + std::to_string(i + 1);
      b.ip = {10, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
      b.SubMask = {255, 255, 255, 0, 0, 0};
      b.encode(std::span(p).subspan(2 + static_cast<size_t>(k) * Box_Info_t::size));
    }
    men.recvdata(buildframe(CMD_RES_LIST, p, 0));
  }
}

// The part of a scrape that holds the registry lock: copying 65,535 chassis out.
void BM_Collect(benchmark::State& state) {
  BenchHost host;
  tobjBoxMen men(host);
  listFleet(men);
  if (men.count() != kChassis) {
    state.SkipWithError("registry not filled");
    return;
  }
  tMetricsSnapshot snap;
  for (auto _ : state) {
    snap.collect(men);
    benchmark::DoNotOptimize(snap.devices.data());
  }
  state.counters["devices"] = static_cast<double>(snap.devices.size());
}

double processCpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One GET /metrics with a plain blocking socket (as a scraper reads: into one reused buffer);
// returns the bytes received (headers and body) once the server closes.
qint64 scrapeOnce(uint16_t port, bool gzip) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string_view req = gzip ? "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n"
                                      "Connection: close\r\n\r\n"
                                    : "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    ::close(fd);
    return -1;
  }
  static std::vector<char> buf(1 << 20);
  qint64 got = 0;
  for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) got += n;
  ::close(fd);
  return got;
}

void BM_HttpScrape(benchmark::State& state) {
  // Collect hands over a copy of the snapshot, as the feeds do from the registry.
  tMetricsServer server([] { return fleet(); });
  std::string error;
  const uint16_t port = server.listen(QHostAddress::LocalHost, 0, error);
  if (port == 0) {
    state.SkipWithError(error.c_str());
    return;
  }
  qint64 bytes = 0;
  const double cpuBefore = processCpuMs();
  for (auto _ : state) {
    bytes = scrapeOnce(port, state.range(0) == 1);
    if (bytes <= 0) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  // Server and client threads together: what the scrape costs a machine with cores to spare.
  state.counters["cpu_ms"] = (processCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_CopyBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Collect)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Render)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderGzipIgzip)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderGzipZlib)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HttpScrape)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
