// kestrova-decode's outputs under hostile conditions: closed and stalled
// pipes, FIFOs without a reader, signals while an output waits, outputs that
// would destroy each other, a file too large to write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int WaitMs = 30000;  // bounds every wait: a stuck program fails the test, never hangs it
constexpr int StopMs = 5000;   // a signalled run ends long before this

QProcessEnvironment Env() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

QByteArray RunToEnd(const QString& program, const QStringList& args, int* exitCode = nullptr) {
  QProcess p;
  p.setProcessEnvironment(Env());
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(WaitMs)) << program.toStdString();
  if (exitCode) *exitCode = p.exitCode();
  return p.readAllStandardOutput();
}

// Lines of `text` holding `part`.
int LinesWith(const QByteArray& text, const QByteArray& part) {
  int n = 0;
  for (const QByteArray& line : text.split('\n')) n += line.contains(part);
  return n;
}

class LiveOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    capture_ = dir_.filePath("pass.kss");
    RunToEnd(KESTROVA_GENCAPTURE, {"--records", "300", "--seed", "5", "-q", "-o", capture_});
    allCounts_ = RunToEnd(KESTROVA_DECODE, {capture_}).trimmed();
  }
  void TearDown() override {
    replay_.kill();
    replay_.waitForFinished(WaitMs);
  }
  // Serves the capture at `rate` frames a second; returns "127.0.0.1:PORT".
  QString Serve(int rate) {
    replay_.start(KESTROVA_KISSREPLAY, {capture_, "--port", "0", "--rate", QString::number(rate)});
    QByteArray out;
    QDeadlineTimer deadline(WaitMs);
    while (!out.contains('\n') && !deadline.hasExpired() && replay_.state() != QProcess::NotRunning) {
      replay_.waitForReadyRead(200);
      out += replay_.readAll();
    }
    return "127.0.0.1:" + out.trimmed().split(':').last();
  }
  QString Fifo(const QString& name) {
    const QString path = dir_.filePath(name);
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
  }
  // The counts line of a file run of `path`.
  QByteArray CountsOf(const QString& path) { return RunToEnd(KESTROVA_DECODE, {path}).trimmed(); }
  void Terminate(QProcess& p) { ::kill(static_cast<pid_t>(p.processId()), SIGTERM); }

  QTemporaryDir dir_;
  QString capture_;
  QByteArray allCounts_;
  QProcess replay_;
};

TEST_F(LiveOutputs, JsonOnStandardOutputArrivesLineByLine) {
  const QString source = Serve(5);
  QProcess decode;
  decode.setProcessEnvironment(Env());
  decode.start(KESTROVA_DECODE, {"--listen", source, "--json", "-"});
  ASSERT_TRUE(decode.waitForStarted());
  QByteArray out;
  QDeadlineTimer deadline(WaitMs);
  while (!out.contains('\n') && !deadline.hasExpired() && decode.state() == QProcess::Running) {
    decode.waitForReadyRead(100);
    out += decode.readAllStandardOutput();
  }
  // The first record's line alone, not a lump of them.
  EXPECT_EQ(out.count('\n'), 1) << out.size();
  EXPECT_TRUE(out.startsWith("{\"type\":"));
  Terminate(decode);
  ASSERT_TRUE(decode.waitForFinished(StopMs));
  EXPECT_EQ(decode.exitCode(), 0);
}

TEST_F(LiveOutputs, ClosedPipeEndsTheRunAtOnce) {
  // Listen mode: `| head -1` as the README shows it.
  const QString source = Serve(50);
  const QString recording = dir_.filePath("rec.kss");
  QProcess decode, head;
  decode.setProcessEnvironment(Env());
  decode.setStandardOutputProcess(&head);
  head.start("head", {"-1"});
  decode.start(KESTROVA_DECODE, {"--listen", source, "--json", "-", "--recording", recording});
  ASSERT_TRUE(head.waitForFinished(WaitMs));
  EXPECT_TRUE(head.readAllStandardOutput().startsWith("{\"type\":"));
  ASSERT_TRUE(decode.waitForFinished(StopMs));
  EXPECT_EQ(decode.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(decode.exitCode(), 1);
  EXPECT_EQ(LinesWith(decode.readAllStandardError(), "standard output: Broken pipe"), 1);
  // Ended long before the stream (300 records at 50 a second): the recording
  // is closed and whole, and shorter than the pass.
  const QByteArray recorded = CountsOf(recording);
  EXPECT_TRUE(recorded.startsWith("1st: ")) << recorded.toStdString();
  EXPECT_NE(recorded, allCounts_);

  // File mode: the frame-length list into a pipe that closes.
  QProcess files, first;
  files.setProcessEnvironment(Env());
  files.setStandardOutputProcess(&first);
  first.start("head", {"-1"});
  QStringList args{"--frames"};
  for (int i = 0; i < 40; ++i) args << capture_;
  files.start(KESTROVA_DECODE, args);
  ASSERT_TRUE(files.waitForFinished(WaitMs));
  first.waitForFinished(WaitMs);
  EXPECT_EQ(files.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(files.exitCode(), 1);
  EXPECT_EQ(LinesWith(files.readAllStandardError(), "standard output: Broken pipe"), 1);
}

TEST_F(LiveOutputs, SignalEndsTheRunWhileARecordingFifoHasNoReader) {
  const QString source = Serve(50);
  QProcess decode;
  decode.setProcessEnvironment(Env());
  decode.start(KESTROVA_DECODE, {"--listen", source, "--recording", Fifo("rec.fifo")});
  ASSERT_TRUE(decode.waitForStarted());
  QByteArray err;
  QDeadlineTimer deadline(WaitMs);
  while (!err.contains("waiting for a reader") && !deadline.hasExpired() && decode.state() == QProcess::Running) {
    decode.waitForReadyRead(100);
    err += decode.readAllStandardError();
  }
  QThread::msleep(300);
  Terminate(decode);
  ASSERT_TRUE(decode.waitForFinished(StopMs));
  EXPECT_EQ(decode.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(decode.readAllStandardOutput(), "1st: 0  2nd: 0\n");
  err += decode.readAllStandardError();
  EXPECT_TRUE(err.contains("rec.fifo: recording failed")) << err.toStdString();
}

TEST_F(LiveOutputs, SignalEndsTheRunWhileStandardOutputIsNotRead) {
  const QString source = Serve(1000);
  const QString fifo = Fifo("out.fifo"), recording = dir_.filePath("rec.kss");
  // A reader that never reads: the pipe fills up and writes wait.
  const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  QProcess decode;
  decode.setProcessEnvironment(Env());
  decode.setStandardOutputFile(fifo);
  decode.start(KESTROVA_DECODE, {"--listen", source, "--json", "-", "--recording", recording});
  ASSERT_TRUE(decode.waitForStarted());
  // Waits until the recording stops growing: the stream has ended and the
  // run waits for its output alone.
  qint64 size = -1;
  QDeadlineTimer deadline(WaitMs);
  while (!deadline.hasExpired() && (size <= 0 || QFileInfo(recording).size() != size)) {
    size = QFileInfo(recording).size();
    QThread::msleep(500);
  }
  Terminate(decode);
  const bool ended = decode.waitForFinished(StopMs);
  ::close(reader);
  if (!ended) decode.kill();
  ASSERT_TRUE(ended);
  EXPECT_EQ(decode.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(decode.exitCode(), 1);
  // What was received is recorded, whole.
  const QByteArray recorded = CountsOf(recording);
  EXPECT_TRUE(recorded.startsWith("1st: ") && recorded != "1st: 0  2nd: 0") << recorded.toStdString();
}

// A JSON output nobody reads holds up neither the recording nor the archive:
// both keep every frame as it arrives, the stall is said on stderr, and
// after kill -9 the recording and the archive hold what arrived.
TEST_F(LiveOutputs, JsonOutputThatIsNotReadHoldsUpNeitherRecordingNorArchive) {
  const QString capture = dir_.filePath("long.kss");
  RunToEnd(KESTROVA_GENCAPTURE, {"--records", "1000", "--seed", "7", "-q", "-o", capture});
  const QByteArray all = CountsOf(capture);
  replay_.start(KESTROVA_KISSREPLAY, {capture, "--port", "0", "--rate", "400"});
  ASSERT_TRUE(replay_.waitForReadyRead(WaitMs));
  const QString source = "127.0.0.1:" + replay_.readAllStandardOutput().trimmed().split(':').last();
  const QString fifo = Fifo("out.fifo"), recording = dir_.filePath("rec.kss"), archive = dir_.filePath("a.sqlite");
  const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);  // never reads
  ASSERT_GE(reader, 0);
  QProcess decode;
  decode.setProcessEnvironment(Env());
  decode.setStandardOutputFile(fifo);
  decode.start(KESTROVA_DECODE,
               {"--listen", source, "--json", "-", "--recording", recording, "--archive", archive, "--station", "S"});
  ASSERT_TRUE(decode.waitForStarted());
  QByteArray err;
  QDeadlineTimer deadline(WaitMs * 2);
  auto done = [&] {
    return err.contains("standard output: the JSON output is not being read") && CountsOf(recording) == all &&
           RunToEnd(KESTROVA_DECODE, {"--from-archive", archive}).trimmed() == all;
  };
  while (!deadline.hasExpired() && decode.state() == QProcess::Running && !done()) {
    decode.waitForReadyRead(200);
    err += decode.readAllStandardError();
  }
  ::kill(static_cast<pid_t>(decode.processId()), SIGKILL);
  decode.waitForFinished(StopMs);
  ::close(reader);
  err += decode.readAllStandardError();
  EXPECT_EQ(LinesWith(err, "the JSON output is not being read"), 1) << err.toStdString();
  EXPECT_EQ(CountsOf(recording).toStdString(), all.toStdString());
  EXPECT_EQ(RunToEnd(KESTROVA_DECODE, {"--from-archive", archive}).trimmed().toStdString(), all.toStdString());
}

TEST_F(LiveOutputs, OutputsThatAreTheSameFileAreRefused) {
  const QString source = Serve(50);
  QFile::copy(capture_, dir_.filePath("same.kss"));
  const QByteArray before = [&] {
    QFile f(dir_.filePath("same.kss"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  ::symlink("same.kss", QFile::encodeName(dir_.filePath("link.kss")).constData());
  struct Case {
    QStringList args;
    QString untouched;  // a file that must stay as it was
  };
  const std::vector<Case> cases = {
      {{"--listen", source, "--recording", dir_.filePath("same.kss"), "--json", dir_.filePath("same.kss")},
       dir_.filePath("same.kss")},
      {{"--listen", source, "--recording", dir_.filePath("same.kss"), "--json", dir_.filePath("link.kss")},
       dir_.filePath("same.kss")},
      {{"--listen", source, "--recording", dir_.filePath("new.kss"), "--json", dir_.filePath("new.kss")}, {}},
      {{capture_, "--csv", dir_.filePath("out.txt"), "--json", dir_.filePath("out.txt")}, {}},
      // The tables of --table are outputs too.
      {{capture_, "--table", dir_.path(), "--csv",
        dir_.filePath(QFileInfo(capture_).completeBaseName() + "-type1.csv")},
       {}},
  };
  for (const Case& c : cases) {
    QProcess p;
    p.setProcessEnvironment(Env());
    p.start(KESTROVA_DECODE, c.args);
    ASSERT_TRUE(p.waitForFinished(WaitMs));
    EXPECT_EQ(p.exitCode(), 1) << c.args.join(' ').toStdString();
    EXPECT_TRUE(p.readAllStandardError().contains("is also the --")) << c.args.join(' ').toStdString();
    if (!c.untouched.isEmpty()) {
      QFile f(c.untouched);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), before);
    }
  }
  EXPECT_FALSE(QFile::exists(dir_.filePath("new.kss")));
  EXPECT_FALSE(QFile::exists(dir_.filePath("out.txt")));
}

TEST_F(LiveOutputs, WriteFailureGivesTheSystemsReasonInBothModes) {
  // A file size limit makes every write past 1 KiB fail with EFBIG.
  const QString source = Serve(1000);
  const QString script = QStringLiteral("ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\"");
  for (const QStringList& args : {QStringList{capture_, "--json", dir_.filePath("a.jsonl")},
                                  QStringList{"--listen", source, "--json", dir_.filePath("b.jsonl")}}) {
    QProcess p;
    p.setProcessEnvironment(Env());
    p.start("sh", QStringList{"-c", script, KESTROVA_DECODE} + args);
    ASSERT_TRUE(p.waitForFinished(WaitMs));
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains(".jsonl: File too large")) << err.toStdString();
  }
}

TEST(LiveOutputsUsage, RecordOptionIsCheckedAgainstTheRun) {
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  RunToEnd(KESTROVA_GENCAPTURE, {"--records", "3", "--seed", "5", "-q", "-o", capture});
  QProcess listen;
  listen.start(KESTROVA_DECODE, {"--listen", "localhost:8001", "--record", "2"});
  ASSERT_TRUE(listen.waitForFinished(WaitMs));
  EXPECT_EQ(listen.exitCode(), 2);
  EXPECT_TRUE(listen.readAllStandardError().contains("--record cannot be used with --listen"));

  int code = 0;
  QProcess past;
  past.start(KESTROVA_DECODE, {capture, "--record", "99", "--tlm", dir.filePath("r.tlm")});
  ASSERT_TRUE(past.waitForFinished(WaitMs));
  EXPECT_EQ(past.exitCode(), 1);
  EXPECT_TRUE(past.readAllStandardError().contains("no record 99"));
  EXPECT_FALSE(QFile::exists(dir.filePath("r.tlm")));
  RunToEnd(KESTROVA_DECODE, {capture, "--record", "1", "--tlm", dir.filePath("r.tlm")}, &code);
  EXPECT_EQ(code, 0);
}

}  // namespace
