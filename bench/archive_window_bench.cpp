// archive_window_bench: the window loading a range of a mission archive,
// under QT_QPA_PLATFORM=offscreen.
//
//   archive_window_bench ARCHIVE [RUNS]
//
// Opens all of ARCHIVE (a SQLite file or a postgresql:// URI) in the window
// as "Open archive…" does, RUNS times (default 3), and prints for each: the
// time from the command to the first chart painted (a long range is shown
// while it loads), to the end of the run (every record read, decoded, stored
// and charted), the CPU seconds of the process (both threads) to each (the
// figure a busy machine spoils least), the longest event-loop stall while it
// loaded, and the records loaded; then the process's max RSS.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "bench/benchsupport.h"
#include "ui/chart/chartwidget.h"
#include "ui/window/mainwindow.h"

using namespace kestrova;

using bench::CpuSeconds;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: archive_window_bench ARCHIVE [RUNS]\n");
    return 2;
  }
  const QString target = QString::fromLocal8Bit(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  MainWindow window;
  window.show();
  MainViewModel& m = window.Model();
  std::printf(
      "| run | first chart (s) | its CPU (s) | loaded and charted (s) | its CPU (s) | longest stall (ms) | records "
      "|\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int r = 1; r <= runs; ++r) {
    ArchiveChoice choice;
    choice.target.target = target;
    choice.rangeText = QStringLiteral("all");
    bench::StallMeter stall;
    QElapsedTimer t;
    const double cpu = CpuSeconds();
    double firstChart = 0, firstCpu = 0;
    const QMetaObject::Connection c = QObject::connect(&m, &MainViewModel::chartChanged, [&] {
      if (firstChart > 0 || !m.Running() || !m.HasSelection() || m.Records().Count(TypeOf(m.SelectedChannel())) == 0)
        return;
      window.Chart()->repaint();
      firstChart = static_cast<double>(t.nsecsElapsed()) / 1e9;
      firstCpu = CpuSeconds() - cpu;
    });
    t.start();
    stall.Start();
    window.OpenArchiveChoice(choice);
    while (m.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double stallMs = stall.Stop();
    window.Chart()->repaint();
    const double loaded = static_cast<double>(t.nsecsElapsed()) / 1e9;
    QObject::disconnect(c);
    std::printf("| %d | %.2f | %.2f | %.2f | %.2f | %.1f | %zu |\n", r, firstChart, firstCpu, loaded,
                CpuSeconds() - cpu, stallMs, m.Records().Type1Count() + m.Records().Type2Count());
    std::fflush(stdout);
    if (m.StatusIsFailure()) std::fprintf(stderr, "%s\n", qPrintable(m.StatusText()));
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // The archive's pages that SQLite maps count in RSS while it reads; what
  // stays afterwards is the process's own memory.
  QFile status(QStringLiteral("/proc/self/status"));
  QString now;
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("RssAnon") || line.startsWith("RssFile"))
        now += QString::fromLatin1(line.simplified()) + QStringLiteral("; ");
  std::printf("\nmax RSS %.0f MiB (record store %.0f MiB); after the runs: %s\n",
              static_cast<double>(u.ru_maxrss) / 1024, static_cast<double>(m.Records().MemoryBytes()) / 1048576.0,
              qPrintable(now));
  return 0;
}
