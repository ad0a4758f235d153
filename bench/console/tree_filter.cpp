// The device tree's filter box: the time one keystroke takes to show and hide
// device nodes, for a tree of BENCH_DEVICES chassis (65535) against the same
// typing on a tree of 8 chassis (the baseline). Names "EOC16-<n>", addresses
// 10.x.y.z. The typing narrows (1, 12, 123, 1234), widens back step by step and
// ends with an empty box, so both hiding and showing again are measured.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTreeWidgetItem>
#include <memory>

#include "tDeviceTree.h"
#include "tTreeFilter.h"

namespace {

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

struct tFixture {
  explicit tFixture(int devices) : tree(QDir(QStringLiteral(".")), nullptr), filter(&tree, nullptr) {
    auto* server = new QTreeWidgetItem(&tree, {QStringLiteral("127.0.0.1")});
    QList<QTreeWidgetItem*> nodes;
    for (int i = 1; i <= devices; ++i)
      nodes << tree.newDeviceNode(QStringLiteral("EOC16-%1").arg(i),
                                  QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255),
                                  static_cast<uint64_t>(i));
    server->addChildren(nodes);
    tree.expandItem(server);
    tree.resize(193, 800);
    tree.show();
    QCoreApplication::processEvents();
  }
  tDeviceTree tree;
  tTreeFilter filter;
};

void BM_FilterKeystroke(benchmark::State& state) {
  const int devices = state.range(0) == 0 ? 8 : envInt("BENCH_DEVICES", 65535);
  tFixture f(devices);
  const QString steps[] = {
      QStringLiteral("1"),   QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("1234"),
      QStringLiteral("123"), QStringLiteral("12"), QStringLiteral("1"),   QString()};
  size_t i = 0;
  for (auto _ : state) {
    f.filter.setText(steps[i++ % std::size(steps)]);
    QCoreApplication::processEvents();  // the view lays itself out again, as after a real keystroke
  }
  state.counters["devices"] = devices;
}

}  // namespace

BENCHMARK(BM_FilterKeystroke)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(64)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
