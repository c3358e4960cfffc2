// timeorder_bench: the time index's time order at 1,000,000 type-1 records,
// under QT_QPA_PLATFORM=offscreen, each figure the median of RUNS runs
// (default 9), for stamps in order, for twelve passes opened in reverse
// order and for passes opened in a shuffled order:
//   - reading the stamps (the index as a run builds it) and making the time
//     order (sorting, where stamps go back);
//   - switching the chart's time axis on, painted: the first time after new
//     records (the time order made) and again;
// and the time order's bytes per record.
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "telemetry/stamptime.h"
#include "ui/chart/chartwidget.h"

using namespace kestrova;
using bench::Median;
using bench::Ms;

namespace {

constexpr std::size_t Records = 1000000;
constexpr std::size_t Passes = 12;

// Record stamps: twelve passes a day apart, the passes in `order`; 150
// records share a stamp of one second, or (`own`) every record has a stamp
// of its own, a few milliseconds apart.
RecordStore MakeStore(const std::vector<std::size_t>& order, bool own) {
  RecordStore store;
  const std::uint8_t body[Type1BodyLen] = {};
  const std::size_t perPass = Records / Passes;
  for (std::size_t p : order) {
    for (std::size_t i = 0; i < perPass; ++i) {
      const std::size_t second = own ? i / 200 : i / 150;
      char stamp[48];
      std::snprintf(stamp, sizeof stamp, "2026-12-%02zu %02zu:%02zu:%02zu.%03zu UTC", p + 1, 14 + second / 3600,
                    second / 60 % 60, second % 60, own ? i % 200 * 5 : 0);
      store.AddType1(body, stamp);
    }
  }
  return store;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = std::max(1, qEnvironmentVariableIntValue("RUNS") ? qEnvironmentVariableIntValue("RUNS") : 9);
  std::vector<std::size_t> inOrder(Passes), reversed, shuffled;
  for (std::size_t p = 0; p < Passes; ++p) inOrder[p] = p;
  reversed.assign(inOrder.rbegin(), inOrder.rend());
  shuffled = inOrder;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));

  std::printf("Time order of %zu type-1 records (%zu passes):\n\n", Records, Passes);
  std::printf("| passes | stamps read | time order made | time axis on, first (painted) | again | bytes/record |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  const struct {
    const char* name;
    const std::vector<std::size_t>& order;
    bool own;
  } layouts[] = {{"in order", inOrder, false},
                 {"reversed", reversed, false},
                 {"shuffled", shuffled, false},
                 {"in order, a stamp per record", inOrder, true},
                 {"reversed, a stamp per record", reversed, true}};
  for (const auto& layout : layouts) {
    const RecordStore store = MakeStore(layout.order, layout.own);
    std::vector<double> read, sort, first, again;
    double bytes = 0;
    for (int r = 0; r < runs; ++r) {
      StampTimeIndex index;
      read.push_back(Ms([&] { index.Build(store, 1); }));
      sort.push_back(Ms([&] { index.TimeOrder(); }));
      bytes = static_cast<double>(index.TimeOrder() ? index.TimeOrder()->capacity() * 4 : 0) / Records;
      // The chart with an index that has not made its order yet.
      StampTimeIndex fresh;
      fresh.Build(store, 1);
      ChartContent content = ChartFill(store, 11, false);
      content.times = &fresh;
      ChartWidget chart;
      chart.resize(565, 289);
      chart.show();
      QCoreApplication::processEvents();
      chart.SetContent(content);
      chart.repaint();
      first.push_back(Ms([&] {
        chart.SetTimeAxis(true);
        chart.repaint();
      }));
      chart.SetTimeAxis(false);
      chart.repaint();
      again.push_back(Ms([&] {
        chart.SetTimeAxis(true);
        chart.repaint();
      }));
    }
    std::printf("| %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f |\n", layout.name, Median(read), Median(sort),
                Median(first), Median(again), bytes);
  }
  return 0;
}
