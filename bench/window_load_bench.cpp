// window_load_bench: what the operator waits for when the window loads
// captures or a range of the mission archive, under QT_QPA_PLATFORM=offscreen,
// against the batch command on the same input.
//
//   window_load_bench [--runs N] [--no-batch] FILE...
//   window_load_bench [--runs N] [--no-batch] [--range all|last] --archive TARGET
//
// Each run (default 5) first times the batch command on the same input, as a
// process of its own (`kestrova-decode FILE...`, counts only; for an archive
// `kestrova-decode --from-archive TARGET --csv /dev/null` with the range's
// --since and --until), then the window: the time from the open command to
// the first chart painted (the chart's paint event is caught, so no timer of
// the window's stands in for it) and to the chart painted with every record
// ("settled"), the process's CPU seconds to then, and the longest event-loop
// stall. "last" is the archive's last pass, looked up before the clock starts
// as the Open archive dialog does. Prints the medians and the process's max
// RSS (--no-batch: the window alone, for its memory). KESTROVA_DECODE names the batch command (default:
// ../bin/kestrova-decode beside this program's build).
#include <sys/resource.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QProcess>
#include <QTimeZone>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "archive/archive.h"
#include "bench/benchsupport.h"
#include "ui/archive/archivedialog.h"
#include "ui/chart/chartwidget.h"
#include "ui/window/mainwindow.h"

using namespace kestrova;

namespace {

using bench::CpuSeconds;

// The chart's paints: each is handed on to the chart here, and the time it
// was done and the rows it showed are kept.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(ChartWidget* chart) : chart_(chart) { chart->installEventFilter(this); }
  void Start() {
    clock_.start();
    first_ = -1;
    lastRows_ = 0;
  }
  double FirstSeconds() const { return first_; }  // -1: no chart painted yet
  std::size_t LastRows() const { return lastRows_; }
  double LastSeconds() const { return last_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != chart_ || e->type() != QEvent::Paint || !clock_.isValid()) return false;
    chart_->removeEventFilter(this);
    static_cast<QObject*>(chart_)->event(e);  // painted now
    chart_->installEventFilter(this);
    const double s = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    lastRows_ = chart_->Content().Rows();
    last_ = s;
    if (first_ < 0 && lastRows_ > 0) first_ = s;
    return true;
  }

 private:
  ChartWidget* chart_;
  QElapsedTimer clock_;
  double first_ = -1, last_ = -1;
  std::size_t lastRows_ = 0;
};

// The largest resident anonymous memory and mapped file pages seen while it
// is sampled every 20 ms (the archive's file is mapped while it is read; its
// pages count in RSS but are the system's cache).
class RssSampler {
 public:
  RssSampler() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
    timer_.start();
  }
  void Sample() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : status.readAll().split('\n')) {
      const QList<QByteArray> f = line.simplified().split(' ');
      if (f.size() < 2) continue;
      if (f[0] == "RssAnon:") anon_ = std::max(anon_, f[1].toDouble() / 1024);
      if (f[0] == "RssFile:") file_ = std::max(file_, f[1].toDouble() / 1024);
    }
  }
  double AnonMiB() const { return anon_; }
  double FileMiB() const { return file_; }

 private:
  QTimer timer_;
  double anon_ = 0, file_ = 0;
};

QString UtcText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double RunSeconds(const QString& program, const QStringList& args) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "window_load_bench: %s failed\n", qPrintable(program));
    return -1;
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int runs = 5;
  QString range = QStringLiteral("all"), archive;
  QStringList files;
  bool withBatch = true;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
      runs = std::max(1, args[++i].toInt());
    else if (args[i] == QLatin1String("--range") && i + 1 < args.size())
      range = args[++i];
    else if (args[i] == QLatin1String("--no-batch"))
      withBatch = false;
    else if (args[i] == QLatin1String("--archive") && i + 1 < args.size())
      archive = args[++i];
    else
      files << args[i];
  }
  if (archive.isEmpty() == files.isEmpty() || (range != QLatin1String("all") && range != QLatin1String("last"))) {
    std::fprintf(stderr,
                 "usage: window_load_bench [--runs N] [--no-batch] FILE... | [--range all|last] --archive TARGET\n");
    return 2;
  }
  QString decode = qEnvironmentVariable("KESTROVA_DECODE");
  if (decode.isEmpty()) decode = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/kestrova-decode");

  ArchiveChoice choice;
  QStringList batchArgs = files;
  if (!archive.isEmpty()) {
    choice.target.target = archive;
    choice.rangeText = range;
    batchArgs = {QStringLiteral("--from-archive"), archive, QStringLiteral("--csv"), QStringLiteral("/dev/null")};
    if (range == QLatin1String("last")) {
      const std::vector<PassSummary> passes = Archive::Open(archive.toStdString(), false)->Passes(FrameRange{});
      if (passes.empty()) {
        std::fprintf(stderr, "window_load_bench: the archive holds no pass\n");
        return 1;
      }
      choice.range.sinceMs = passes.back().startMs;
      choice.range.untilMs = passes.back().endMs;
      // The batch command takes whole seconds: the pass's seconds.
      batchArgs << QStringLiteral("--since") << UtcText(passes.back().startMs / 1000 * 1000)
                << QStringLiteral("--until") << UtcText(passes.back().endMs);
    }
  }

  MainWindow window;
  window.show();
  MainViewModel& m = window.Model();
  PaintWatch paints(window.Chart());
  RssSampler rss;
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();

  std::vector<double> batch, batchCpu, first, settled, cpu, stalls;
  std::size_t records = 0;
  std::printf(
      "| run | batch (s) | its CPU (s) | first chart (s) | settled (s) | settled / batch | its CPU (s) | longest stall "
      "(ms) |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int r = 1; r <= runs; ++r) {
    const double childCpu0 = ChildCpuSeconds();
    const double b = withBatch ? RunSeconds(decode, batchArgs) : 0;
    if (b < 0) return 1;
    const double bc = ChildCpuSeconds() - childCpu0;
    bench::StallMeter stall;
    const double cpu0 = CpuSeconds();
    paints.Start();
    stall.Start();
    if (archive.isEmpty())
      m.OpenFiles(files);
    else
      window.OpenArchiveChoice(choice);
    while (m.Running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const std::size_t rows = m.Chart().Rows();
    QElapsedTimer wait;
    wait.start();
    while ((paints.LastRows() != rows || paints.LastSeconds() < 0) && wait.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double s = paints.LastSeconds();
    const double c = CpuSeconds() - cpu0;
    const double st = stall.Stop();
    records = m.Records().Type1Count() + m.Records().Type2Count();
    batch.push_back(b);
    batchCpu.push_back(bc);
    first.push_back(paints.FirstSeconds());
    settled.push_back(s);
    cpu.push_back(c);
    stalls.push_back(st);
    std::printf("| %d | %.3f | %.2f | %.3f | %.3f | %.2f | %.2f | %.1f |\n", r, b, bc, paints.FirstSeconds(), s, s / b,
                c, st);
    std::fflush(stdout);
    if (m.StatusIsFailure()) std::fprintf(stderr, "%s\n", qPrintable(m.StatusText()));
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf(
      "\n%zu records (%s): median batch %.3f s (CPU %.2f s), first chart %.3f s, settled %.3f s (%.2f× the batch), CPU "
      "%.2f s, "
      "longest stall %.1f ms; max RSS %.0f MiB (record store %.0f MiB; sampled peaks: anonymous %.0f MiB, file "
      "pages %.0f MiB)\n",
      records, archive.isEmpty() ? qPrintable(QStringLiteral("%1 files").arg(files.size())) : qPrintable(range),
      bench::Median(batch), bench::Median(batchCpu), bench::Median(first), bench::Median(settled),
      bench::Median(settled) / bench::Median(batch), bench::Median(cpu), bench::Median(stalls),
      static_cast<double>(u.ru_maxrss) / 1024, static_cast<double>(m.Records().MemoryBytes()) / 1048576.0,
      rss.AnonMiB(), rss.FileMiB());
  return 0;
}
