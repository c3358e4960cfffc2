// window_bench: the window's figures under QT_QPA_PLATFORM=offscreen.
//
// For captures of about 10,000, 100,000 and 1,000,000 type-1 records
// (realistic mix, made by kestrova-gencapture), each the median of RUNS runs
// (default 5):
//   - end-of-file refresh (channel 35 selected, chart refilled, record shown,
//     window repainted);
//   - one channel selection: Option1_Click of a type-1 channel, chart refilled
//     and repainted;
//   - one scroll step: HScroll1_Change to the next record;
// and the longest event-loop stall while a large capture is decoded in the
// window (a 1 ms timer records the largest gap between its ticks).
//
// Environment: KESTROVA_GENCAPTURE (the generator; default: next to this
// program's build, ../tools/kestrova-gencapture), KESTROVA_BENCH_TMP (scratch
// folder for the captures; default: a temporary folder), KESTROVA_BENCH_CAPTURE
// (the large capture; default: a 256 MiB capture generated in the scratch
// folder), RUNS.
//
// With KESTROVA_BENCH_FRAMES (a capture) and KESTROVA_BENCH_TINY (a tiny
// capture) set, it measures only the memory the window's frame-length list
// costs: both captures are opened in turn, and the growth of max RSS is
// divided by the frames delivered (bench/frame_memory.sh).
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/chartwidget.h"
#include "ui/mainwindow.h"

using namespace kestrova;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double Ms(F&& f) {
  QElapsedTimer t;
  t.start();
  f();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

bool Generate(const QString& gen, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(gen, args + QStringList{QStringLiteral("--quiet")});
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = std::max(1, qEnvironmentVariableIntValue("RUNS") ? qEnvironmentVariableIntValue("RUNS") : 5);
  QString gen = qEnvironmentVariable("KESTROVA_GENCAPTURE");
  if (gen.isEmpty()) gen = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/kestrova-gencapture");
  QTemporaryDir ownTmp;
  QString tmp = qEnvironmentVariable("KESTROVA_BENCH_TMP");
  if (tmp.isEmpty()) tmp = ownTmp.path();

  MainWindow window;
  window.show();
  MainViewModel& m = window.Model();

  const QString framesCapture = qEnvironmentVariable("KESTROVA_BENCH_FRAMES");
  if (!framesCapture.isEmpty()) {
    auto maxRssKib = [] {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      return static_cast<double>(u.ru_maxrss);
    };
    m.OpenFiles({qEnvironmentVariable("KESTROVA_BENCH_TINY")});
    const double tiny = maxRssKib();
    const std::size_t before = m.FrameLengths().size();
    const double ms = Ms([&] { m.OpenFiles({framesCapture}); });
    const double big = maxRssKib();
    const double frames = static_cast<double>(QFileInfo(framesCapture).size()) / 2;  // "C0 00" frames
    std::printf("- window: max RSS %.1f MiB (after the tiny capture %.1f MiB): %.3f bytes per frame; "
                "list %zu entries (%.1f MiB held), cap %zu; %.1f s\n  status line: \"%s\"\n",
                big / 1024, tiny / 1024, (big - tiny) * 1024 / frames, m.FrameLengths().size() - before,
                static_cast<double>(m.FrameLengths().MemoryBytes()) / 1048576.0, m.FrameLengthCap(), ms / 1000,
                qPrintable(m.StatusText()));
    return 0;
  }
  QWidget* client = window.ClientArea();
  ChartWidget* chart = window.Chart();

  std::printf("| type-1 records | end-of-file refresh | channel selection (chart painted) | scroll step |\n");
  std::printf("|---:|---:|---:|---:|\n");
  for (long target : {10000L, 100000L, 1000000L}) {
    // The realistic mix holds about 55 type-1 frames in 80 telemetry frames.
    const QString capture = QStringLiteral("%1/window-%2.kss").arg(tmp).arg(target);
    if (!QFileInfo::exists(capture) &&
        !Generate(gen, {QStringLiteral("--records"), QString::number(target * 80 / 55), QStringLiteral("-o"), capture})) {
      std::fprintf(stderr, "window_bench: cannot run %s\n", qPrintable(gen));
      return 1;
    }
    m.OpenFiles({capture});
    const std::size_t n1 = m.Records().Type1Count();
    std::vector<double> refresh, select, scroll;
    for (int r = 0; r < runs; ++r) {
      refresh.push_back(Ms([&] {
        m.EndOfFileRefresh();
        client->repaint();
      }));
      select.push_back(Ms([&] {
        m.Option1_Click(r % 2 ? 11 : 26);
        chart->repaint();
      }));
      const int v = m.ScrollValue() % std::max(1, m.ScrollMaximum()) + 1;
      scroll.push_back(Ms([&] { m.SetScrollValue(v); }));
    }
    std::printf("| %zu | %.2f ms | %.2f ms | %.3f ms |\n", n1, Median(refresh), Median(select), Median(scroll));
    std::fflush(stdout);
  }

  QString big = qEnvironmentVariable("KESTROVA_BENCH_CAPTURE");
  if (big.isEmpty()) {
    big = tmp + QStringLiteral("/window-256M.kss");
    if (!QFileInfo::exists(big) && !Generate(gen, {QStringLiteral("--size"), QStringLiteral("256M"), QStringLiteral("-o"), big})) {
      std::fprintf(stderr, "window_bench: cannot run %s\n", qPrintable(gen));
      return 1;
    }
  }
  std::vector<double> stalls, totals;
  for (int r = 0; r < std::min(runs, 3); ++r) {
    QElapsedTimer sinceTick;
    qint64 maxGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      maxGap = std::max(maxGap, sinceTick.nsecsElapsed());
      sinceTick.restart();
    });
    ticker.start(1);
    sinceTick.start();
    totals.push_back(Ms([&] { m.OpenFiles({big}); }));
    maxGap = std::max(maxGap, sinceTick.nsecsElapsed());  // the gap up to the end of the run
    ticker.stop();
    stalls.push_back(static_cast<double>(maxGap) / 1e6);
  }
  std::printf("\nDecoding %s (%.0f MiB, %zu type-1 and %zu type-2 records) in the window: %.0f ms; "
              "longest event-loop stall %.1f ms (median of %zu runs).\n",
              qPrintable(QFileInfo(big).fileName()), static_cast<double>(QFileInfo(big).size()) / 1048576.0, m.Records().Type1Count(),
              m.Records().Type2Count(), Median(totals), Median(stalls), stalls.size());
  return 0;
}
