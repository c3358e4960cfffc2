#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "live/session.h"
#include "support/capture_builder.h"
#include "support/store_run.h"
#include "telemetry/stamptime.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;

constexpr int WaitMs = 10000;  // upper bound for anything to arrive; never reached when all is well

// Runs the event loop until `done` holds (true) or WaitMs passed (false);
// wakes on every event, so it returns as soon as the condition is met.
template <class Done>
bool WaitFor(Done done, int ms = WaitMs) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

Bytes T1(std::uint16_t v) {
  Bytes body;
  Put(body, 47, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  // 0xC0 and 0xDB in the body: stuffed on the wire.
  Put(body, 60, {0xC0, 0xDB});
  return Type1(body);
}
Bytes T2(std::uint16_t v) {
  Bytes body;
  Put(body, 19, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  return Type2(body);
}
QByteArray Q(const Bytes& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// What a decoding run left: frame lengths, records (body bytes) and stamps.
struct RunResult {
  std::vector<std::uint32_t> lengths;
  std::vector<std::pair<std::string, std::string>> type1, type2;  // body bytes, stamp
  std::string beacon;
  bool operator==(const RunResult&) const = default;
};
// Keeps the frame-length list of a run.
struct Lengths : DecodeObserver {
  std::vector<std::uint32_t> lengths;
  bool WantsFrameLengths() const override { return true; }
  void FramesListed(std::span<const std::uint32_t> l) override { lengths.insert(lengths.end(), l.begin(), l.end()); }
};

RunResult ResultOf(const StoreRun& d, const Lengths& listed) {
  RunResult r;
  r.lengths = listed.lengths;
  const RecordStore& s = d.Records();
  for (std::size_t i = 1; i <= s.Type1Count(); ++i)
    r.type1.emplace_back(std::string(reinterpret_cast<const char*>(s.Body(1, i)), Type1BodyLen),
                         std::string(s.Stamp(1, i)));
  for (std::size_t i = 1; i <= s.Type2Count(); ++i)
    r.type2.emplace_back(std::string(reinterpret_cast<const char*>(s.Body(2, i)), Type2BodyLen),
                         std::string(s.Stamp(2, i)));
  r.beacon = d.decoder.Beacon();
  return r;
}
RunResult FileResult(const QString& path) {
  StoreRun d;
  Lengths o;
  d.Decode(path.toStdString(), o);
  return ResultOf(d, o);
}

// A KISS server on 127.0.0.1: each accepted connection runs the next script,
// a list of steps (send bytes, wait until the client has received them,
// close).
class Server {
 public:
  Server() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
  }
  quint16 Port() const { return server_.serverPort(); }
  LiveSource Address() const { return *ParseSource(QStringLiteral("127.0.0.1:%1").arg(Port())); }
  // Per connection: the chunks to send; each is sent once `ready()` says the
  // previous ones arrived. Then the connection closes unless keepOpen.
  struct Script {
    std::vector<QByteArray> chunks;
    bool keepOpen = false;
  };
  std::vector<Script> scripts;
  std::function<bool(std::size_t sentBytes)> ready = [](std::size_t) { return true; };
  int accepted = 0;
  QTcpServer server_;
  std::vector<QTcpSocket*> open;

 private:
  void Accept() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      const Script script =
          accepted < static_cast<int>(scripts.size()) ? scripts[static_cast<std::size_t>(accepted)] : Script{};
      ++accepted;
      std::size_t sent = 0;
      for (const QByteArray& c : script.chunks) {
        if (!WaitFor([&] { return ready(sent); }, WaitMs)) ADD_FAILURE() << "client did not receive the chunk";
        s->write(c);
        s->flush();
        sent += static_cast<std::size_t>(c.size());
      }
      if (script.keepOpen) {
        open.push_back(s);
      } else {
        s->disconnectFromHost();
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    }
  }
};

struct Live {
  StoreRun run;
  Lengths observer;
  LiveSession session{run.decoder, run.Records(), observer};
  bool stopped = false;
  std::vector<std::pair<int, std::size_t>> arrived;
  Live() {
    run.StartRun();
    QObject::connect(&session, &LiveSession::stopped, [this] { stopped = true; });
    session.SetRecordHandler([this](int type, std::size_t index) { arrived.emplace_back(type, index); });
  }
  bool WaitStopped() {
    return WaitFor([this] { return stopped; }, WaitMs);
  }
};

// A small stream with stamps of its own: garbage before the first FEND,
// stuffed bytes, a shared FEND, back-to-back FENDs, a beacon and a frame of
// another station.
Bytes SmallStream() {
  Bytes t2 = T2(7);
  t2.erase(t2.begin());  // shares the previous frame's closing FEND
  return Concat({{'x', 'y', 0xDB},
                 Metadata("2026-12-13 08:00:00.000 UTC;a"),
                 T1(1),
                 t2,
                 {0xC0, 0xC0},
                 Beacon("Hello"),
                 Type1({}, "DL1ABC"),
                 Metadata("2026-12-13 08:00:05.000 UTC"),
                 T1(2)});
}

TEST(LiveSession, EveryBlockSplitGivesTheFileRun) {
  QTemporaryDir dir;
  const Bytes stream = SmallStream();
  WriteFile((dir.path() + "/s.kss").toStdString(), stream);
  const RunResult expected = FileResult(dir.path() + "/s.kss");
  ASSERT_EQ(expected.type1.size(), 2u);
  ASSERT_EQ(expected.type2.size(), 1u);
  const QByteArray all = Q(stream);
  for (qsizetype split = 1; split < all.size(); ++split) {
    Server server;
    Live live;
    server.scripts = {{{all.left(split), all.mid(split)}}};
    server.ready = [&](std::size_t sent) { return live.session.BytesReceived() >= sent; };
    live.session.Start(server.Address(), {}, /*stopAtEnd=*/true);
    ASSERT_TRUE(live.WaitStopped()) << "split " << split;
    ASSERT_EQ(ResultOf(live.run, live.observer), expected) << "split " << split;
    ASSERT_EQ(live.session.Type1(), 2u);
    ASSERT_EQ(live.arrived, (std::vector<std::pair<int, std::size_t>>{{1, 1}, {2, 1}, {1, 2}}));
  }
}

TEST(LiveSession, DroppedConnectionEndsItsFrameAndTheNextStartsFresh) {
  Server server;
  const QByteArray whole = Q(T1(1)), cut = Q(T1(2)).left(50);
  // The second connection begins with the rest of the cut frame: skipped up
  // to its first FEND, as bytes before a file's first FEND are.
  server.scripts = {{{whole + cut}}, {{Q(T1(2)).mid(50) + Q(T2(3))}, /*keepOpen=*/true}};
  Live live;
  std::vector<KissSource::State> states;
  QObject::connect(&live.session, &LiveSession::stateChanged, [&] {
    if (live.session.Source()) states.push_back(live.session.Source()->CurrentState());
  });
  live.session.Start(server.Address(), {});
  ASSERT_TRUE(WaitFor([&] { return live.run.Records().Type2Count() == 1; }, WaitMs));
  // The cut frame is listed with the length it reached (as at the end of a
  // file), never decoded; the rest of it is skipped.
  EXPECT_EQ(ResultOf(live.run, live.observer).lengths, (std::vector<std::uint32_t>{89, 50, 35}));
  EXPECT_EQ(live.run.Records().Type1Count(), 1u);
  EXPECT_EQ(live.session.Frames(), 3u);
  using S = KissSource::State;
  EXPECT_EQ(states, (std::vector<S>{S::Connecting, S::Connected, S::Waiting, S::Connecting, S::Connected}));
  live.session.Stop();
  EXPECT_FALSE(live.session.Listening());
}

TEST(LiveSession, RefusedConnectionIsRetriedWithGrowingDelay) {
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    port = probe.serverPort();
  }  // closed: connections are refused
  Live live;
  std::vector<int> delays;
  QString reason;
  QObject::connect(&live.session, &LiveSession::stateChanged, [&] {
    const KissSource* s = live.session.Source();
    if (s && s->CurrentState() == KissSource::State::Waiting) {
      delays.push_back(s->RetryDelay());
      reason = live.session.StatusText(0);
    }
  });
  live.session.Start(*ParseSource(QStringLiteral("127.0.0.1:%1").arg(port)), {});
  ASSERT_TRUE(WaitFor([&] { return delays.size() == 2; }, WaitMs));
  EXPECT_EQ(delays, (std::vector<int>{1, 2}));
  EXPECT_TRUE(reason.contains("refused", Qt::CaseInsensitive)) << reason.toStdString();
  EXPECT_TRUE(reason.startsWith(QStringLiteral("127.0.0.1:%1 ").arg(port))) << reason.toStdString();
  // The server comes up: the next retry connects and frames flow.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
  QObject::connect(&server, &QTcpServer::newConnection, [&] { server.nextPendingConnection()->write(Q(T2(5))); });
  ASSERT_TRUE(WaitFor([&] { return live.run.Records().Type2Count() == 1; }, WaitMs));
  EXPECT_TRUE(
      live.session.StatusText(QDateTime::currentMSecsSinceEpoch())
          .startsWith(QStringLiteral("127.0.0.1:%1 connected — 1 frames, 0 type-1, 1 type-2, last 0 s ago").arg(port)));
}

TEST(LiveSession, FloodArrivesComplete) {
  constexpr int N = 20000;
  Bytes stream;
  for (int i = 0; i < N; ++i) {
    const Bytes f = i % 3 == 2 ? T2(static_cast<std::uint16_t>(i)) : T1(static_cast<std::uint16_t>(i));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  Server server;
  server.scripts = {{{Q(stream)}}};
  Live live;
  live.session.Start(server.Address(), {}, true);
  ASSERT_TRUE(live.WaitStopped());
  EXPECT_EQ(live.session.Frames(), static_cast<std::uint64_t>(N));
  EXPECT_EQ(live.run.Records().Type1Count() + live.run.Records().Type2Count(), static_cast<std::size_t>(N));
  EXPECT_EQ(live.run.Records().Value(11, live.run.Records().Type1Count()), N - 1);
  EXPECT_EQ(live.arrived.size(), static_cast<std::size_t>(N));
}

// A TNC sends no metadata records: frames carry their receive time until
// the stream brings a metadata record of its own.
TEST(LiveSession, ReceiveStampsUntilTheStreamCarriesMetadata) {
  Server server;
  Live live;
  server.scripts = {{{Q(T1(1)), Q(Concat({T2(2), Metadata("2020-01-01 00:00:00 UTC"), T1(3)})), Q(T1(4))}}};
  server.ready = [&](std::size_t sent) { return live.session.BytesReceived() >= sent; };
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  live.session.Start(server.Address(), {}, true);
  ASSERT_TRUE(live.WaitStopped());
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  const RecordStore& r = live.run.Records();
  ASSERT_EQ(r.Type1Count(), 3u);
  for (auto [type, index] : {std::pair{1, 1}, {2, 1}}) {
    const std::string stamp(r.Stamp(type, index));
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} UTC$)")
                    .match(QString::fromStdString(stamp))
                    .hasMatch())
        << stamp;
    const auto ms = StampTimeMs(stamp);
    ASSERT_TRUE(ms);
    EXPECT_GE(*ms, before - 1);
    EXPECT_LE(*ms, after);
  }
  EXPECT_EQ(r.Stamp(1, 2), "2020-01-01 00:00:00 UTC");
  EXPECT_EQ(r.Stamp(1, 3), "2020-01-01 00:00:00 UTC");  // the stream's own stamps rule from now on
}

TEST(LiveSession, RecordingReopenedGivesTheRecordsAndStampsSeenLive) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/" + DefaultRecordingName();
  EXPECT_TRUE(QRegularExpression(R"(/kestrova-live-\d{8}-\d{6}\.kss$)").match(path).hasMatch());
  Server server;
  Live live;
  // Receive stamps first, then stamps of the stream's own; a frame cut off by
  // the dropped first connection; a frame longer than the frame buffer.
  Bytes longFrame = Ax25("DL1ABC", 0x60, 0x03, Bytes(600, 0xC0));
  // The first connection ends in a type-1 frame that lacks only its closing
  // FEND (never decoded), the second in a metadata record cut off (its stamp
  // counts, as at the end of a file).
  const QByteArray cutT1 = Q(T1(9)).chopped(1), cutMetadata = Q(Metadata("2026-01-01 00:00:00 UTC;x")).chopped(3);
  server.scripts = {{{Q(Concat({T1(1), T2(2), Beacon("Hi")})), Q(Concat({KissFrame(longFrame), T1(3)})), cutT1}},
                    {{cutMetadata}},
                    {{Q(Concat({T1(4), Metadata("2026-01-02 03:04:05 UTC;x"), T2(5), T1(6)}))}}};
  server.ready = [&](std::size_t sent) { return live.session.BytesReceived() >= sent; };
  live.session.Start(server.Address(), path);
  ASSERT_TRUE(WaitFor([&] { return live.run.Records().Type1Count() == 4; }, WaitMs));
  live.session.Stop();
  EXPECT_FALSE(live.session.RecordingFailed());
  RunResult seen = ResultOf(live.run, live.observer), reopened = FileResult(path);
  EXPECT_EQ(reopened.type1, seen.type1);
  EXPECT_EQ(reopened.type2, seen.type2);
  EXPECT_EQ(reopened.beacon, "Hi");
  ASSERT_EQ(seen.type1.size(), 4u);
  EXPECT_NE(seen.type1[0].second, "");
  EXPECT_EQ(seen.type1[2].second, "2026-01-01 00:00:00 UTC");  // T1(4): the cut record's stamp
  EXPECT_EQ(seen.type1[3].second, "2026-01-02 03:04:05 UTC");
}

TEST(LiveSession, RecordingThatCannotBeWrittenLeavesDecodingGoingOn) {
  // A link another user planted in a shared folder (given to "nobody" when
  // the tests run as root): refused, the file it names untouched.
  QTemporaryDir dir;
  const QByteArray victim = QFile::encodeName(dir.filePath("victim")),
                   planted = QFile::encodeName(dir.filePath("x.kss"));
  ASSERT_TRUE(QFile(dir.filePath("victim")).open(QIODevice::WriteOnly));
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
  ASSERT_EQ(::symlink(victim.constData(), planted.constData()), 0);
  QStringList paths = {QStringLiteral("/nonexistent-dir/x.kss"), QStringLiteral("/dev/full")};
  if (::geteuid() == 0 && ::lchown(planted.constData(), 65534, 65534) == 0) paths << dir.filePath("x.kss");
  QString lastStatus;
  for (const QString& path : paths) {
    Server server;
    Live live;
    server.scripts = {{{Q(Concat({T1(1), T2(2)}))}}};
    live.session.Start(server.Address(), path, true);
    ASSERT_TRUE(live.WaitStopped());
    EXPECT_TRUE(live.session.RecordingFailed()) << path.toStdString();
    EXPECT_EQ(live.run.Records().Type1Count(), 1u);
    EXPECT_EQ(live.run.Records().Type2Count(), 1u);
    lastStatus = live.session.StatusText(0);
    EXPECT_TRUE(lastStatus.contains("recording failed")) << lastStatus.toStdString();
  }
  EXPECT_EQ(QFileInfo(dir.filePath("victim")).size(), 0);
  if (paths.size() == 3) {
    EXPECT_TRUE(lastStatus.contains("a symbolic link of another user (uid 65534)")) << lastStatus.toStdString();
  }
}

TEST(LiveSession, JunkIsNotRecordedAndAnEmptyRecordingIsRemoved) {
  QTemporaryDir dir;
  // Empty and one-byte frames: nothing that could be AX.25.
  QByteArray junk;
  for (int i = 0; i < 20000; ++i) junk += QByteArray::fromHex("c000");
  const QString onlyJunk = dir.path() + "/junk.kss", withPass = dir.path() + "/pass.kss";
  for (const QString& path : {onlyJunk, withPass}) {
    Server server;
    Live live;
    server.scripts = {
        {{junk, path == withPass ? Q(Concat({T1(1), T2(2), {0xC0, 0x00, 0xC0, 0x00}, T1(3)})) : QByteArray()}}};
    live.session.Start(server.Address(), path, true);
    ASSERT_TRUE(live.WaitStopped());
    EXPECT_FALSE(live.session.RecordingFailed());
  }
  EXPECT_FALSE(QFile::exists(onlyJunk));  // nothing arrived that is worth keeping
  const RunResult reopened = FileResult(withPass);
  EXPECT_EQ(reopened.type1.size(), 2u);
  EXPECT_EQ(reopened.type2.size(), 1u);
  // Three frames, each with its stamp record: the junk added nothing.
  EXPECT_LT(QFileInfo(withPass).size(), 400);
}

TEST(LiveSession, RecordingIntoAPipeIsNeitherSyncedNorStopped) {
  QTemporaryDir dir;
  const QString fifo = dir.path() + "/fifo", copy = dir.path() + "/copy.kss";
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  QProcess reader;
  reader.setStandardOutputFile(copy);
  reader.start("cat", {fifo});
  ASSERT_TRUE(reader.waitForStarted());
  // Held open until the session has opened the FIFO: cat has opened it then.
  int held = -1;
  ASSERT_TRUE(WaitFor([&] { return (held = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  Server server;
  Live live;
  // Records spread over more than two seconds: the once-a-second sync runs.
  std::vector<QByteArray> chunks;
  for (std::uint16_t i = 0; i < 25; ++i) chunks.push_back(Q(T1(i)));
  server.scripts = {{chunks}};
  QElapsedTimer clock;
  clock.start();
  server.ready = [&](std::size_t sent) {
    return live.session.BytesReceived() >= sent && clock.elapsed() >= static_cast<qint64>(sent / 89) * 100;
  };
  live.session.Start(server.Address(), fifo, true);
  ::close(held);
  ASSERT_TRUE(live.WaitStopped());
  EXPECT_FALSE(live.session.RecordingFailed()) << live.session.RecordingError().toStdString();
  ASSERT_TRUE(reader.state() == QProcess::NotRunning || reader.waitForFinished(WaitMs));
  EXPECT_EQ(FileResult(copy).type1.size(), 25u);
}

TEST(LiveSession, SaysWhenAConnectedTncHasSentNothingForFiveMinutes) {
  Server server;
  Live live;
  server.scripts = {{{Q(T1(1))}, true}};
  live.session.Start(server.Address(), QString());
  ASSERT_TRUE(WaitFor([&] { return live.run.Records().Type1Count() == 1; }));
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  EXPECT_EQ(live.session.SilenceText(now), QString());
  EXPECT_EQ(live.session.SilenceText(now + 5 * 60 * 1000 + 1000), QStringLiteral("no data for 5 min"));
  EXPECT_TRUE(live.session.StatusText(now + 7 * 60 * 1000).endsWith(QStringLiteral("no data for 7 min")));
  live.session.Stop();
  EXPECT_EQ(live.session.SilenceText(now + 5 * 60 * 1000 + 1000), QString());
}

TEST(LiveOutput, StateFromWhatTheWriterSaw) {
  using S = OutputState;
  struct Case {
    OutputFacts facts;
    S state;
  } const cases[] = {
      {{0, 60000, false, false}, S::Flowing},                 // nothing waits, however long
      {{4096, OutputStallMs - 1, false, false}, S::Flowing},  // waits, not yet long
      {{4096, OutputStallMs, false, false}, S::Stalled},      // not taken for the stall time
      {{4096, 10, true, false}, S::GivenUp},                  // a line found the queue full
      {{0, 10, true, false}, S::GivenUp},                     // read again later: still given up
      {{4096, 60000, true, true}, S::Failed},                 // a write failed: above all
  };
  for (const Case& c : cases) EXPECT_EQ(StateOf(c.facts), c.state) << c.facts.queued << ' ' << c.facts.msSinceProgress;
}

// A JSON output into a pipe nobody reads: the recording gets every frame
// while the output stalls (said once, in the status text too) and when its
// queue overflows (given up); what the output holds is a whole prefix of
// the lines.
TEST(LiveSession, OutputThatIsNotReadHoldsUpNeitherRecordingNorDecoding) {
  QTemporaryDir dir;
  const QString recording = dir.filePath("rec.kss");
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  constexpr std::size_t LineLen = 1024, Capacity = 512 * 1024;
  constexpr int First = 200, Second = 2000;  // the second batch overflows the queue
  Live live;
  LiveOutput& out = live.session.AddOutput(std::make_unique<LiveOutput>(
      QStringLiteral("JSON output"), QStringLiteral("the pipe"), pipeFds[1], true, Capacity));
  int lines = 0;
  live.session.SetRecordHandler([&](int, std::size_t) {
    std::string line = std::to_string(++lines);
    line.resize(LineLen - 1, ' ');
    out.Write(line + '\n');
  });
  std::vector<OutputState> said;
  QObject::connect(&live.session, &LiveSession::outputChanged, [&](const LiveOutput* o, OutputState state) {
    EXPECT_EQ(o, &out);
    said.push_back(state);
  });
  QByteArray first, second;
  for (int i = 0; i < First; ++i) first += Q(T1(static_cast<std::uint16_t>(i)));
  for (int i = 0; i < Second; ++i) second += Q(T2(static_cast<std::uint16_t>(i)));
  Server server;
  server.scripts = {{{first, second}}};
  server.ready = [&](std::size_t sent) { return sent == 0 || (live.session.BytesReceived() >= sent && !said.empty()); };
  live.session.Start(server.Address(), recording, /*stopAtEnd=*/true);
  ASSERT_TRUE(WaitFor([&] { return !said.empty(); }, WaitMs));
  EXPECT_EQ(said, std::vector<OutputState>{OutputState::Stalled});
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  EXPECT_TRUE(live.session.StatusText(now).endsWith(QStringLiteral(" — JSON output to the pipe not being read")))
      << live.session.StatusText(now).toStdString();
  EXPECT_TRUE(live.session.NeedsAttention(now));
  ASSERT_TRUE(live.WaitStopped());
  EXPECT_EQ(said, (std::vector<OutputState>{OutputState::Stalled, OutputState::GivenUp}));
  EXPECT_EQ(lines, First + Second);  // every record was decoded
  const RunResult recorded = FileResult(recording);
  EXPECT_EQ(recorded.type1.size(), std::size_t{First});
  EXPECT_EQ(recorded.type2.size(), std::size_t{Second});

  // Read at last: whole lines 1, 2, 3 ... up to the first left out.
  QByteArray read;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) read.append(buf, n);
  });
  EXPECT_FALSE(out.Finish());
  reader.join();
  ::close(pipeFds[0]);
  EXPECT_GT(out.LinesLost(), 0u);
  EXPECT_EQ(read.size(), static_cast<qsizetype>((First + Second - out.LinesLost()) * LineLen));
  const QList<QByteArray> got = read.split('\n');
  for (qsizetype i = 0; i + 1 < got.size(); ++i) ASSERT_EQ(got[i].trimmed().toInt(), i + 1);
}

TEST(LiveSource, ParsesSourceTexts) {
  struct Case {
    const char* text;
    bool ok;
    LiveSource::Kind kind;
    const char* hostOrDevice;
    int portOrBaud;
  };
  using K = LiveSource::Kind;
  for (const Case& c :
       {Case{"localhost:8001", true, K::Tcp, "localhost", 8001},
        Case{" 192.168.1.5:8100 ", true, K::Tcp, "192.168.1.5", 8100}, Case{"[::1]:8001", true, K::Tcp, "::1", 8001},
        Case{"serial:/dev/ttyUSB0:9600", true, K::Serial, "/dev/ttyUSB0", 9600},
        Case{"localhost", false, K::Tcp, "", 0}, Case{"localhost:0", false, K::Tcp, "", 0},
        Case{"localhost:70000", false, K::Tcp, "", 0}, Case{":8001", false, K::Tcp, "", 0},
        Case{"serial:/dev/ttyUSB0", false, K::Serial, "", 0},
        Case{"serial:/dev/ttyUSB0:fast", false, K::Serial, "", 0}}) {
    QString error;
    const auto a = ParseSource(c.text, &error);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!a) {
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    EXPECT_EQ(a->kind, c.kind) << c.text;
    EXPECT_EQ((c.kind == K::Tcp ? a->host : a->device).toStdString(), c.hostOrDevice);
    EXPECT_EQ(c.kind == K::Tcp ? a->port : a->baud, c.portOrBaud);
  }
}

// A serial TNC, stood in by a pty pair from socat: the session reads one end,
// the test writes the TNC's bytes to the other.
TEST(LiveSource, SerialTncThroughAPtyPair) {
  const QString socat = QStandardPaths::findExecutable("socat");
  ASSERT_FALSE(socat.isEmpty()) << "socat is installed by scripts/install-deps.sh";
  QTemporaryDir dir;
  const QString tnc = dir.path() + "/tnc", host = dir.path() + "/host";
  QProcess pair;
  pair.start(socat, {"-d", "-d", "pty,raw,echo=0,link=" + tnc, "pty,raw,echo=0,link=" + host});
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(tnc) && QFile::exists(host); }, WaitMs));
  Live live;
  live.session.Start(*ParseSource("serial:" + host + ":9600"), {});
  ASSERT_TRUE(WaitFor([&] { return live.session.Source()->CurrentState() == KissSource::State::Connected; }, WaitMs));
  QFile out(tnc);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  const QByteArray bytes = Q(Concat({T1(11), T2(12), T1(13)}));
  for (qsizetype i = 0; i < bytes.size(); i += 7) out.write(bytes.mid(i, 7));  // as a slow line delivers
  ASSERT_TRUE(WaitFor([&] { return live.run.Records().Type1Count() == 2; }, WaitMs));
  EXPECT_EQ(live.run.Records().Value(11, 2), 13);
  EXPECT_EQ(live.run.Records().Type2Count(), 1u);
  live.session.Stop();
  out.close();
  pair.terminate();
  pair.waitForFinished(WaitMs);
}

}  // namespace
}  // namespace kestrova

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
