// limitsview_bench: the window's alarm and pass lists, under
// QT_QPA_PLATFORM=offscreen.
//
//   limitsview_bench CAPTURE LIMITS [RUNS]
//
//  - the alarm list with 100,000 episodes (made records: Temp PA1 in and out
//    of a limit in turn): opening it (the episodes judged, the list filled
//    and painted) and scrolling it: the longest of 200 scroll steps over the
//    whole list and of 50 Page Down presses, each repainted at once;
//  - the pass list over CAPTURE decoded (e.g. 1,000,000 records): filling it
//    (passes grouped, alarms per pass, the shown channel's statistics, the
//    list reset) and painting it; RUNS times (default 5), median and fastest.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/benchsupport.h"
#include "files/limitspath.h"
#include "telemetry/decode.h"
#include "telemetry/filerun.h"
#include "telemetry/storesink.h"
#include "tools/capturewriter.h"
#include "ui/limits/alarmdock.h"
#include "ui/limits/passesdock.h"
#include "ui/model/limitsmonitor.h"

using namespace kestrova;

namespace {

double MsSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// CPU time of this thread: on a busy machine closer to the work done than
// the wall clock.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void AlarmListFigure() {
  RecordStore store;
  gen::Type2Raw r;
  constexpr int Episodes = 100000;
  for (int i = 0; i < 2 * Episodes; ++i) {
    r.tempPa[0] = static_cast<std::int16_t>(i % 2 ? 200 : 500);  // 20.0 C, then 50.0 C
    store.AddType2(gen::EncodeType2(r).data(), gen::StampText(1797148800 + i * 10, 0));
  }
  LimitSet limits;
  ChannelLimits l;
  l.channel = 35;
  l.yellowHigh = 45;
  limits.Set(l);
  LimitsMonitor monitor(store);
  AlarmDock dock(monitor);
  dock.resize(900, 400);
  QElapsedTimer t;
  t.start();
  double cpu = CpuMs();
  monitor.SetLimits(limits, QStringLiteral("limits.ini"));  // judged while the list is hidden
  const double judge = MsSince(t), judgeCpu = CpuMs() - cpu;
  t.restart();
  cpu = CpuMs();
  dock.show();
  QApplication::processEvents();
  dock.repaint();
  const double open = MsSince(t), openCpu = CpuMs() - cpu;
  QTableView* view = dock.View();
  QScrollBar* bar = view->verticalScrollBar();
  // Each step: wall clock and CPU time; the longest of each.
  auto step = [&](const auto& act, double& worst, double& worstCpu) {
    t.restart();
    const double c0 = CpuMs();
    act();
    view->viewport()->repaint();
    worst = std::max(worst, MsSince(t));
    worstCpu = std::max(worstCpu, CpuMs() - c0);
  };
  double worstStep = 0, worstStepCpu = 0;
  for (int k = 1; k <= 200; ++k)
    step([&] { bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * k / 200)); }, worstStep,
         worstStepCpu);
  view->setFocus();
  view->setCurrentIndex(view->model()->index(0, 0));
  double worstPage = 0, worstPageCpu = 0;
  for (int k = 0; k < 50; ++k) step([&] { QTest::keyClick(view, Qt::Key_PageDown); }, worstPage, worstPageCpu);
  std::printf(
      "alarm list, %d episodes: judged %.1f ms (CPU %.1f); list opened and painted %.1f ms (CPU %.1f); "
      "longest scroll step %.2f ms (CPU %.2f); longest Page Down %.2f ms (CPU %.2f)\n",
      view->model()->rowCount(), judge, judgeCpu, open, openCpu, worstStep, worstStepCpu, worstPage, worstPageCpu);
}

void PassListFigure(const char* capture, const char* limitsPath, int runs) {
  StoreSink sink;
  Decoder decoder(sink);
  FileRun files(decoder);
  DecodeObserver quiet;
  if (!files.Decode(capture, quiet)) {
    std::fprintf(stderr, "limitsview_bench: cannot read %s\n", capture);
    return;
  }
  const RecordStore& store = sink.Records();
  LimitsMonitor monitor(store);
  if (const QString error = monitor.Load(QString::fromLocal8Bit(limitsPath)); !error.isEmpty()) {
    std::fprintf(stderr, "limitsview_bench: %s\n", qPrintable(error));
    return;
  }
  PassesDock dock(monitor);
  dock.resize(900, 400);
  dock.SetChannel(21);
  std::vector<double> ms, cpu;
  for (int i = 0; i < runs; ++i) {
    dock.hide();
    monitor.Restart();  // the records judged anew: passes and statistics are made again when shown
    monitor.Update();
    QElapsedTimer t;
    t.start();
    const double c0 = CpuMs();
    dock.show();  // fills the list
    dock.repaint();
    ms.push_back(MsSince(t));
    cpu.push_back(CpuMs() - c0);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("pass list, %zu records, %d passes: filled and painted, median %.1f ms (CPU %.1f), fastest %.1f ms\n",
              store.Type1Count() + store.Type2Count(), dock.View()->model()->rowCount(), ms[ms.size() / 2],
              cpu[cpu.size() / 2], ms.front());
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: limitsview_bench CAPTURE LIMITS [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  AlarmListFigure();
  PassListFigure(argv[1], argv[2], runs);
  return 0;
}
