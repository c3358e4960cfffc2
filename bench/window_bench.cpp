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
// and, on the 1,000,000-record capture:
//   - "Go to" a date-time (type-1 channel selected): the first search after a
//     run (the run has read the stamps as it decoded) and a later one;
//   - the CSV export from the window: its time and the longest event-loop
//     stall while it runs;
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
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/benchsupport.h"
#include "files/exportpath.h"
#include "ui/chart/chartwidget.h"
#include "ui/window/mainwindow.h"

using namespace kestrova;

namespace {

using bench::Generate;
using bench::Median;
using bench::Ms;
using bench::StallMeter;

// Starts the CSV export of `m` and runs the event loop until it has ended
// (without `m`: runs the idle loop for idleMs), with a 1 ms timer recording
// the largest gap between its ticks. Returns {total ms, stall ms}.
std::pair<double, double> ExportStall(MainViewModel* m, int idleMs = 0) {
  QEventLoop loop;
  StallMeter stall;
  QMetaObject::Connection c;
  if (m)
    c = QObject::connect(m, &MainViewModel::exportingChanged, &loop, [&loop](bool exporting) {
      if (!exporting) loop.quit();
    });
  else
    QTimer::singleShot(idleMs, &loop, &QEventLoop::quit);
  QElapsedTimer total;
  total.start();
  stall.Start();
  if (m) m->WriteCsvFile();
  if (!m || m->Exporting()) loop.exec();
  const double stallMs = stall.Stop();
  QObject::disconnect(c);
  return {static_cast<double>(total.nsecsElapsed()) / 1e6, stallMs};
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
    bench::OpenAndFinish(m, {qEnvironmentVariable("KESTROVA_BENCH_TINY")});
    const double tiny = maxRssKib();
    const std::size_t before = m.FrameLengths().size();
    const double ms = Ms([&] { bench::OpenAndFinish(m, {framesCapture}); });
    const double big = maxRssKib();
    const double frames = static_cast<double>(QFileInfo(framesCapture).size()) / 2;  // "C0 00" frames
    std::printf(
        "- window: max RSS %.1f MiB (after the tiny capture %.1f MiB): %.3f bytes per frame; "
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
    if (!QFileInfo::exists(capture) && !Generate(gen, {QStringLiteral("--records"), QString::number(target * 80 / 55),
                                                       QStringLiteral("-o"), capture})) {
      std::fprintf(stderr, "window_bench: cannot run %s\n", qPrintable(gen));
      return 1;
    }
    bench::OpenAndFinish(m, {capture});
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

    if (target == 1000000L) {
      // Go to a time three quarters of the way through the type-1 records.
      m.Option1_Click(11);
      const std::string stamp(m.Records().Stamp(1, n1 * 3 / 4));
      const QString when = QString::fromLatin1(stamp.data(), static_cast<qsizetype>(stamp.size()));
      std::vector<double> first, later;
      QString said;
      for (int r = 0; r < runs; ++r) {
        bench::OpenAndFinish(m, {capture});  // a new run: the stamps are read afresh
        m.Option1_Click(11);
        m.SetScrollValue(1);
        first.push_back(Ms([&] { said = m.GoTo(when); }));
        m.SetScrollValue(1);
        later.push_back(Ms([&] { said = m.GoTo(when); }));
      }
      std::printf(
          "\nGo to %s on %zu type-1 records: %.3f ms the first time after a run, "
          "%.3f ms later; went to record %d%s.\n",
          qPrintable(when), n1, Median(first), Median(later), m.ScrollValue(),
          said.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + said + QStringLiteral(")")));

      std::vector<double> exportTotals, exportStalls;
      for (int r = 0; r < std::min(runs, 3); ++r) {
        const auto [ms, stall] = ExportStall(&m);
        exportTotals.push_back(ms);
        exportStalls.push_back(stall);
      }
      const QString csv = ExportPath(capture, QStringLiteral(".csv"));
      std::printf(
          "CSV export of %zu type-1 records from the window: %.0f ms (%.0f MiB); longest event-loop stall "
          "%.1f ms (median of %zu runs); status: %s\n",
          n1, Median(exportTotals), static_cast<double>(QFileInfo(csv).size()) / 1048576.0, Median(exportStalls),
          exportStalls.size(), qPrintable(m.StatusText()));
      // For comparison: the same loop with nothing to do, as long as one export.
      std::printf("The idle event loop for as long: longest stall %.1f ms (the machine's own share).\n",
                  ExportStall(nullptr, static_cast<int>(Median(exportTotals))).second);
      QFile::remove(csv);
      std::fflush(stdout);
    }
  }

  QString big = qEnvironmentVariable("KESTROVA_BENCH_CAPTURE");
  if (big.isEmpty()) {
    big = tmp + QStringLiteral("/window-256M.kss");
    if (!QFileInfo::exists(big) &&
        !Generate(gen, {QStringLiteral("--size"), QStringLiteral("256M"), QStringLiteral("-o"), big})) {
      std::fprintf(stderr, "window_bench: cannot run %s\n", qPrintable(gen));
      return 1;
    }
  }
  std::vector<double> stalls, totals;
  for (int r = 0; r < std::min(runs, 3); ++r) {
    StallMeter stall;
    stall.Start();
    totals.push_back(Ms([&] { bench::OpenAndFinish(m, {big}); }));
    stalls.push_back(stall.Stop());  // with the gap up to the end of the run
  }
  std::printf(
      "\nDecoding %s (%.0f MiB, %zu type-1 and %zu type-2 records) in the window: %.0f ms; "
      "longest event-loop stall %.1f ms (median of %zu runs).\n",
      qPrintable(QFileInfo(big).fileName()), static_cast<double>(QFileInfo(big).size()) / 1048576.0,
      m.Records().Type1Count(), m.Records().Type2Count(), Median(totals), Median(stalls), stalls.size());
  return 0;
}
