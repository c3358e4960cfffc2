// What the window's benchmark programs share: timing, medians, event-loop
// stalls and the capture generator.
#pragma once

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace kestrova::bench {

// Processor time of this process so far (user and system, every thread).
inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds that f() takes.
template <class F>
double Ms(F&& f) {
  QElapsedTimer t;
  t.start();
  f();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// How long the event loop was kept from its events: the longest gap between
// the ticks of a 1 ms timer, from Start() to Stop().
class StallMeter {
 public:
  StallMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { Tick(); });
  }
  // Starts measuring afresh (also while running, to leave out what came before).
  void Start() {
    longest_ = 0;
    sinceTick_.start();
    ticker_.start(1);
  }
  // Stops, counting the gap up to now; the longest gap in milliseconds.
  double Stop() {
    Tick();
    ticker_.stop();
    return static_cast<double>(longest_) / 1e6;
  }

 private:
  void Tick() {
    longest_ = std::max(longest_, sinceTick_.nsecsElapsed());
    sinceTick_.restart();
  }
  QTimer ticker_;
  QElapsedTimer sinceTick_;
  qint64 longest_ = 0;
};

// Runs the capture generator `gen` with `args`; true when it wrote the file.
inline bool Generate(const QString& gen, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(gen, args + QStringList{QStringLiteral("--quiet")});
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Opens `files` in the window's model and lets the run, which goes on in the
// event loop, finish.
template <class Model>
void OpenAndFinish(Model& m, const QStringList& files) {
  m.OpenFiles(files);
  while (m.Running()) QCoreApplication::processEvents();
}

}  // namespace kestrova::bench
