// kestrova-serve as stations meet it: the server started as a process on a
// free loopback port, curl as the client, the archive read back through the
// archive's own reader. On SQLite and on the PostgreSQL that pgserver.sh
// starts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "archive/archive.h"
#include "support/capture_builder.h"

namespace kestrova {
namespace {

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::string PgUri(const std::string& db) {
  return std::string("postgresql://") + Env("KESTROVA_PG_USER") + ':' + Env("KESTROVA_PG_PASSWORD") + '@' +
         Env("KESTROVA_PG_HOST") + ':' + Env("KESTROVA_PG_PORT") + '/' + db;
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Frame `n` of the satellite (a type-1 frame numbered in its body), or of
// another call sign, without its KISS command byte.
std::string FrameBytes(int n, std::string_view call = "QX7ZRV") {
  testing::Bytes body(70);
  body[4] = static_cast<std::uint8_t>(n);
  body[5] = static_cast<std::uint8_t>(n >> 8);
  const testing::Bytes frame = testing::Ax25(call, 0x60, 1, body);
  return std::string(frame.begin() + 1, frame.end());
}

// The same as the form's hex.
std::string FrameHex(int n, std::string_view call = "QX7ZRV") {
  const std::string frame = FrameBytes(n, call);
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char ch : frame) {
    const auto byte = static_cast<unsigned char>(ch);
    hex += Digits[byte >> 4];
    hex += Digits[byte & 15];
  }
  return hex;
}

// "2026-12-13T08:31:07.123Z" plus `ms`.
std::string Time(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(1797150667123 + ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

struct Reply {
  int status = 0;
  std::string body;
  std::string headers;
};

class ServeTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    if (Postgres() && !Env("KESTROVA_PG_PORT")) GTEST_SKIP() << "no PostgreSQL server (run through pgserver.sh)";
    target_ = NewTarget();
  }
  void TearDown() override { StopServer(); }
  bool Postgres() const { return GetParam() == "postgres"; }

  std::string NewTarget() {
    if (!Postgres()) return dir_.filePath("mission.db").toStdString();
    std::string db = "serve_";
    for (char ch : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
      if (std::isupper(static_cast<unsigned char>(ch))) db += static_cast<char>(std::tolower(ch));  // short
    db += std::to_string(::getpid());
    PGconn* c = PQconnectdb(PgUri("postgres").c_str());
    PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + db).c_str()));
    PGresult* r = PQexec(c, ("CREATE DATABASE " + db).c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return PgUri(db);
  }

  // Starts kestrova-serve with these settings (beside the tests' own) and
  // waits until it answers.
  void StartServer(const std::string& moreSettings = {}, const QStringList& moreArgs = {}) {
    port_ = FreePort();
    QFile ini(dir_.filePath("serve.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[serve]\nnorad_id = 99999\nmission_start = 2015-12-12T00:00:00Z\nmax_body = 4096\n"
               "requests_per_second = 100000\nburst = 100000\n" +
               moreSettings)
                  .c_str());
    ini.close();
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start(KESTROVA_SERVE, QStringList{"--config", ini.fileName(), "--archive", QString::fromStdString(target_),
                                              "--http", QString("127.0.0.1:%1").arg(port_)} +
                                      moreArgs);
    ASSERT_TRUE(server_.waitForStarted());
    for (int i = 0; i < 200; ++i) {
      if (Get("/api/passes").status == 200) return;
      ASSERT_EQ(server_.state(), QProcess::Running) << server_.readAllStandardError().toStdString();
      QThread::msleep(50);
    }
    FAIL() << "kestrova-serve does not answer";
  }
  // Stops it with SIGTERM and returns what it logged.
  std::string StopServer() {
    if (server_.state() == QProcess::NotRunning) return log_;
    server_.terminate();
    EXPECT_TRUE(server_.waitForFinished(20000));
    EXPECT_EQ(server_.exitCode(), 0);
    log_ += server_.readAllStandardError().toStdString();
    return log_;
  }

  Reply Curl(const QStringList& args) {
    QProcess curl;
    curl.start("curl", QStringList{"-s", "-S", "-D", dir_.filePath("headers"), "-o", dir_.filePath("body"), "-w",
                                   "%{http_code}", "--max-time", "30"} +
                           args);
    EXPECT_TRUE(curl.waitForFinished(40000));
    Reply r;
    r.status = curl.readAllStandardOutput().toInt();
    QFile body(dir_.filePath("body")), headers(dir_.filePath("headers"));
    if (body.open(QIODevice::ReadOnly)) r.body = body.readAll().toStdString();
    if (headers.open(QIODevice::ReadOnly)) r.headers = headers.readAll().toStdString();
    return r;
  }
  Reply Get(const std::string& path) { return Curl({QString("http://127.0.0.1:%1%2").arg(port_).arg(path.c_str())}); }
  // A POST of these fields (each "name=value", form-encoded by curl).
  Reply Post(const std::vector<std::string>& fields, const QStringList& more = {}) {
    QStringList args{QString("http://127.0.0.1:%1/").arg(port_)};
    for (const std::string& f : fields) args << "--data-urlencode" << QString::fromStdString(f);
    return Curl(args + more);
  }
  static std::vector<std::string> Form(const std::string& source, const std::string& frame, const std::string& time) {
    return {"noradID=99999",   "source=" + source,   "timestamp=" + time, "frame=" + frame,
            "locator=longLat", "longitude=8.95564E", "latitude=49.73145N"};
  }

  std::uint64_t Count(const FrameRange& range = {}) { return Archive::Open(target_, false)->Count(range); }
  // A TCP connection to the server, speaking as the test writes; a receive
  // waits `wait` at most. -1: none.
  int Connect(timeval wait) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
  }

  QTemporaryDir dir_;
  std::string target_;
  QProcess server_;
  int port_ = 0;
  std::string log_;
};

TEST_P(ServeTest, BadRequestsAreRefusedWithTheirReasonAndStoreNothing) {
  StartServer();
  auto with = [](std::vector<std::string> form, const std::string& field, const std::string& value) {
    for (std::string& f : form)
      if (f.rfind(field + "=", 0) == 0) f = field + "=" + value;
    return form;
  };
  auto without = [](std::vector<std::string> form, const std::string& field) {
    std::erase_if(form, [&](const std::string& f) { return f.rfind(field + "=", 0) == 0; });
    return form;
  };
  const auto good = Form("QX1ABC", FrameHex(1), Time(0));
  const std::string future = QDateTime::currentDateTimeUtc().addSecs(3601).toString(Qt::ISODateWithMs).toStdString();
  struct Case {
    std::vector<std::string> form;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {with(good, "frame", "ZZ" + FrameHex(1).substr(2)), 400, "Error: frame is not hexadecimal (at digit 1)\n"},
      {with(good, "frame", FrameHex(1) + "A"), 400, "Error: frame has an odd number of hex digits\n"},
      {with(good, "frame", FrameHex(1, "QX7ZRW")), 400, "Error: frame is not from QX7ZRV\n"},
      {with(good, "frame", std::string(5000, 'A')), 413, "Error: the request is larger than 4096 bytes\n"},
      {without(good, "frame"), 400, "Error: missing field frame\n"},
      {without(good, "timestamp"), 400, "Error: missing field timestamp\n"},
      {with(good, "timestamp", future), 400, "Error: timestamp lies 3*"},
      {with(good, "timestamp", "2015-12-11T23:59:59.999Z"), 400,
       "Error: timestamp is before the mission's start (2015-12-12 00:00:00.000 UTC)\n"},
      {with(good, "noradID", "25544"), 400, "Error: noradID 25544 is not this mission's (99999)\n"},
      {with(good, "source", "<script>alert(1)</script>"), 400,
       "Error: source may hold only letters, digits, spaces and - _ . / # (ASCII)\n"},
      {with(good, "source", "QX1\x1b]0;owned\x07\n"), 400,
       "Error: source may hold only letters, digits, spaces and - _ . / # (ASCII)\n"},
  };
  for (const Case& c : cases) {
    const Reply r = Post(c.form);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.body.back() == '*')  // how far ahead depends on when the server reads it
      EXPECT_EQ(r.body.substr(0, c.body.size() - 1), c.body.substr(0, c.body.size() - 1)) << r.body;
    else
      EXPECT_EQ(r.body, c.body);
  }
  // A body that is no form at all, and a page that is not there.
  Reply r = Curl({QString("http://127.0.0.1:%1/").arg(port_), "-H", "Content-Type: application/json", "--data", "{}"});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Error: missing field noradID\n");
  EXPECT_EQ(Get("/admin").status, 404);
  EXPECT_EQ(Count(), 0u);

  // The server goes on serving: a good request after them all is archived.
  r = Post(good);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "OK\n");
  EXPECT_EQ(Count(), 1u);

  // One line per refusal, its outside text escaped: no control byte of a
  // station's name reaches the log.
  const std::string log = StopServer();
  EXPECT_NE(log.find("refused 400 POST / from 127.0.0.1 (source \"QX1ABC\"): frame has an odd number of hex digits"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("(source \"QX1\\x1B]0;owned\\x07\\x0A\")"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_NE(log.find("refused 413"), std::string::npos);
}

TEST_P(ServeTest, TwoStationsWithOverlappingReceptionsStoreEachFrameOnce) {
  StartServer();
  // Station A hears frames 0..29, station B frames 20..39 a moment later;
  // A sends frames 25..29 again (a forwarder retrying).
  for (int n = 0; n < 30; ++n) ASSERT_EQ(Post(Form("QX1ABC", FrameHex(n), Time(n * 4000))).status, 200);
  for (int n = 20; n < 40; ++n) ASSERT_EQ(Post(Form("QX2 Lowland", FrameHex(n), Time(n * 4000 + 350))).status, 200);
  for (int n = 25; n < 30; ++n) ASSERT_EQ(Post(Form("QX1ABC", FrameHex(n), Time(n * 4000))).status, 200);
  EXPECT_EQ(Count(), 40u);
  FrameRange a, b;
  a.station = "QX1ABC";
  b.station = "QX2 Lowland";
  EXPECT_EQ(Count(a), 30u);
  EXPECT_EQ(Count(b), 20u);
  const std::vector<PassSummary> passes = Archive::Open(target_, false)->Passes({});
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].frames, 50u);
  EXPECT_EQ(passes[0].uniqueFrames, 40u);
  EXPECT_EQ(passes[0].type1, 40u);

  // The dashboards' view of it: the pass, and the frames page by page.
  Reply r = Get("/api/passes?since=2026-12-13T08:00:00Z&until=2026-12-13T09:00:00Z");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"frames\":40"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("{\"frames\":20,\"name\":\"QX2 Lowland\"}"), std::string::npos) << r.body;
  r = Get("/api/frames?station=QX2%20Lowland&limit=15");
  EXPECT_NE(r.body.find("\"next\":15"), std::string::npos) << r.body;
  r = Get("/api/frames?station=QX2%20Lowland&limit=15&offset=15");
  EXPECT_EQ(r.body.find("\"next\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"time\":\"" + Time(39 * 4000 + 350) + "\""), std::string::npos) << r.body;
  EXPECT_EQ(Get("/api/frames?since=yesterday").status, 400);
  const std::string log = StopServer();
  EXPECT_NE(log.find("50 receptions archived (40 new frames, 10 heard by another station too, 5 sent again)"),
            std::string::npos)
      << log;
}

TEST_P(ServeTest, OneTransactionOfManyStationsStoresWhatTheyWouldPostOneByOne) {
  // What the writer hands the archive when many stations post at once, in
  // one transaction: station A's frames 0..29, B's 20..39 and C's 20..24 a
  // moment later, A's 25..29 again and A's frame 3 twice.
  std::unique_ptr<Archive> archive = Archive::Open(target_, true);
  const std::int64_t a = archive->Station({"QX1ABC", "", {}, {}});
  const std::int64_t b = archive->Station({"QX2 Lowland", "", {}, {}});
  const std::int64_t c = archive->Station({"QX3", "", {}, {}});
  std::vector<Archive::ForwardedFrame> batch;
  auto add = [&batch](std::int64_t station, int n, std::int64_t ms) {
    batch.push_back({station, 0, FrameBytes(n), 1797150667123 + ms, "stamp"});
  };
  for (int n = 20; n < 40; ++n) add(b, n, n * 4000 + 350);
  for (int n = 0; n < 30; ++n) add(a, n, n * 4000);
  for (int n = 20; n < 25; ++n) add(c, n, n * 4000 + 700);
  for (int n = 25; n < 30; ++n) add(a, n, n * 4000);
  add(a, 3, 3 * 4000);
  ImportCounts counts;
  archive->ImportForwarded(batch, ArchiveOptions{}, counts);
  EXPECT_EQ(counts.newFrames, 40u);
  EXPECT_EQ(counts.duplicates, 15u);
  EXPECT_EQ(counts.receptions, 55u);
  EXPECT_EQ(counts.alreadyHere, 6u);
  // The same batch again is the receptions the archive has.
  ImportCounts again;
  archive->ImportForwarded(batch, ArchiveOptions{}, again);
  EXPECT_EQ(again.receptions, 0u);
  EXPECT_EQ(again.alreadyHere, batch.size());
  archive.reset();
  EXPECT_EQ(Count(), 40u);
  FrameRange ra, rb, rc;
  ra.station = "QX1ABC";
  rb.station = "QX2 Lowland";
  rc.station = "QX3";
  EXPECT_EQ(Count(ra), 30u);
  EXPECT_EQ(Count(rb), 20u);
  EXPECT_EQ(Count(rc), 5u);
  const std::vector<PassSummary> passes = Archive::Open(target_, false)->Passes({});
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].frames, 55u);
  EXPECT_EQ(passes[0].uniqueFrames, 40u);
}

TEST_P(ServeTest, StationsFileAsksForEachStationsToken) {
  QProcess hash;
  hash.start(KESTROVA_SERVE, {"--hash-token", "QX1ABC"});
  hash.write("a-long-random-token-of-qx1abc\n");
  hash.closeWriteChannel();
  ASSERT_TRUE(hash.waitForFinished());
  const QByteArray line = hash.readAllStandardOutput();
  ASSERT_FALSE(line.contains("a-long-random-token")) << line.toStdString();
  QFile stations(dir_.filePath("stations"));
  ASSERT_TRUE(stations.open(QIODevice::WriteOnly));
  stations.write("# volunteers\n" + line);
  stations.close();
  StartServer({}, {"--stations", stations.fileName()});
  const auto form = Form("QX1ABC", FrameHex(1), Time(0));
  Reply r = Post(form);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, "Error: this server needs a station's token\n");
  EXPECT_NE(r.headers.find("WWW-Authenticate: Bearer"), std::string::npos);
  r = Post(form, {"-H", "Authorization: Bearer a-long-random-token-of-qx1abd"});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, "Error: unknown token\n");
  r = Post(Form("QX9ZZZ", FrameHex(1), Time(0)), {"-H", "Authorization: Bearer a-long-random-token-of-qx1abc"});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Error: source is not the station of this token (QX1ABC)\n");
  EXPECT_EQ(Count(), 0u);
  r = Post(form, {"-H", "Authorization: Bearer a-long-random-token-of-qx1abc"});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(StopServer().find("a-long-random-token"), std::string::npos);
}

TEST_P(ServeTest, TooManyRequestsFromOneClientWaitASecond) {
  StartServer("requests_per_second = 0.001\nburst = 3\n");  // the start's own question took one
  int refused = 0;
  Reply last;
  for (int i = 0; i < 4; ++i) {
    last = Post(Form("QX1ABC", FrameHex(i), Time(i * 1000)));
    if (last.status == 429) ++refused;
  }
  EXPECT_GE(refused, 1);
  EXPECT_EQ(last.status, 429);
  EXPECT_EQ(last.body, "Error: too many requests from this address; wait a second\n");
  EXPECT_NE(last.headers.find("Retry-After: 1"), std::string::npos);
}

// A client that stops sending in the middle of its request headers, or of
// its body, is cut off after read_timeout, and the server goes on serving.
TEST_P(ServeTest, StalledClientsAreCutOff) {
  if (Postgres()) GTEST_SKIP() << "the connection's handling does not depend on the archive";
  StartServer("read_timeout = 1\n");
  const std::string body = "noradID=99999&source=QX1ABC";
  for (const std::string& part : {std::string("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Ty"),
                                  "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                  "application/x-www-form-urlencoded\r\nContent-Length: 200\r\n\r\n" +
                                      body}) {
    const int fd = Connect({10, 0});  // waits far longer than read_timeout
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, part.data(), part.size(), 0), static_cast<ssize_t>(part.size()));
    QElapsedTimer held;
    held.start();
    char reply[512];
    ssize_t n = 0;
    while ((n = ::recv(fd, reply, sizeof reply, 0)) > 0) {
    }
    EXPECT_EQ(n, 0) << "the connection was not closed by the server";
    EXPECT_LT(held.elapsed(), 5000);
    ::close(fd);
  }
  EXPECT_EQ(Get("/api/passes").status, 200);
  EXPECT_EQ(Count(), 0u);
}

// A client that sends its request a byte at a time, each well inside
// read_timeout, is cut off once the request has taken request_timeout;
// the log says so.
TEST_P(ServeTest, DripFedRequestsAreCutOff) {
  if (Postgres()) GTEST_SKIP() << "the connection's handling does not depend on the archive";
  StartServer("read_timeout = 5\nrequest_timeout = 2\n");
  const int fd = Connect({0, 300000});
  ASSERT_GE(fd, 0);
  const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a');
  QElapsedTimer held;
  held.start();
  bool closed = false;
  for (std::size_t i = 0; i < request.size() && !closed && held.elapsed() < 20000; ++i) {
    if (::send(fd, &request[i], 1, MSG_NOSIGNAL) != 1) break;
    char reply[256];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);  // waits 300 ms: a byte every 300 ms
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  ::close(fd);
  EXPECT_GE(held.elapsed(), 1500);
  EXPECT_LT(held.elapsed(), 8000) << "the connection was not cut off";
  EXPECT_EQ(Get("/api/passes").status, 200);
  EXPECT_NE(StopServer().find("its request took longer than 2 s to arrive"), std::string::npos) << log_;
}

TEST_P(ServeTest, ForwardedFramesAreThoseAnImportOfTheRecordingFinds) {
  // Station A forwards frames 0..19 and keeps a recording of them (each
  // after its stamp); station B forwards 10..29.
  StartServer();
  std::string recording;
  for (int n = 0; n < 20; ++n) {
    ASSERT_EQ(Post(Form("QX1ABC", FrameHex(n), Time(n * 4000))).status, 200);
    const std::int64_t ms = 1797150667123 + n * 4000;
    gen::AppendKiss(recording, gen::MetadataFrame(gen::StampText(ms / 1000, static_cast<int>(ms % 1000))));
    testing::Bytes body(70);
    body[4] = static_cast<std::uint8_t>(n);
    gen::AppendKiss(recording, testing::Ax25("QX7ZRV", 0x60, 1, body));
  }
  for (int n = 10; n < 30; ++n) ASSERT_EQ(Post(Form("QX2", FrameHex(n), Time(n * 4000 + 500))).status, 200);
  StopServer();
  QFile file(dir_.filePath("a.kss"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(recording.data(), static_cast<qint64>(recording.size()));
  file.close();
  // Importing A's recording finds every frame archived already.
  QProcess decode;
  decode.start(KESTROVA_DECODE, {"--archive", QString::fromStdString(target_), "--station", "QX1ABC", file.fileName()});
  ASSERT_TRUE(decode.waitForFinished(60000));
  EXPECT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
  EXPECT_NE(decode.readAllStandardOutput().indexOf("new frames: 0  duplicates: 0  receptions: 0  already archived: 20"),
            -1);
  EXPECT_EQ(Count(), 30u);
}

TEST_P(ServeTest, TwoServersWritingOneArchiveStoreEachFrameOnceAndEveryReception) {
  // Stations A and B hear frames 0..39 (B a moment later) and send each to
  // both servers of one archive at once: every frame is stored once, with
  // one reception by each station, whichever server wrote it first.
  StartServer();
  const int firstPort = port_;
  const int secondPort = FreePort();
  QProcess second;
  second.start(KESTROVA_SERVE, {"--config", dir_.filePath("serve.ini"), "--archive", QString::fromStdString(target_),
                                "--http", QString("127.0.0.1:%1").arg(secondPort)});
  ASSERT_TRUE(second.waitForStarted());
  for (int i = 0; i < 200; ++i) {
    port_ = secondPort;
    const bool up = Get("/api/passes").status == 200;
    port_ = firstPort;
    if (up) break;
    ASSERT_EQ(second.state(), QProcess::Running) << second.readAllStandardError().toStdString();
    QThread::msleep(50);
  }
  constexpr int Frames = 40;
  std::vector<std::unique_ptr<QProcess>> curls;
  for (const int port : {firstPort, secondPort})
    for (const auto& [station, lateMs] : {std::pair<std::string, int>{"QX1ABC", 0}, {"QX2 Lowland", 350}}) {
      QStringList args;
      for (int n = 0; n < Frames; ++n) {
        if (n > 0) args << "--next";
        args << "-s"
             << "-o"
             << "/dev/null"
             << "-w"
             << "%{http_code}\n"
             << QString("http://127.0.0.1:%1/").arg(port);
        for (const std::string& f : Form(station, FrameHex(n), Time(n * 4000 + lateMs)))
          args << "--data-urlencode" << QString::fromStdString(f);
      }
      curls.emplace_back(std::make_unique<QProcess>())->start("curl", args);
    }
  for (auto& c : curls) {
    ASSERT_TRUE(c->waitForFinished(60000));
    EXPECT_EQ(c->readAllStandardOutput().toStdString(), [] {
      std::string ok;
      for (int n = 0; n < Frames; ++n) ok += "200\n";
      return ok;
    }());
  }
  second.terminate();
  ASSERT_TRUE(second.waitForFinished(20000));
  const std::string log = StopServer() + second.readAllStandardError().toStdString();
  EXPECT_EQ(Count(), std::uint64_t{Frames});
  FrameRange a, b;
  a.station = "QX1ABC";
  b.station = "QX2 Lowland";
  EXPECT_EQ(Count(a), std::uint64_t{Frames});
  EXPECT_EQ(Count(b), std::uint64_t{Frames});
  const std::vector<PassSummary> passes = Archive::Open(target_, false)->Passes({});
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].frames, 2u * Frames);
  EXPECT_EQ(passes[0].uniqueFrames, std::uint64_t{Frames});
  // What the two servers say they wrote adds up to it.
  std::uint64_t receptions = 0, newFrames = 0;
  for (std::size_t at = 0; (at = log.find("stopped: ", at)) != std::string::npos; ++at) {
    unsigned long long r = 0, f = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "stopped: %llu receptions archived (%llu new frames", &r, &f), 2) << log;
    receptions += r;
    newFrames += f;
  }
  EXPECT_EQ(receptions, 2u * Frames) << log;
  EXPECT_EQ(newFrames, std::uint64_t{Frames}) << log;
}

TEST_P(ServeTest, FullQueueIsRefusedWithRetryAfterAndTheRestIsWrittenLater) {
  if (Postgres()) GTEST_SKIP() << "the lock is held through a SQLite shell";
  StartServer("queue_frames = 1\n");
  ASSERT_EQ(Post(Form("QX1ABC", FrameHex(100), Time(0))).status, 200);  // the archive exists
  // Another program holds the archive's write lock: the writer waits for it.
  QProcess holder;
  holder.start("sqlite3", {QString::fromStdString(target_)});
  ASSERT_TRUE(holder.waitForStarted());
  holder.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
  while (!holder.readAllStandardOutput().contains("locked")) ASSERT_TRUE(holder.waitForReadyRead(10000));
  // Three stations at once: the writer holds at most one frame, the queue
  // one more; the third is refused at once.
  std::vector<std::unique_ptr<QProcess>> curls;
  for (int n = 0; n < 3; ++n) {
    auto& c = curls.emplace_back(std::make_unique<QProcess>());
    QStringList args{"-s", "-i", QString("http://127.0.0.1:%1/").arg(port_)};
    for (const std::string& f : Form("QX" + std::to_string(n + 1) + "ABC", FrameHex(n), Time(n * 1000)))
      args << "--data-urlencode" << QString::fromStdString(f);
    c->start("curl", args);
  }
  int refused = 0;
  for (auto& c : curls)
    if (c->waitForFinished(5000)) {
      const std::string out = c->readAllStandardOutput().toStdString();
      EXPECT_NE(out.find("HTTP/1.1 503"), std::string::npos) << out;
      EXPECT_NE(out.find("Retry-After: 5"), std::string::npos) << out;
      EXPECT_NE(out.find("Error: the archive is busy; send the frame again later"), std::string::npos) << out;
      ++refused;
    }
  EXPECT_GE(refused, 1);
  holder.closeWriteChannel();  // the shell ends, its transaction with it
  ASSERT_TRUE(holder.waitForFinished());
  int archived = 0;
  for (auto& c : curls) {
    if (c->state() == QProcess::NotRunning) continue;
    ASSERT_TRUE(c->waitForFinished(60000));
    const std::string out = c->readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("HTTP/1.1 200"), std::string::npos) << out;
    ++archived;
  }
  EXPECT_EQ(refused + archived, 3);
  EXPECT_EQ(Count(), static_cast<std::uint64_t>(1 + archived));
}

INSTANTIATE_TEST_SUITE_P(Engines, ServeTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& test) { return test.param; });

}  // namespace
}  // namespace kestrova
