// Live reception as a user runs it: kestrova-decode --listen against the
// replay server and against Dire Wolf, a real TNC program, decoding 9600-baud
// audio made by its gen_packets from frames of our generator.

#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <string>

#include "capture/classify.h"
#include "capture/kiss.h"
#include "tools/capturewriter.h"

namespace {

using namespace kestrova;

constexpr int WaitMs = 30000;  // bounds every wait: a stuck program fails the test, never hangs it

QProcessEnvironment Env() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

// Runs a process to its end and returns its standard output.
QByteArray RunToEnd(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment(Env());
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(WaitMs)) << program.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

// Waits until `p`'s merged or error output holds `text`.
bool WaitForOutput(QProcess& p, QByteArray& seen, const QByteArray& text, bool errorChannel) {
  QDeadlineTimer deadline(WaitMs);
  while (!seen.contains(text)) {
    if (deadline.hasExpired() || p.state() == QProcess::NotRunning) return false;
    if (errorChannel) {
      p.waitForReadyRead(200);
      seen += p.readAllStandardError();
    } else {
      p.waitForReadyRead(200);
      seen += p.readAllStandardOutput();
    }
  }
  return true;
}

// The JSON lines without their stamps (live frames carry receive stamps).
QList<QJsonObject> Unstamped(const QByteArray& out) {
  QList<QJsonObject> records;
  for (const QByteArray& line : out.split('\n')) {
    if (!line.startsWith('{')) continue;
    QJsonObject o = QJsonDocument::fromJson(line).object();
    o.remove("stamp");
    records.push_back(o);
  }
  return records;
}

// JSON lines of a file run in arrival order (the file run lists type-1
// records first): decode each frame's file position order by reading the
// records back in the order their frames came.
QList<QJsonObject> InArrivalOrder(const QList<QJsonObject>& fileRun, const std::vector<int>& types) {
  QList<QJsonObject> ordered;
  qsizetype next1 = 0, next2 = 0;
  qsizetype count1 = 0;
  for (const QJsonObject& o : fileRun) count1 += o["type"].toInt() == 1;
  for (const int t : types) ordered.push_back(t == 1 ? fileRun[next1++] : fileRun[count1 + next2++]);
  return ordered;
}

class LiveApp : public ::testing::Test {
 protected:
  // A capture made by the generator, and the types of its telemetry frames
  // in order.
  void Generate(int records, const QStringList& extra = {}) {
    capture_ = dir_.path() + "/pass.kss";
    RunToEnd(KESTROVA_GENCAPTURE,
             QStringList{"--records", QString::number(records), "--seed", "5", "-q", "-o", capture_} + extra);
    QFile f(capture_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    KissReader reader;
    reader.Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                [&](const Frame& fr) {
                  const FrameKind k = Classify(fr);
                  if (k == FrameKind::Type1) types_.push_back(1);
                  if (k == FrameKind::Type2) types_.push_back(2);
                  if (k != FrameKind::Metadata) frames_.emplace_back(fr.FrameBuf, fr.FrameBuf + fr.FrameLen - 1);
                });
    expected_ = InArrivalOrder(Unstamped(RunToEnd(KESTROVA_DECODE, {capture_, "--json", "-"})), types_);
  }

  QTemporaryDir dir_;
  QString capture_;
  std::vector<int> types_;
  std::vector<std::vector<std::uint8_t>> frames_;  // every frame but metadata records, unstuffed, no FEND
  QList<QJsonObject> expected_;
};

TEST_F(LiveApp, ListensToTheReplayServerAndStopsCleanlyOnSigterm) {
  Generate(40);
  QProcess replay;
  replay.start(KESTROVA_KISSREPLAY, {capture_, "--port", "0", "--rate", "50"});
  QByteArray replayOut;
  ASSERT_TRUE(WaitForOutput(replay, replayOut, "\n", false));
  const QByteArray port = replayOut.trimmed().split(':').last();

  QProcess decode;
  decode.setProcessEnvironment(Env());
  const QString recording = dir_.path() + "/rec.kss";
  decode.start(KESTROVA_DECODE, {"--listen", "127.0.0.1:" + port, "--json", "-", "--recording", recording});
  // Records arrive line by line while the stream goes on.
  QByteArray out;
  ASSERT_TRUE(WaitForOutput(decode, out, "\"index\":3,", false));
  EXPECT_FALSE(out.contains("1st:"));
  ::kill(static_cast<pid_t>(decode.processId()), SIGTERM);
  ASSERT_TRUE(decode.waitForFinished(WaitMs));
  out += decode.readAllStandardOutput();
  EXPECT_EQ(decode.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
  const QList<QByteArray> lines = out.trimmed().split('\n');
  const QList<QJsonObject> got = Unstamped(out);
  ASSERT_GE(got.size(), 3);
  ASSERT_LT(got.size(), expected_.size());  // stopped part way
  EXPECT_EQ(got, expected_.mid(0, got.size()));
  // Counts line last, and the recording holds what was received.
  const qsizetype n1 =
      std::count_if(got.begin(), got.end(), [](const QJsonObject& o) { return o["type"].toInt() == 1; });
  const QByteArray counts = "1st: " + QByteArray::number(n1) + "  2nd: " + QByteArray::number(got.size() - n1);
  EXPECT_EQ(lines.last(), counts);
  EXPECT_EQ(RunToEnd(KESTROVA_DECODE, {recording}).trimmed(), counts);
  replay.kill();
  replay.waitForFinished(WaitMs);
}

TEST_F(LiveApp, EndOfStreamEndsTheListeningInAPipeline) {
  Generate(60);
  QProcess replay;
  replay.start(KESTROVA_KISSREPLAY, {capture_, "--port", "0", "--once"});
  QByteArray replayOut;
  ASSERT_TRUE(WaitForOutput(replay, replayOut, "\n", false));
  const QByteArray port = replayOut.trimmed().split(':').last();
  // kestrova-decode's output read through a pipe by another program.
  QProcess decode, consumer;
  decode.setProcessEnvironment(Env());
  decode.setStandardOutputProcess(&consumer);
  consumer.start("wc", {"-l"});
  decode.start(KESTROVA_DECODE, {"--listen", "127.0.0.1:" + port, "--json", "-"});
  ASSERT_TRUE(decode.waitForFinished(WaitMs));
  EXPECT_EQ(decode.exitCode(), 0);
  ASSERT_TRUE(consumer.waitForFinished(WaitMs));
  EXPECT_EQ(consumer.readAllStandardOutput().trimmed().toInt(), expected_.size() + 1);
  ASSERT_TRUE(replay.waitForFinished(WaitMs));
}

// Radio text reaches the terminal escaped in both modes: the same hostile
// beacon (a carriage return faking a counts line, an OSC sequence that sets
// the terminal's title, a bell) read from a file and heard through a TNC.
TEST(LiveAppBeacon, EscapedAsInAFileRun) {
  QTemporaryDir dir;
  const std::string beacon = "ok\r1st: 9\x1B]0;pw\x07";
  std::string capture;
  gen::AppendKiss(
      capture, gen::DataFrame("QX7ZRV", 0, reinterpret_cast<const std::uint8_t*>(beacon.data()), beacon.size(), 0x63));
  const QString path = dir.filePath("beacon.kss");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(capture.data(), static_cast<qint64>(capture.size()));
  file.close();
  const QByteArray expected = "beacon: ok\\x0D1st: 9\\x1B]0;pw\\x07\n1st: 0  2nd: 0\n";
  EXPECT_EQ(RunToEnd(KESTROVA_DECODE, {"--beacon", path}), expected);

  QProcess replay;
  replay.start(KESTROVA_KISSREPLAY, {path, "--port", "0", "--once"});
  QByteArray replayOut;
  ASSERT_TRUE(WaitForOutput(replay, replayOut, "\n", false));
  const QByteArray port = replayOut.trimmed().split(':').last();
  EXPECT_EQ(RunToEnd(KESTROVA_DECODE, {"--listen", "127.0.0.1:" + port, "--beacon"}), expected);
  ASSERT_TRUE(replay.waitForFinished(WaitMs));
}

TEST(LiveAppUsage, RejectsWhatCannotWork) {
  QTemporaryDir dir;
  const QString file = dir.filePath("x.kss");
  for (const QStringList& args :
       {QStringList{"--listen", "localhost"}, QStringList{"--listen", "serial:/dev/ttyS0"},
        QStringList{"--listen", "localhost:8001", file}, QStringList{"--recording", file, file},
        QStringList{"--listen", "localhost:8001", "--csv", "-"}}) {
    QProcess p;
    p.start(KESTROVA_DECODE, args);
    ASSERT_TRUE(p.waitForFinished(WaitMs));
    EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
    EXPECT_TRUE(p.readAllStandardError().contains("kestrova-decode: ")) << args.join(' ').toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  }
}

// Writes a frame in the monitor form gen_packets reads: SRC>DEST:info, the
// info bytes other than plain printable ones as <0xNN>.
std::string MonitorLine(const std::vector<std::uint8_t>& f) {
  auto call = [&](std::size_t at) {
    std::string c;
    for (std::size_t i = 0; i < 6; ++i)
      if (const char ch = static_cast<char>(f[at + i] >> 1); ch != ' ') c += ch;
    if (const int ssid = (f[at + 6] >> 1) & 15) c += "-" + std::to_string(ssid);
    return c;
  };
  std::string line = call(8) + ">" + call(1) + ":";
  for (std::size_t i = 17; i < f.size(); ++i) {
    const std::uint8_t b = f[i];
    if (b > 0x20 && b < 0x7F && b != '<' && b != '>') {
      line += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<0x%02x>", b);
      line += hex;
    }
  }
  return line;  // no newline: gen_packets would send it as a last info byte
}

// A free TCP port below 49152 (Dire Wolf refuses higher ones).
quint16 FreePortBelow49152() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(29000));
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, port)) return port;
  }
  return 0;
}

TEST_F(LiveApp, DireWolfDecodesTheGeneratorsFramesFromAudio) {
  const QString direwolf = QStandardPaths::findExecutable("direwolf");
  const QString genPackets = QStandardPaths::findExecutable("gen_packets");
  ASSERT_FALSE(direwolf.isEmpty() || genPackets.isEmpty()) << "direwolf is installed by scripts/install-deps.sh";
  // Type-1, type-2, beacons and other stations' frames, without metadata.
  Generate(24, {"--no-metadata"});
  ASSERT_GE(frames_.size(), 24u);

  // One audio file per frame (so that no newline ends up in a frame), joined
  // as raw 16-bit samples after their WAV headers, with silence at the end.
  QByteArray audio;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    const QString text = dir_.path() + QStringLiteral("/f%1.txt").arg(i),
                  wav = dir_.path() + QStringLiteral("/f%1.wav").arg(i);
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(QByteArray::fromStdString(MonitorLine(frames_[i])));
    t.close();
    RunToEnd(genPackets, {"-B", "9600", "-r", "48000", "-o", wav, text});
    QFile w(wav);
    ASSERT_TRUE(w.open(QIODevice::ReadOnly));
    audio += w.readAll().mid(44);
  }
  audio += QByteArray(48000 * 2, '\0');

  const quint16 port = FreePortBelow49152();
  ASSERT_NE(port, 0);
  QFile conf(dir_.path() + "/direwolf.conf");
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write(QStringLiteral("ADEVICE stdin null\nARATE 48000\nCHANNEL 0\nMODEM 9600\nKISSPORT %1\nAGWPORT 0\n")
                 .arg(port)
                 .toUtf8());
  conf.close();

  QProcess tnc;
  tnc.setProcessChannelMode(QProcess::MergedChannels);
  tnc.setWorkingDirectory(dir_.path());
  tnc.start(direwolf, {"-c", conf.fileName(), "-t", "0", "-q", "hd", "-"});
  // Waits for Dire Wolf to listen by its own word: it serves one client per
  // slot and re-arms its listener after an accept, so no probing connection.
  QByteArray tncOut;
  ASSERT_TRUE(WaitForOutput(tnc, tncOut, "Ready to accept KISS TCP client", false)) << tncOut.toStdString();

  QProcess decode;
  decode.setProcessEnvironment(Env());
  decode.start(KESTROVA_DECODE, {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--json", "-"});
  QByteArray decodeErr;
  ASSERT_TRUE(WaitForOutput(decode, decodeErr, " connected", true)) << decodeErr.toStdString();

  // The audio: Dire Wolf decodes it and hands out each frame; at the end of
  // its input it exits, which ends the stream.
  tnc.write(audio);
  while (tnc.bytesToWrite() > 0 && tnc.waitForBytesWritten(WaitMs)) tncOut += tnc.readAll();
  tnc.closeWriteChannel();
  const bool ended = decode.waitForFinished(WaitMs);
  if (!ended) decode.kill();
  tnc.waitForFinished(WaitMs);
  if (tnc.state() != QProcess::NotRunning) tnc.kill();
  tncOut += tnc.readAll();
  ASSERT_TRUE(ended) << tncOut.toStdString();
  const QByteArray out = decode.readAllStandardOutput();
  EXPECT_EQ(decode.exitCode(), 0);
  EXPECT_EQ(Unstamped(out), expected_) << tncOut.toStdString();
  EXPECT_TRUE(out.trimmed().endsWith(QByteArray("1st: ") +
                                     QByteArray::number(std::count(types_.begin(), types_.end(), 1)) +
                                     "  2nd: " + QByteArray::number(std::count(types_.begin(), types_.end(), 2))));
}

}  // namespace
