// Scrape cost for the largest fleet the protocol can address: 65,535 chassis
// with 16 PoC ports each, every port with a reading. BM_Render is the text the
// handler writes; BM_HttpScrape the whole round trip through Qt HTTP Server on
// 127.0.0.1; BM_CopyBaseline copies the same number of bytes (the floor any
// exposition of this size pays), measured in the same run for the ratio.
// Run: build-bench/bin/bench-metrics (preset "bench"); read the medians.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <string_view>
#include <vector>

#include "tMetricsServer.h"
#include "tMetricsText.h"

namespace {

constexpr int kChassis = 65535;

const tMetricsSnapshot& fleet() {
  static const tMetricsSnapshot snap = [] {
    tMetricsSnapshot s;
    s.registry = true;
    s.linkUp = true;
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
  size_t bytes = 0;
  QByteArray text;
  for (auto _ : state) {
    // As the server does between scrapes: the previous body's allocation is written again.
    text = renderMetrics(s, std::move(text));
    bytes = static_cast<size_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_CopyBaseline(benchmark::State& state) {
  const QByteArray source = renderMetrics(fleet());
  QByteArray copy(source.size(), Qt::Uninitialized);
  for (auto _ : state) {
    std::memcpy(copy.data(), source.constData(), static_cast<size_t>(source.size()));
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["MB"] = static_cast<double>(source.size()) / 1e6;
}

// One GET /metrics with a plain blocking socket (as a scraper reads: into one reused buffer);
// returns the bytes received (headers and body) once the server closes.
qint64 scrapeOnce(uint16_t port) {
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
  const std::string_view req = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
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
  for (auto _ : state) {
    bytes = scrapeOnce(port);
    if (bytes <= 0) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

}  // namespace

BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HttpScrape)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
