// live_bench: the window's live-reception figures under QT_QPA_PLATFORM=offscreen
// (or a real display), against kestrova-kissreplay on 127.0.0.1.
//
//   - arrival-to-paint: frames sent one at a time (--rate 20): the time from
//     the block's arrival (LiveSession::received) to the next paint of the
//     record counter; median and largest of all frames;
//   - flood: 100,000 telemetry records (realistic mix, kestrova-gencapture)
//     served at full speed: frames and records received against the file's,
//     the longest event-loop stall (a 1 ms timer records the largest gap
//     between its ticks), the most screen updates in any one second, the time
//     taken;
//   - record store memory per record after the flood.
//
// Environment: KESTROVA_GENCAPTURE, KESTROVA_KISSREPLAY (default: next to this
// program's build), FLOOD_RECORDS (default 100000).
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "bench/benchsupport.h"
#include "telemetry/filerun.h"
#include "ui/window/mainwindow.h"

using namespace kestrova;
using bench::StallMeter;

namespace {

QString Tool(const char* env, const QString& rel) {
  const QByteArray v = qgetenv(env);
  return v.isEmpty() ? QCoreApplication::applicationDirPath() + rel : QString::fromLocal8Bit(v);
}

// Starts the replay server and returns its port (0 on failure).
quint16 StartReplay(QProcess& p, const QStringList& args) {
  p.start(Tool("KESTROVA_KISSREPLAY", "/../tools/kestrova-kissreplay"), args + QStringList{"--port", "0", "--once"});
  if (!p.waitForReadyRead(10000)) return 0;
  return static_cast<quint16>(p.readLine().trimmed().split(':').last().toUInt());
}

// Paints of one widget.
class PaintWatch : public QObject {
 public:
  std::function<void()> onPaint;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && onPaint) onPaint();
    return false;
  }
};

// Times every event the application delivers at the top level: the longest
// one is the longest the program itself kept the event loop busy (a stall
// seen by the 1 ms timer also holds time the machine gave to others).
class TimedApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool r = QApplication::notify(receiver, event);
      --depth_;
      return r;
    }
    QElapsedTimer t;
    t.start();
    const bool r = QApplication::notify(receiver, event);
    --depth_;
    if (t.nsecsElapsed() > longest) {
      longest = t.nsecsElapsed();
      longestWhat = QStringLiteral("%1 event %2")
                        .arg(QString::fromLatin1(receiver->metaObject()->className()))
                        .arg(static_cast<int>(event->type()));
    }
    return r;
  }
  qint64 longest = 0;
  QString longestWhat;

 private:
  int depth_ = 0;
};

void WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
  TimedApp app(argc, argv);
  QTemporaryDir tmp;
  const int floodRecords =
      qEnvironmentVariableIsSet("FLOOD_RECORDS") ? qEnvironmentVariableIntValue("FLOOD_RECORDS") : 100000;
  const QString gen = Tool("KESTROVA_GENCAPTURE", "/../tools/kestrova-gencapture");
  const QString small = tmp.filePath("small.kss"), flood = tmp.filePath("flood.kss");
  if (QProcess::execute(gen, {"--records", "100", "--seed", "2", "-q", "--no-metadata", "-o", small}) != 0 ||
      QProcess::execute(gen, {"--records", QString::number(floodRecords), "--seed", "3", "-q", "-o", flood}) != 0) {
    std::fprintf(stderr, "live_bench: cannot run %s\n", qPrintable(gen));
    return 1;
  }

  // --- arrival-to-paint ---------------------------------------------------
  {
    MainWindow window(tmp.path());
    window.show();
    QProcess replay;
    const quint16 port = StartReplay(replay, {small, "--rate", "20"});
    if (!port) return 1;
    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    qint64 arrival = -1;
    PaintWatch watch;
    // The status line changes with every frame (its frame count).
    window.findChild<QLineEdit*>(QStringLiteral("Text4"))->installEventFilter(&watch);
    watch.onPaint = [&] {
      if (arrival >= 0) latencies.push_back(static_cast<double>(clock.nsecsElapsed() - arrival) / 1e6);
      arrival = -1;
    };
    window.Listen(QStringLiteral("127.0.0.1:%1").arg(port));
    bool first = true;
    QObject::connect(window.Model().Live(), &LiveSession::received, [&] {
      if (first) app.longest = 0;  // from the first frame on: the window's first paint is not live work
      first = false;
      if (arrival < 0) arrival = clock.nsecsElapsed();
    });
    WaitUntil([&] { return replay.state() == QProcess::NotRunning; }, 60000);
    WaitUntil([] { return false; }, 200);
    window.Model().StopListening();
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) latencies.push_back(-1);
    std::printf(
        "arrival-to-paint (%zu frames at 20/s): median %.1f ms, largest %.1f ms; longest event handled %.1f ms\n",
        latencies.size(), latencies[latencies.size() / 2], latencies.back(), static_cast<double>(app.longest) / 1e6);
  }

  // --- flood --------------------------------------------------------------
  {
    struct FrameCounter : DecodeObserver {
      std::size_t frames = 0;
      bool WantsFrameLengths() const override { return true; }
      void FramesListed(std::span<const std::uint32_t> lengths) override { frames += lengths.size(); }
    } counter;
    StoreSink fileStore;
    Decoder fileDecoder(fileStore);
    FileRun fileRun(fileDecoder);
    fileRun.Decode(flood.toStdString(), counter);
    const std::size_t fileFrames = counter.frames;

    MainWindow window(tmp.path());
    window.show();
    QProcess replay;
    const quint16 port = StartReplay(replay, {flood});
    if (!port) return 1;
    QElapsedTimer clock;
    clock.start();
    StallMeter stall;
    std::deque<qint64> updates;
    std::size_t mostPerSecond = 0, allUpdates = 0;
    QObject::connect(&window.Model(), &MainViewModel::textsChanged, [&] {
      const qint64 now = clock.elapsed();
      ++allUpdates;
      updates.push_back(now);
      while (!updates.empty() && updates.front() <= now - 1000) updates.pop_front();
      mostPerSecond = std::max(mostPerSecond, updates.size());
    });
    const auto& store = window.Model().Records();
    window.Listen(QStringLiteral("127.0.0.1:%1").arg(port));
    // From the first frame on: the window's first paint is not live work.
    bool first = true;
    QObject::connect(window.Model().Live(), &LiveSession::received, [&] {
      if (!first) return;
      first = false;
      app.longest = 0;
      stall.Start();
    });
    stall.Start();
    const qint64 start = clock.elapsed();
    WaitUntil([&] { return window.Model().Live()->Frames() >= fileFrames || replay.state() == QProcess::NotRunning; },
              120000);
    const qint64 took = clock.elapsed() - start;
    WaitUntil([] { return false; }, 300);
    const double longestStall = stall.Stop();
    const LiveSession* live = window.Model().Live();
    std::printf(
        "flood: %zu frames, %zu type-1, %zu type-2 in the file; received %llu frames, %zu type-1, %zu type-2 "
        "(%s) in %lld ms\n",
        fileFrames, fileStore.Records().Type1Count(), fileStore.Records().Type2Count(),
        static_cast<unsigned long long>(live->Frames()), store.Type1Count(), store.Type2Count(),
        live->Frames() == fileFrames && store.Type1Count() == fileStore.Records().Type1Count() &&
                store.Type2Count() == fileStore.Records().Type2Count()
            ? "nothing lost"
            : "LOST FRAMES",
        static_cast<long long>(took));
    std::printf(
        "flood: longest event-loop stall %.1f ms (longest event handled %.1f ms); screen updates: at most %zu "
        "in one second, %zu in all\n",
        longestStall, static_cast<double>(app.longest) / 1e6, mostPerSecond, allUpdates);
    std::printf("  (longest: %s)\n", qPrintable(app.longestWhat));
    std::printf(
        "memory: %.1f bytes per record (record store)\n",
        static_cast<double>(store.MemoryBytes()) / static_cast<double>(store.Type1Count() + store.Type2Count()));
    window.Model().StopListening();
  }
  return 0;
}
