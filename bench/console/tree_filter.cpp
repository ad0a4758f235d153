// The device tree's filter box: the time one keystroke takes to show and hide
// device nodes, view layout and paint included, for a tree of BENCH_DEVICES
// chassis (65535). Names "EOC16-<n>", addresses 10.x.y.z. The typing narrows (1,
// 12, 123, 1234), widens back step by step and ends with an empty box, so
// hiding, showing again and both of the model's paths are measured.
//
// Variants, all in the same run:
//   Model/n     the console's tree: tDeviceTree over tDeviceTreeModel, its own filtered row index;
//               n = 8 is the small-tree baseline
//   Proxy       the same model and view through a QSortFilterProxyModel that filters the device rows
//   OldWidget   the former tree: a QTreeWidget with one item per device, rows hidden one by one
//   Scan        no view at all: the same comparisons over the same 65,535 names and addresses
// Time is wall-clock per keystroke; CPU is the user-interface thread's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "tDeviceTree.h"
#include "tDeviceTreeModel.h"
#include "tTreeFilter.h"

namespace {

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

int devicesFor(const benchmark::State& state) {
  return state.range(0) == 0 ? 8 : envInt("BENCH_DEVICES", 65535);
}

QString nameOf(int i) {
  return QStringLiteral("EOC16-%1").arg(i);
}
QString addressOf(int i) {
  return QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
}

std::vector<tDeviceTreeModel::Device> fleet(int devices) {
  std::vector<tDeviceTreeModel::Device> out;
  out.reserve(static_cast<size_t>(devices));
  for (int i = 1; i <= devices; ++i) out.push_back({static_cast<uint64_t>(i), nameOf(i), addressOf(i), 2});
  return out;
}

const QString kSteps[] = {
    QStringLiteral("1"),   QStringLiteral("12"), QStringLiteral("123"), QStringLiteral("1234"),
    QStringLiteral("123"), QStringLiteral("12"), QStringLiteral("1"),   QString()};

void showView(QTreeView& view, const QModelIndex& server) {
  view.expand(server);
  view.resize(193, 800);
  view.show();
  QCoreApplication::processEvents();
}

template <typename Type>
void typeInto(benchmark::State& state, Type&& type) {
  size_t i = 0;
  for (auto _ : state) {
    type(kSteps[i++ % std::size(kSteps)]);
    QCoreApplication::processEvents();  // the view lays itself out again and paints, as after a real
                                        // keystroke
  }
}

// ---------------------------------------------------------------- the console's tree

void BM_FilterKeystroke_Model(benchmark::State& state) {
  const int devices = devicesFor(state);
  tDeviceTree tree(QDir(QStringLiteral(".")), nullptr);
  tTreeFilter filter(&tree, nullptr);
  tree.nodes()->append(fleet(devices));
  showView(tree, tree.serverNode());
  tree.selectDevice(static_cast<uint64_t>(devices / 2));
  typeInto(state, [&](const QString& t) { filter.setText(t); });
  state.counters["devices"] = devices;
}

// ---------------------------------------------------------------- a proxy model over the same model

class tDeviceFilterProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setText(const QString& t) {
    ftext = t;
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (!parent.isValid()) return true;  // the server node
    const QModelIndex i = sourceModel()->index(row, 0, parent);
    return ftext.isEmpty() || i.data().toString().contains(ftext, Qt::CaseInsensitive) ||
           i.data(tDeviceTreeModel::AddressRole).toString().contains(ftext, Qt::CaseInsensitive);
  }

 private:
  QString ftext;
};

void BM_FilterKeystroke_Proxy(benchmark::State& state) {
  const int devices = devicesFor(state);
  tDeviceTreeModel model(QDir(QStringLiteral(".")), nullptr);
  model.append(fleet(devices));
  tDeviceFilterProxy proxy;
  proxy.setSourceModel(&model);
  QTreeView view;
  view.setHeaderHidden(true);
  view.setUniformRowHeights(true);
  view.setModel(&proxy);
  showView(view, proxy.index(0, 0));
  typeInto(state, [&](const QString& t) { proxy.setText(t); });
  state.counters["devices"] = devices;
}

// ---------------------------------------------------------------- the former tree, kept here as the baseline

void BM_FilterKeystroke_OldWidget(benchmark::State& state) {
  const int devices = devicesFor(state);
  constexpr int kAddressRole = Qt::UserRole + 3;
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  auto* server = new QTreeWidgetItem(&tree, {QStringLiteral("127.0.0.1")});
  QList<QTreeWidgetItem*> nodes;
  for (int i = 1; i <= devices; ++i) {
    auto* node = new QTreeWidgetItem(QStringList{nameOf(i)});
    node->setData(0, kAddressRole, addressOf(i));
    nodes << node;
  }
  server->addChildren(nodes);
  showView(tree, tree.model()->index(0, 0));
  typeInto(state, [&](const QString& t) {
    for (int c = 0; c < server->childCount(); ++c) {
      QTreeWidgetItem* node = server->child(c);
      const bool shown = t.isEmpty() || node->text(0).contains(t, Qt::CaseInsensitive) ||
                         node->data(0, kAddressRole).toString().contains(t, Qt::CaseInsensitive);
      if (node->isHidden() == !shown) continue;  // only nodes whose state changes are touched
      node->setHidden(!shown);
    }
  });
  state.counters["devices"] = devices;
}

// ---------------------------------------------------------------- the comparisons alone

void BM_FilterKeystroke_Scan(benchmark::State& state) {
  const int devices = devicesFor(state);
  const auto all = fleet(devices);
  size_t i = 0;
  for (auto _ : state) {
    const QString& t = kSteps[i++ % std::size(kSteps)];
    int shown = 0;
    for (const auto& d : all) shown += tDeviceTreeModel::matches(d, t) ? 1 : 0;
    benchmark::DoNotOptimize(shown);
  }
  state.counters["devices"] = devices;
}

}  // namespace

// Keystrokes in steady rotation, five repetitions, medians reported.
void keystrokes(benchmark::internal::Benchmark* b) {
  b->Iterations(64)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FilterKeystroke_Model)->Arg(0)->Arg(1)->Apply(keystrokes);
BENCHMARK(BM_FilterKeystroke_Proxy)->Arg(1)->Apply(keystrokes);
BENCHMARK(BM_FilterKeystroke_OldWidget)->Arg(1)->Apply(keystrokes);
BENCHMARK(BM_FilterKeystroke_Scan)->Arg(1)->Apply(keystrokes);

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
