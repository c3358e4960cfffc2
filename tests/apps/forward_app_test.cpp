// Forwarding as stations run it: kestrova-decode --forward posting to a
// kestrova-serve on loopback, real processes both, and the served archive
// compared with the import of the same capture or recording. The server is
// stopped mid-pass for KESTROVA_FORWARD_PAUSE_S seconds (default 5 here; 30
// is what a field outage of a minute's fraction looks like, and passes the
// same), and the forwarder is killed with SIGKILL and started again.

#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

#include "capture/classify.h"
#include "capture/kiss.h"

namespace {

using namespace kestrova;

constexpr int WaitMs = 120000;  // bounds every wait: a stuck program fails the test, never hangs it
const QString Station = QStringLiteral("Forward Test 1");

int PauseSeconds() {
  bool ok = false;
  const int s = qEnvironmentVariable("KESTROVA_FORWARD_PAUSE_S").toInt(&ok);
  return ok && s >= 0 ? s : 5;
}

QProcessEnvironment Env() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

struct Ran {
  int code = -1;
  QByteArray out, err;
};

Ran RunProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment(Env());
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(WaitMs)) << program.toStdString();
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

bool WaitForError(QProcess& p, QByteArray& seen, const QByteArray& text) {
  QDeadlineTimer deadline(WaitMs);
  while (!seen.contains(text)) {
    if (deadline.hasExpired() || p.state() == QProcess::NotRunning) return false;
    p.waitForReadyRead(200);
    seen += p.readAllStandardError();
  }
  return true;
}

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class ForwardApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // kestrova-decode reads conf.ini beside itself: a copy of the programs
    // with a conf.ini of the test's own.
    root_ = dir_.path() + "/programs";
    ASSERT_TRUE(QDir().mkpath(root_ + "/bin") && QDir().mkpath(root_ + "/libexec/kestrova"));
    decode_ = root_ + "/bin/kestrova-decode";
    ASSERT_TRUE(QFile::copy(KESTROVA_DECODE, decode_));
    ASSERT_TRUE(QFile::copy(KESTROVA_DECODE_FULL, root_ + "/libexec/kestrova/kestrova-decode-full"));
    QFile conf(root_ + "/bin/conf.ini");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("STATION=" + Station.toUtf8() + "\nLOCATOR=JN49fr\nLATITUDE=49.73145N\nLONGITUDE=8.95564E\n" +
               "NORAD_ID=99999\n");
    conf.close();
    QFile ini(dir_.path() + "/serve.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[serve]\nrequests_per_second=1000000\nburst=1000000\nmission_start=2015-12-12T00:00:00Z\n");
    ini.close();
    port_ = FreePort();
    url_ = QStringLiteral("http://127.0.0.1:%1/telemetry").arg(port_);
    served_ = dir_.path() + "/served.db";
    spools_ = dir_.path() + "/spools";
  }
  void TearDown() override {
    for (QProcess* p : {&server_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished(WaitMs);
    }
  }

  // Frames from a time long past (a server refuses times in its future).
  void Generate(int records) {
    capture_ = dir_.path() + "/pass.kss";
    const Ran gen = RunProgram(KESTROVA_GENCAPTURE, {"--records", QString::number(records), "--seed", "7", "--start",
                                                     "2020-03-01 10:00:00", "-q", "-o", capture_});
    ASSERT_EQ(gen.code, 0) << gen.err.toStdString();
    QFile f(capture_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    KissReader reader;
    reader.Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                [&](const Frame& fr) {
                  const FrameKind k = Classify(fr);
                  satelliteFrames_ += k != FrameKind::Other && k != FrameKind::Metadata;
                  ++allFrames_;
                });
    ASSERT_GT(satelliteFrames_, 0);
  }

  void StartServer() {
    server_.setProcessEnvironment(Env());
    server_.start(KESTROVA_SERVE, {"--archive", served_, "--http", QStringLiteral("127.0.0.1:%1").arg(port_),
                                   "--config", dir_.path() + "/serve.ini"});
    QByteArray seen;
    ASSERT_TRUE(WaitForError(server_, seen, "receiving on")) << seen.toStdString();
  }
  void StopServer() {
    ::kill(static_cast<pid_t>(server_.processId()), SIGTERM);
    ASSERT_TRUE(server_.waitForFinished(WaitMs));
    ASSERT_EQ(server_.exitCode(), 0) << server_.readAllStandardError().toStdString();
  }

  // What the archive gives back decoded: every record with its stamp, and
  // the beacon.
  QByteArray Decoded(const QString& archive) {
    const Ran r = RunProgram(decode_, {"--from-archive", archive, "--json", "-", "--beacon"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return r.out;
  }
  // The same frames imported from a capture file by this station.
  QByteArray Imported(const QString& capture) {
    const QString db = dir_.path() + "/imported-" + QString::number(++imports_) + ".db";
    const Ran r = RunProgram(decode_, {"--archive", db, "--station", Station, capture});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return Decoded(db);
  }
  QByteArray SentLine(int n) { return QStringLiteral(": %1 frames sent").arg(n).toUtf8(); }

  QTemporaryDir dir_;
  QString root_, decode_, capture_, url_, served_, spools_;
  int port_ = 0, satelliteFrames_ = 0, allFrames_ = 0, imports_ = 0;
  QProcess server_;
};

// Capture files received offline, forwarded with their own times: the
// served archive holds what importing the file gives.
TEST_F(ForwardApp, FileForwardedEqualsItsImport) {
  Generate(300);
  StartServer();
  const Ran r = RunProgram(decode_, {"--forward", url_, "--forward-spool", spools_, capture_});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(SentLine(satelliteFrames_))) << r.err.toStdString();
  StopServer();
  const QByteArray served = Decoded(served_);
  EXPECT_GT(served.count('\n'), 300);
  EXPECT_EQ(served, Imported(capture_));
}

// Live: the server stops mid-pass and comes back; the frames wait in the
// spool beside the recording and every one is archived once.
TEST_F(ForwardApp, ServerStoppedMidPassLosesNothing) {
  Generate(300);
  StartServer();
  QProcess replay;
  // The pass lasts the pause and some 12 s more: the server comes back
  // while frames still arrive.
  const int rate = std::max(1, allFrames_ / (PauseSeconds() + 12));
  replay.start(KESTROVA_KISSREPLAY, {capture_, "--port", "0", "--rate", QString::number(rate)});
  ASSERT_TRUE(replay.waitForReadyRead(WaitMs));
  const QByteArray address = replay.readAllStandardOutput().trimmed().split(' ').last();
  const QString recording = dir_.path() + "/live.kss";
  QProcess listen;
  listen.setProcessEnvironment(Env());
  listen.start(decode_, {"--listen", QString::fromUtf8(address), "--recording", recording, "--forward", url_});
  QByteArray seen;
  ASSERT_TRUE(WaitForError(listen, seen, "connected")) << seen.toStdString();
  QThread::sleep(2);  // some of the pass reaches the server
  StopServer();
  ASSERT_TRUE(WaitForError(listen, seen, "not taking frames")) << seen.toStdString();
  QThread::sleep(static_cast<unsigned long>(PauseSeconds()));
  StartServer();
  ASSERT_TRUE(listen.waitForFinished(WaitMs));
  seen += listen.readAllStandardError();
  EXPECT_EQ(listen.exitCode(), 0) << seen.toStdString();
  EXPECT_TRUE(seen.contains("taking frames again")) << seen.toStdString();
  EXPECT_TRUE(seen.contains(SentLine(satelliteFrames_))) << seen.toStdString();
  StopServer();
  replay.kill();
  replay.waitForFinished(WaitMs);
  EXPECT_EQ(Decoded(served_), Imported(recording));
}

// The forwarder killed outright while frames wait in its spool: the next
// run sends them, each once, and nothing is lost.
TEST_F(ForwardApp, KilledForwarderResumesItsSpool) {
  Generate(200);
  QProcess forward;  // no server yet: every frame goes to the spool
  forward.setProcessEnvironment(Env());
  forward.start(decode_, {"--forward", url_, "--forward-spool", spools_, capture_});
  QByteArray seen;
  ASSERT_TRUE(WaitForError(forward, seen, "not taking frames")) << seen.toStdString();
  ::kill(static_cast<pid_t>(forward.processId()), SIGKILL);
  ASSERT_TRUE(forward.waitForFinished(WaitMs));
  StartServer();
  // A run with nothing new to send (an empty capture) resumes the spool.
  const QString empty = dir_.path() + "/empty.kss";
  QFile(empty).open(QIODevice::WriteOnly);
  const Ran r = RunProgram(decode_, {"--forward", url_, "--forward-spool", spools_, empty});
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("(%1 frames from before wait there").arg(satelliteFrames_).toUtf8()))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(SentLine(satelliteFrames_))) << r.err.toStdString();
  StopServer();
  EXPECT_EQ(Decoded(served_), Imported(capture_));
}

}  // namespace
