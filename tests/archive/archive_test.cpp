// The mission archive through kestrova-decode, on both engines: a SQLite file
// and a PostgreSQL server that tests/archive/pgserver.sh starts for this
// binary (without it the PostgreSQL cases are skipped).

#include "archive/archive.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <string>
#include <vector>

#include "telemetry/channels.h"
#include "tests/support/files_and_programs.h"
#include "tools/capturewriter.h"

namespace {

using namespace kestrova::gen;
using kestrova::testing::ReadAll;
using kestrova::testing::Result;
using kestrova::testing::RunProgram;
using kestrova::testing::WriteAll;

QProcessEnvironment Environment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

Result Decode(const QStringList& args) { return RunProgram(KESTROVA_DECODE, args); }

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::string PgUri(const std::string& db, const std::string& password) {
  return std::string("postgresql://") + Env("KESTROVA_PG_USER") + ':' + password + '@' + Env("KESTROVA_PG_HOST") + ':' +
         Env("KESTROVA_PG_PORT") + '/' + db;
}

// The decoded records of a capture of type-1 frames: frame i carries i in
// its error counter, stamped `firstSecond + 10 i` plus `lagMs`. Frames
// `noTime` get a stamp that is no time.
std::string Capture(int from, int to, std::int64_t firstSecond, int lagMs, std::initializer_list<int> noTime = {}) {
  std::string out;
  for (int i = from; i < to; ++i) {
    bool timeless = false;
    for (int n : noTime) timeless = timeless || n == i;
    const std::int64_t ms = (firstSecond + 10 * i) * 1000 + lagMs;
    AppendKiss(out, MetadataFrame(timeless ? std::string("no fix;435.8250 MHz")
                                           : StampText(ms / 1000, static_cast<int>(ms % 1000)) + ";435.8250 MHz"));
    Type1Raw raw;
    raw.errorsObc = static_cast<std::uint32_t>(i);
    const auto body = EncodeType1(raw);
    AppendKiss(out, DataFrame("QX7ZRV", 1, body.data(), body.size()));
  }
  return out;
}

constexpr std::int64_t Day = 1796979600;  // 2026-12-11 09:00 UTC

// A connection of the tests' own to an archive's database, which finds the
// archive's tables (in the schema kestrova) by their names.
PGconn* ConnectToArchive(const std::string& target) {
  PGconn* c = PQconnectdb(target.c_str());
  PQclear(PQexec(c, "SET search_path = kestrova, public"));
  return c;
}

// A new, empty PostgreSQL database `name` on the tests' server.
std::string NewDatabase(const std::string& name) {
  PGconn* c = PQconnectdb(PgUri("postgres", Env("KESTROVA_PG_PASSWORD")).c_str());
  PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + name).c_str()));
  PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  return PgUri(name, Env("KESTROVA_PG_PASSWORD"));
}

// Statements on `target`'s database (as given, without the archive's schema).
void PgExec(const std::string& target, const std::string& sql) {
  PGconn* c = PQconnectdb(target.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK) << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
}
std::string PgValue(const std::string& target, const std::string& sql) {
  PGconn* c = PQconnectdb(target.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
  const std::string value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  PQfinish(c);
  return value;
}

// Type-1 frames carrying `counters` in their error counters, all under one
// stamp (`stamp` seconds, or none that is a time when 0).
std::string SameStamp(const std::vector<int>& counters, std::int64_t stamp) {
  std::string out;
  AppendKiss(out, MetadataFrame(stamp ? StampText(stamp, 0) + ";435.8250 MHz" : std::string("no fix")));
  for (const int i : counters) {
    Type1Raw raw;
    raw.errorsObc = static_cast<std::uint32_t>(i);
    const auto body = EncodeType1(raw);
    AppendKiss(out, DataFrame("QX7ZRV", 1, body.data(), body.size()));
  }
  return out;
}

std::vector<int> Counters(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// An archive opened to write while another holds the writers' lock, with
// short waits (a notice after 100 ms, given up after 1 s): what it said,
// and the error it gave up with.
struct LockWait {
  std::vector<std::string> notices;
  std::string error;
};
LockWait WriteBehindALock(const std::string& target) {
  LockWait said;
  kestrova::ArchiveWaits waits;
  waits.noticeMs = 100;
  waits.limitMs = 1000;
  waits.notice = [&said](const std::string& m) { said.notices.push_back(m); };
  try {
    kestrova::Archive::Open(target, true, waits)->Station({"T", "", {}, {}});
  } catch (const kestrova::ArchiveError& e) {
    said.error = e.what();
  }
  return said;
}

class ArchiveTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    if (Postgres() && !Env("KESTROVA_PG_PORT")) GTEST_SKIP() << "no PostgreSQL server (run through pgserver.sh)";
  }
  bool Postgres() const { return GetParam() == "postgres"; }

  // A new, empty archive target.
  QString NewTarget() {
    const std::string name = "archive" + std::to_string(++count_);
    if (!Postgres()) return dir_.filePath(QString::fromStdString(name + ".db"));
    PGconn* c = PQconnectdb(PgUri("postgres", Env("KESTROVA_PG_PASSWORD")).c_str());
    EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    const std::string db = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string dbName = "k";
    for (char ch : db + name)
      dbName += std::isalnum(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch)) : '_';
    PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + dbName).c_str()));
    PGresult* r = PQexec(c, ("CREATE DATABASE " + dbName).c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return QString::fromStdString(PgUri(dbName, Env("KESTROVA_PG_PASSWORD")));
  }

  // The first column of the first row of `sql` as text, read by the
  // engine's own library.
  std::string Query(const QString& target, const std::string& sql) {
    std::string value;
    if (Postgres()) {
      PGconn* c = ConnectToArchive(target.toStdString());
      PGresult* r = PQexec(c, sql.c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
      if (PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
      PQclear(r);
      PQfinish(c);
    } else {
      sqlite3* db = nullptr;
      if (!QFile::exists(target)) return value;
      sqlite3_open_v2(QFile::encodeName(target).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_busy_timeout(db, 60000);
      sqlite3_stmt* s = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      if (sqlite3_step(s) == SQLITE_ROW)
        value.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
      sqlite3_finalize(s);
      sqlite3_close(db);
    }
    return value;
  }
  long long Count(const QString& target, const std::string& sql) { return std::atoll(Query(target, sql).c_str()); }
  void Execute(const QString& target, const std::string& sql) {
    if (Postgres()) {
      PGconn* c = ConnectToArchive(target.toStdString());
      PQclear(PQexec(c, sql.c_str()));
      PQfinish(c);
    } else {
      sqlite3* db = nullptr;
      sqlite3_open(QFile::encodeName(target).constData(), &db);
      sqlite3_busy_timeout(db, 60000);
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
    }
  }

  // An import that reads a named pipe, and the pipe's write end.
  struct PipedImport {
    QProcess process;
    int fd = -1;
    ~PipedImport() {
      if (fd >= 0) ::close(fd);
    }
  };
  // Starts it; the write end opens once the import has opened the pipe,
  // after its archive and station.
  void StartPipedImport(PipedImport& p, const QString& target) {
    const QString fifo = dir_.filePath("pipe" + QString::number(++count_));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    p.process.setProcessEnvironment(Environment());
    p.process.start(KESTROVA_DECODE, {"--archive", target, "--station", "S", fifo});
    ASSERT_TRUE(p.process.waitForStarted());
    p.fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(p.fd, 0);
  }
  // Writes `bytes` into the pipe and waits until the import has read them.
  static void Feed(int fd, const QByteArray& bytes) {
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
    for (int i = 0, left = 1; i < 500 && left > 0; ++i) {
      ASSERT_EQ(::ioctl(fd, FIONREAD, &left), 0);
      if (left > 0) QThread::msleep(10);
    }
  }

  // The archive holds nothing half: every reception has its frame, every
  // telemetry frame its record and every record its frame.
  void ExpectConsistent(const QString& target) {
    EXPECT_EQ(
        Count(target, "SELECT count(*) FROM reception r LEFT JOIN frame f ON f.id = r.frame_id WHERE f.id IS NULL"), 0);
    EXPECT_EQ(
        Count(target,
              "SELECT count(*) FROM frame f WHERE NOT EXISTS (SELECT 1 FROM reception r WHERE r.frame_id = f.id)"),
        0);
    EXPECT_EQ(Count(target, "SELECT count(*) FROM frame WHERE kind = 1"),
              Count(target, "SELECT count(*) FROM type1_record"));
    EXPECT_EQ(Count(target, "SELECT count(*) FROM frame WHERE kind = 2"),
              Count(target, "SELECT count(*) FROM type2_record"));
    // Reception ids are unique without an index to hold them so in PostgreSQL.
    EXPECT_EQ(Count(target, "SELECT count(*) - count(DISTINCT id) FROM reception"), 0);
    // Each reception holds its frame's kind (the pass list reads it there).
    EXPECT_EQ(
        Count(target, "SELECT count(*) FROM reception r JOIN frame f ON f.id = r.frame_id WHERE r.kind <> f.kind"), 0);
  }

  // The archive's export of `range` equals decoding `files`: CSV and JSON Lines byte for byte.
  void ExpectExportEqualsDecoding(const QString& target, const QStringList& range, const QStringList& files) {
    const Result decoded = Decode(files + QStringList{"--locale", "C", "--csv", "-"});
    const Result decodedJson = Decode(files + QStringList{"--json", "-"});
    const Result archived = Decode(QStringList{"--from-archive", target, "--locale", "C", "--csv", "-"} + range);
    const Result archivedJson = Decode(QStringList{"--from-archive", target, "--json", "-"} + range);
    ASSERT_EQ(archived.exitCode, 0) << archived.err.toStdString();
    EXPECT_EQ(archived.out.toStdString(), decoded.out.toStdString());
    EXPECT_EQ(archivedJson.out.toStdString(), decodedJson.out.toStdString());
    EXPECT_GT(decoded.out.count('\n'), 2);
  }

  // The archive's frames, receptions and records, row by row, as text.
  std::string Dump(const QString& target) {
    const char* hex = Postgres() ? "encode(%s, 'hex')" : "hex(%s)";
    auto h = [hex](const char* column) {
      char buf[64];
      std::snprintf(buf, sizeof buf, hex, column);
      return std::string(buf);
    };
    const std::string agg = Postgres() ? "string_agg(x, '|' ORDER BY k)" : "group_concat(x, '|')";
    auto rows = [&](const std::string& x, const std::string& k, const std::string& from) {
      return Query(target, "SELECT " + agg + " FROM (SELECT " + x + " AS x, " + k + " AS k FROM " + from +
                               " ORDER BY " + k + ") AS t");
    };
    const std::string text = Postgres() ? "::text" : "";
    return rows("id" + text + " || ',' || command || ',' || " + h("bytes") + " || ',' || coalesce(time_ms" + text +
                    ", '') || ',' || " + h("stamp"),
                "id", "frame") +
           "\n" +
           rows("id" + text +
                    " || ',' || frame_id || ',' || station_id || ',' || source_id || ',' || byte_offset || "
                    "',' || coalesce(receive_ms" +
                    text + ", '') || ',' || coalesce(" + h("stamp") + ", '')",
                "id", "reception") +
           "\n" +
           rows("frame_id" + text + " || ',' || coalesce(time_ms" + text + ", '') || ',' || errors_obc", "frame_id",
                "type1_record");
  }

  // Imports `path` into `target` through the library, in batches of `batch`.
  kestrova::ImportCounts Import(const QString& target, const char* station, const QString& path, std::size_t batch) {
    const std::unique_ptr<kestrova::Archive> archive = kestrova::Archive::Open(target.toStdString(), true);
    kestrova::ArchiveOptions options;
    options.batchFrames = batch;
    kestrova::Archive::ImportState state;
    std::string error;
    const std::string file = QFile::encodeName(path).toStdString();
    EXPECT_TRUE(archive->ImportFile(archive->Station({station, "", {}, {}}), file, file, options, state, error))
        << error;
    return state.counts;
  }

  QString Generated(const QString& name, const QStringList& args) {
    const QString path = dir_.filePath(name);
    const Result r = RunProgram(KESTROVA_GENCAPTURE, QStringList{"-q", "-o", path} + args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return path;
  }

  QTemporaryDir dir_;
  int count_ = 0;
};

// Import then export is decoding the files; importing again adds nothing.
TEST_P(ArchiveTest, ExportEqualsDecodingAndReimportAddsNothing) {
  const QString a = Generated("a.kss", {"--records", "3000", "--seed", "3", "--mix", "noisy"});
  const QString b = Generated("b.kss", {"--records", "2000", "--seed", "4", "--start", "2027-06-01 10:00:00"});
  const QString target = NewTarget();
  const Result first = Decode({"--archive", target, "--station", "QX1KGT", a, b});
  ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
  ExpectExportEqualsDecoding(target, {}, {a, b});
  ExpectExportEqualsDecoding(target, {"--station", "QX1KGT"}, {a, b});
  // The second file alone, by its time range.
  ExpectExportEqualsDecoding(target, {"--since", "2027-06-01 00:00", "--until", "2030-01-01 00:00"}, {b});

  const std::string frames = Query(target, "SELECT count(*) FROM frame");
  const Result again = Decode({"--archive", target, "--station", "QX1KGT", b, a});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.out.startsWith("new frames: 0  duplicates: 0  receptions: 0")) << again.out.toStdString();
  EXPECT_EQ(Query(target, "SELECT count(*) FROM frame"), frames);
  ExpectExportEqualsDecoding(target, {}, {a, b});
  ExpectConsistent(target);
}

// Two stations heard the same pass, each part of it and two seconds apart:
// each frame once, every reception, and frames without a time never merged.
TEST_P(ArchiveTest, TwoStationsOverlapping) {
  const QString a = dir_.filePath("a.kss"), b = dir_.filePath("b.kss");
  WriteAll(a, Capture(0, 40, Day, 0, {3}));
  WriteAll(b, Capture(20, 60, Day, 2000, {3, 25}));
  const QString target = NewTarget();
  const Result ra = Decode({"--archive", target, "--station", "ALPHA", a});
  const Result rb = Decode({"--archive", target, "--station", "BRAVO", b});
  ASSERT_EQ(ra.exitCode, 0) << ra.err.toStdString();
  ASSERT_EQ(rb.exitCode, 0) << rb.err.toStdString();
  EXPECT_TRUE(ra.out.startsWith("new frames: 40  duplicates: 0  receptions: 40")) << ra.out.toStdString();
  // Frame 25 of B has no time: not merged with A's frame 25.
  EXPECT_TRUE(rb.out.startsWith("new frames: 21  duplicates: 19  receptions: 40")) << rb.out.toStdString();
  EXPECT_EQ(Count(target, "SELECT count(*) FROM frame"), 61);
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception"), 80);
  EXPECT_EQ(Count(target, "SELECT count(*) FROM frame WHERE time_ms IS NULL"), 2);
  ExpectConsistent(target);

  const Result passes = Decode({"--from-archive", target, "--passes", "-"});
  ASSERT_EQ(passes.exitCode, 0) << passes.err.toStdString();
  const std::string list =
      "pass;start;end;duration s;frames;unique frames;type-1 records;type-2 records;station;station frames\n"
      "1;2026-12-11T09:00:00.000Z;2026-12-11T09:09:52.000Z;592;78;59;59;0;\"ALPHA\";39\n"
      "1;2026-12-11T09:00:00.000Z;2026-12-11T09:09:52.000Z;592;78;59;59;0;\"BRAVO\";39\n";
  EXPECT_EQ(passes.out.toStdString(), list);
  // --since and --until take a date alone, as Go to does; a range that ends
  // before it begins is refused.
  const Result day =
      Decode({"--from-archive", target, "--since", "2026-12-11", "--until", "2026-12-12", "--passes", "-"});
  ASSERT_EQ(day.exitCode, 0) << day.err.toStdString();
  EXPECT_EQ(day.out.toStdString(), list);
  const Result backwards =
      Decode({"--from-archive", target, "--since", "2026-12-12", "--until", "2026-12-11", "--passes", "-"});
  EXPECT_EQ(backwards.exitCode, 2);
  EXPECT_TRUE(backwards.err.contains("--since 2026-12-12 is later than --until 2026-12-11")) << backwards.err.data();
  EXPECT_TRUE(backwards.out.isEmpty());
  // With --json the list is JSON Lines, and --json gets the records as with
  // capture files.
  const QString passesJson = dir_.filePath("passes.jsonl"), records = dir_.filePath("records.jsonl");
  const Result json = Decode({"--from-archive", target, "--passes", passesJson, "--json", records});
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  EXPECT_EQ(ReadAll(passesJson).toStdString(),
            "{\"pass\":1,\"start\":\"2026-12-11T09:00:00.000Z\",\"end\":\"2026-12-11T09:09:52.000Z\","
            "\"durationS\":592,\"frames\":78,\"uniqueFrames\":59,\"type1Records\":59,\"type2Records\":0,"
            "\"stations\":[{\"name\":\"ALPHA\",\"frames\":39},{\"name\":\"BRAVO\",\"frames\":39}]}\n");
  EXPECT_EQ(ReadAll(records).count('\n'), 61);  // the two frames without a time too
  EXPECT_EQ(json.out.toStdString(), "1st: 61  2nd: 0\n");
  // Each station's export is its own capture's decoding.
  ExpectExportEqualsDecoding(target, {"--station", "ALPHA"}, {a});
  ExpectExportEqualsDecoding(target, {"--station", "BRAVO"}, {b});
}

// Passes imported out of time order, by two stations: every frame once, in
// time order, as decoding the captures in time order gives; one station
// alone keeps the order of its captures.
TEST_P(ArchiveTest, AllStationsLoadInTimeOrder) {
  const QString early = dir_.filePath("early.kss"), late = dir_.filePath("late.kss"), both = dir_.filePath("both.kss");
  WriteAll(early, Capture(0, 5, Day, 0));
  WriteAll(late, Capture(0, 5, Day + 3600, 0));
  WriteAll(both, Capture(0, 5, Day, 0) + Capture(0, 5, Day + 3600, 0));
  const QString target = NewTarget();
  for (const auto& [station, file] : {std::pair{"BRAVO", late}, std::pair{"ALPHA", early}}) {
    const Result r = Decode({"--archive", target, "--station", station, file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }
  ExpectExportEqualsDecoding(target, {}, {both});
  ExpectExportEqualsDecoding(target, {"--since", "2026-12-11", "--until", "2026-12-12"}, {both});
  ExpectExportEqualsDecoding(target, {"--station", "BRAVO"}, {late});
}

// Names with quotes, ";" and bytes that are not UTF-8 come back as they went
// in. (A shell passes them: QProcess would take them for UTF-8.)
TEST_P(ArchiveTest, NamesRoundTrip) {
  WriteAll(dir_.filePath("c.kss"), Capture(0, 10, Day, 0));
  const QString target = NewTarget();
  QProcess p;
  p.setWorkingDirectory(dir_.path());
  QProcessEnvironment env = Environment();
  env.insert("DECODE", KESTROVA_DECODE);
  env.insert("TARGET", target);
  env.insert("NAME", "O'Brien; \"x\" DROP TABLE frame;--");
  env.insert("FILE", "it's; \"pass\" ");
  p.setProcessEnvironment(env);
  p.start("/bin/sh", {"-c", R"sh(set -e
    station="$NAME$(printf '\377')"; file="$FILE$(printf '\376').kss"
    cp c.kss "$file"
    "$DECODE" --archive "$TARGET" --station "$station" "$file" >/dev/null
    "$DECODE" --locale C --csv decoded.csv "$file" >/dev/null
    "$DECODE" --from-archive "$TARGET" --station "$station" --locale C --csv archived.csv >/dev/null
    "$DECODE" --from-archive "$TARGET" --passes passes.csv)sh"});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QByteArray station = "O'Brien; \"x\" DROP TABLE frame;--\xff";
  const QByteArray file = "it's; \"pass\" \xfe.kss";
  EXPECT_EQ(Query(target, Postgres() ? "SELECT encode(name, 'hex') FROM station" : "SELECT hex(name) FROM station"),
            (Postgres() ? station.toHex() : station.toHex().toUpper()).toStdString());
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception r JOIN source s ON s.id = r.source_id WHERE s.name = " +
                              std::string(Postgres() ? "'\\x" : "x'") + file.toHex().toStdString() + "'"),
            10);
  EXPECT_EQ(ReadAll(dir_.filePath("archived.csv")).toStdString(), ReadAll(dir_.filePath("decoded.csv")).toStdString());
  EXPECT_EQ(ReadAll(dir_.filePath("decoded.csv")).count('\n'), 11);
  const QByteArray passes = ReadAll(dir_.filePath("passes.csv"));
  EXPECT_TRUE(passes.contains(";\"O'Brien; \"\"x\"\" DROP TABLE frame;--\xff\";10\n")) << passes.toStdString();
}

// kill -9 in the middle of an import: whole batches only, and importing
// again completes it.
TEST_P(ArchiveTest, KilledImportIsConsistentAndCompletes) {
  const QString big = Generated("big.kss", {"--records", "300000"});
  const QString target = NewTarget();
  QProcess p;
  p.setProcessEnvironment(Environment());
  p.start(KESTROVA_DECODE, {"--archive", target, "--station", "S", big});
  ASSERT_TRUE(p.waitForStarted());
  // Until the first batches are in.
  for (int i = 0; i < 600 && p.state() == QProcess::Running; ++i) {
    QThread::msleep(50);
    if (Count(target + "", "SELECT 1 FROM " + std::string(Postgres() ? "pg_tables WHERE tablename = 'reception'"
                                                                     : "sqlite_schema WHERE name = 'reception'")) ==
            1 &&
        Count(target, "SELECT count(*) FROM reception") > 0)
      break;
  }
  ASSERT_EQ(p.state(), QProcess::Running) << "the import ended before it could be killed";
  ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
  p.waitForFinished();
  const long long partial = Count(target, "SELECT count(*) FROM reception");
  EXPECT_GT(partial, 0);
  ExpectConsistent(target);

  const Result again = Decode({"--archive", target, "--station", "S", big});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.out.contains("already archived: " + QByteArray::number(partial))) << again.out.toStdString();
  ExpectConsistent(target);
  ExpectExportEqualsDecoding(target, {}, {big});
}

// A stop signal while importing from a pipe that stays open and silent:
// the frames read from it (fewer than a batch) are archived, not lost, and
// the import says so and ends.
TEST_P(ArchiveTest, StoppedImportFromAPipeArchivesWhatItRead) {
  const QString capture = Generated("piped.kss", {"--records", "40"});
  const QString target = NewTarget();
  PipedImport p;
  StartPipedImport(p, target);
  Feed(p.fd, ReadAll(capture));
  ::kill(static_cast<pid_t>(p.process.processId()), SIGTERM);
  ASSERT_TRUE(p.process.waitForFinished(20000));
  ASSERT_EQ(p.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.process.exitCode(), 1);
  EXPECT_TRUE(p.process.readAllStandardError().contains("stopped; the frames read until then are archived"));
  const QByteArray out = p.process.readAllStandardOutput();
  const long long stored = Count(target, "SELECT count(*) FROM reception");
  EXPECT_GT(stored, 40);
  EXPECT_TRUE(out.contains("receptions: " + QByteArray::number(stored))) << out.toStdString();
  ExpectConsistent(target);

  // The same frames from the capture file are the same receptions.
  const Result again = Decode({"--archive", target, "--station", "S", capture});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.out.contains("new frames: 0  duplicates: 0  receptions: 0  already archived: " +
                                 QByteArray::number(stored)))
      << again.out.toStdString();
}

// When the archive cannot be written (another writer holds it), a stop
// signal waits for it, and a second one ends the import at once; the archive
// keeps nothing half.
TEST_P(ArchiveTest, SecondStopSignalEndsAnImportTheArchiveHolds) {
  const QString capture = Generated("held.kss", {"--records", "40"});
  const QString target = NewTarget();
  PipedImport p;
  StartPipedImport(p, target);
  // Another writer's lock, held until the end of the test.
  sqlite3* db = nullptr;
  PGconn* pg = nullptr;
  if (Postgres()) {
    pg = PQconnectdb(target.toStdString().c_str());
    PQclear(PQexec(pg, "SELECT pg_advisory_lock(5264917320451)"));
  } else {
    ASSERT_EQ(sqlite3_open(QFile::encodeName(target).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  Feed(p.fd, ReadAll(capture));
  ::close(p.fd);
  p.fd = -1;
  QThread::msleep(300);
  ::kill(static_cast<pid_t>(p.process.processId()), SIGTERM);
  EXPECT_FALSE(p.process.waitForFinished(300));
  ::kill(static_cast<pid_t>(p.process.processId()), SIGTERM);
  EXPECT_TRUE(p.process.waitForFinished(5000));
  EXPECT_EQ(p.process.exitStatus(), QProcess::CrashExit);
  if (pg) PQfinish(pg);
  if (db) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), sqlite3_close(db);
  ExpectConsistent(target);
  const Result again = Decode({"--archive", target, "--station", "S", capture});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.out.contains("already archived: 0")) << again.out.toStdString();
  ExpectConsistent(target);
}

// An archive of a newer schema, or a file that is no archive: a clear
// message, and not one byte changed.
TEST_P(ArchiveTest, RefusesWhatItCannotWriteAndChangesNothing) {
  const QString capture = dir_.filePath("c.kss");
  WriteAll(capture, Capture(0, 10, Day, 0));
  const QString target = NewTarget();
  ASSERT_EQ(Decode({"--archive", target, "--station", "S", capture}).exitCode, 0);
  Execute(target, "UPDATE archive_meta SET value = '99' WHERE key = 'schema_version'");
  if (!Postgres()) Execute(target, "PRAGMA wal_checkpoint(TRUNCATE)");
  const QByteArray before = Postgres() ? QByteArray() : ReadAll(target);
  for (const QStringList& args : {QStringList{"--archive", target, "--station", "T", capture},
                                  QStringList{"--from-archive", target, "--csv", "-"}}) {
    const Result r = Decode(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(
        QString("schema version 99, newer than this program's %1").arg(kestrova::ArchiveSchemaVersion).toUtf8()))
        << r.err.toStdString();
  }
  EXPECT_EQ(Count(target, "SELECT count(*) FROM station"), 1);
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception"), 10);
  if (!Postgres()) {
    EXPECT_EQ(ReadAll(target), before);
  }
}

// A row the archive cannot write (in SQLite a record that someone else's
// tool left under the key of the next frame; PostgreSQL keeps the records
// without a key, so there a constraint someone added refuses the records)
// undoes its batch with a message: never a frame stored without its record.
TEST_P(ArchiveTest, UnwritableRowUndoesTheBatch) {
  const QString first = dir_.filePath("first.kss"), second = dir_.filePath("second.kss");
  WriteAll(first, Capture(0, 10, Day, 0));
  WriteAll(second, Capture(20, 30, Day, 0));
  const QString target = NewTarget();
  ASSERT_EQ(Decode({"--archive", target, "--station", "S", first}).exitCode, 0);
  std::string values;
  for (int ch = 0; ch < kestrova::ChannelCount; ++ch)
    if (kestrova::TypeOf(ch) == 1) values += ", 0";
  if (Postgres())
    Execute(target, "ALTER TABLE type1_record ADD CONSTRAINT none_after CHECK (frame_id <= 10)");
  else
    Execute(target, "INSERT INTO type1_record VALUES ((SELECT max(id) + 1 FROM frame), NULL" + values + ")");

  const Result r = Decode({"--archive", target, "--station", "S", second});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("type1_record")) << r.err.toStdString();
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception"), 10);
  EXPECT_EQ(Count(target, "SELECT count(*) FROM frame"), 10);
}

// A listener archives the frames as they arrive. With PostgreSQL its server
// goes away in the middle of the pass and comes back: the frames waited and
// are all written, none twice; the archive then equals decoding the capture
// and the recording.
TEST_P(ArchiveTest, ListenerLosesAndDoublesNothing) {
  const QString capture = Generated("pass.kss", {"--records", "400", "--seed", "9"});
  const QString target = NewTarget();
  const QString recording = dir_.filePath("rec.kss");
  QProcess replay;
  replay.start(KESTROVA_KISSREPLAY, {capture, "--port", "0", "--rate", "60"});
  ASSERT_TRUE(replay.waitForReadyRead(30000));
  const QByteArray port = replay.readAllStandardOutput().trimmed().split(':').last();
  QProcess listen;
  listen.setProcessEnvironment(Environment());
  listen.start(KESTROVA_DECODE,
               {"--listen", "127.0.0.1:" + port, "--archive", target, "--station", "LIVE", "--recording", recording});
  ASSERT_TRUE(listen.waitForStarted());
  QByteArray err;
  // Waits until the listener says `text` on stderr.
  auto said = [&](const char* text) {
    for (int i = 0; i < 600 && !err.contains(text); ++i) {
      listen.waitForReadyRead(100);
      err += listen.readAllStandardError();
    }
    return err.contains(text);
  };
  auto archived = [&] {
    return Query(target, "SELECT 1 FROM " + std::string(Postgres() ? "pg_tables WHERE tablename = 'reception'"
                                                                   : "sqlite_schema WHERE name = 'reception'")) == "1"
               ? Count(target, "SELECT count(*) FROM reception")
               : 0;
  };
  for (int i = 0; i < 600 && archived() < 40; ++i) QThread::msleep(50);
  ASSERT_GE(archived(), 40) << err.toStdString();
  if (Postgres()) {
    const char* pgctl = Env("KESTROVA_PG_CTL");
    ASSERT_TRUE(pgctl);
    ASSERT_EQ(RunProgram(pgctl, {"stop"}).exitCode, 0);
    EXPECT_TRUE(said("the archive cannot be reached")) << err.toStdString();
    QThread::msleep(1500);  // frames arrive meanwhile
    ASSERT_EQ(RunProgram(pgctl, {"start"}).exitCode, 0);
    EXPECT_TRUE(said("the archive is back")) << err.toStdString();
    EXPECT_EQ(err.count("cannot be reached"), 1);  // once per outage
    EXPECT_FALSE(err.contains(Env("KESTROVA_PG_PASSWORD")));
  }
  ASSERT_TRUE(listen.waitForFinished(120000));
  err += listen.readAllStandardError();
  EXPECT_EQ(listen.exitCode(), 0) << err.toStdString();
  ExpectConsistent(target);
  ExpectExportEqualsDecoding(target, {}, {capture});
  ExpectExportEqualsDecoding(target, {}, {recording});
  const long long receptions = Count(target, "SELECT count(*) FROM reception");
  EXPECT_EQ(receptions, Count(target, "SELECT count(*) FROM frame"));
  // The recording imported as the same station is what was archived live.
  const Result again = Decode({"--archive", target, "--station", "LIVE", recording});
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_TRUE(again.out.contains("new frames: 0  duplicates: 0  receptions: 0  already archived: " +
                                 QByteArray::number(receptions)))
      << again.out.toStdString();
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception"), receptions);
  replay.kill();
  replay.waitForFinished();
}

// An archive of schema version 1 (every reception with its own copy of the
// stamp, NOT NULL; B-tree indexes on every time column), made here by SQL
// from a current one, is brought to the current version in one transaction
// by the next import (a program that only reads refuses it untouched): its
// export is unchanged, the first receptions' stamps are stored once,
// PostgreSQL's range-only time indexes are BRIN indexes and its receptions
// are keyed by station, source and offset, their ids going on from the
// migrated ones. A SQLite migration that fails halfway leaves version 1 as
// it was.
TEST_P(ArchiveTest, OlderSchemaIsMigrated) {
  const QString capture = dir_.filePath("c.kss");
  const QString other = dir_.filePath("o.kss");
  WriteAll(capture, Capture(0, 30, Day, 0, {7}));
  WriteAll(other, Capture(0, 30, Day, 250));
  const QString target = NewTarget();
  ASSERT_EQ(Decode({"--archive", target, "--station", "A", capture}).exitCode, 0);
  ASSERT_EQ(Decode({"--archive", target, "--station", "B", other}).exitCode, 0);
  // Version 1.
  const std::string fill =
      "UPDATE reception SET stamp = (SELECT f.stamp FROM frame f WHERE f.id = frame_id) "
      "WHERE stamp IS NULL";
  const std::string version1 = "UPDATE archive_meta SET value = '1' WHERE key = 'schema_version'";
  if (Postgres()) {
    // Version 1 had B-tree indexes on every time column, and receptions
    // keyed by their id.
    const std::string btrees =
        "DROP INDEX reception_time; CREATE INDEX reception_time ON reception (receive_ms); "
        "DROP INDEX type1_record_time; CREATE INDEX type1_record_time ON type1_record (time_ms); "
        "DROP INDEX type2_record_time; CREATE INDEX type2_record_time ON type2_record (time_ms); "
        "ALTER TABLE reception DROP CONSTRAINT reception_pkey; ALTER TABLE reception ADD PRIMARY KEY (id); "
        "ALTER TABLE reception ADD UNIQUE (station_id, source_id, byte_offset); "
        "DELETE FROM archive_meta WHERE key = 'next_reception_id'; "
        "ALTER TABLE source DROP COLUMN fingerprint, DROP COLUMN prefix_length; ALTER TABLE source ADD UNIQUE (name); "
        "ALTER TABLE reception DROP COLUMN kind; ALTER TABLE type1_record ADD PRIMARY KEY (frame_id); "
        "ALTER TABLE type2_record ADD PRIMARY KEY (frame_id); ALTER TABLE frame DROP COLUMN bytes_key; ";
    Execute(target, "BEGIN; " + fill + "; ALTER TABLE reception ALTER COLUMN stamp SET NOT NULL; " + btrees + version1 +
                        "; COMMIT");
  } else {
    Execute(target,
            "BEGIN; CREATE TABLE v1 (id INTEGER PRIMARY KEY, frame_id INTEGER NOT NULL, station_id INTEGER NOT NULL, "
            "source_id INTEGER NOT NULL, receive_ms INTEGER, byte_offset INTEGER NOT NULL, stamp BLOB NOT NULL, "
            "UNIQUE (station_id, source_id, byte_offset)); INSERT INTO v1 SELECT id, frame_id, station_id, source_id, "
            "receive_ms, byte_offset, coalesce(stamp, (SELECT f.stamp FROM frame f WHERE f.id = frame_id)) FROM "
            "reception; DROP TABLE reception; ALTER TABLE v1 RENAME TO reception; CREATE INDEX reception_frame ON "
            "reception (frame_id); CREATE INDEX reception_time ON reception (receive_ms); CREATE TABLE s5 (id INTEGER "
            "PRIMARY KEY, name BLOB NOT NULL UNIQUE); INSERT INTO s5 SELECT id, name FROM source; DROP TABLE source; "
            "ALTER TABLE s5 RENAME TO source; DROP INDEX frame_bytes; ALTER TABLE frame DROP COLUMN bytes_key; " +
                version1 + "; COMMIT");
  }
  ASSERT_EQ(Count(target, "SELECT count(*) FROM reception WHERE stamp IS NULL"), 0);
  ASSERT_EQ(Count(target, "SELECT count(*) FROM reception"), 60);

  {
    // A reader leaves an older archive as it is.
    const Result read = Decode({"--from-archive", target, "--csv", "-"});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_TRUE(read.err.contains(
        QString("schema version 1, older than this program's %1").arg(kestrova::ArchiveSchemaVersion).toUtf8()))
        << read.err.toStdString();
  }
  if (!Postgres()) {
    // In the way of the migration's copy of the table: it fails and changes nothing.
    Execute(target, "CREATE TABLE reception_v2 (x)");
    Execute(target, "PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray before = ReadAll(target);
    const Result failed = Decode({"--archive", target, "--station", "A", capture});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains("reception_v2")) << failed.err.toStdString();
    Execute(target, "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(ReadAll(target), before);
    Execute(target, "DROP TABLE reception_v2");
    Execute(target, "PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray old = ReadAll(target);
    const Result read = Decode({"--from-archive", target, "--csv", "-"});
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_TRUE(read.err.contains(
        QString("schema version 1, older than this program's %1").arg(kestrova::ArchiveSchemaVersion).toUtf8()))
        << read.err.toStdString();
    EXPECT_EQ(ReadAll(target), old);
  }
  // Importing again migrates and adds nothing.
  const Result again = Decode({"--archive", target, "--station", "A", capture});
  EXPECT_TRUE(again.out.contains("already archived: 30")) << again.out.toStdString();

  ExpectExportEqualsDecoding(target, {"--station", "A"}, {capture});
  ExpectExportEqualsDecoding(target, {"--station", "B"}, {other});
  EXPECT_EQ(Query(target, "SELECT value FROM archive_meta WHERE key = 'schema_version'"),
            std::to_string(kestrova::ArchiveSchemaVersion));
  if (Postgres()) {
    EXPECT_EQ(Query(target,
                    "SELECT string_agg(c.relname || ' ' || a.amname || coalesce(' ' || array_to_string(c.reloptions, "
                    "' '), ''), ', ' ORDER BY c.relname) FROM pg_class c JOIN pg_am a ON a.oid = c.relam WHERE "
                    "c.relname LIKE '%_time'"),
              "frame_time btree, reception_time btree, type1_record_time brin autosummarize=on, "
              "type2_record_time brin autosummarize=on");
    EXPECT_EQ(Query(target, "SELECT pg_get_indexdef('reception_time'::regclass) LIKE '%USING btree (receive_ms, id)'"),
              "t");
    // The records keep no key (version 7).
    EXPECT_EQ(Count(target,
                    "SELECT count(*) FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid WHERE c.relname "
                    "IN ('type1_record', 'type2_record') AND NOT EXISTS (SELECT 1 FROM pg_class x WHERE x.oid = "
                    "i.indexrelid AND x.relname LIKE '%_time')"),
              0);
  }
  // The 30 first receptions share their frames' stamps; station B's 29
  // timed ones (its frame 7 has a time and A's has none) are its own.
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception WHERE stamp IS NULL"), 31);
  ExpectConsistent(target);
  if (Postgres()) {
    EXPECT_EQ(Query(target, "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = 'reception_pkey'"),
              "PRIMARY KEY (station_id, source_id, byte_offset)");
  }
  ASSERT_EQ(Decode({"--archive", target, "--station", "C", other}).exitCode, 0);
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception"), 90);
  ExpectConsistent(target);
  if (Postgres()) {
    // The count of receptions removed by hand is found again from their ids.
    Execute(target, "DELETE FROM archive_meta WHERE key = 'next_reception_id'");
    ASSERT_EQ(Decode({"--archive", target, "--station", "D", other}).exitCode, 0);
    EXPECT_EQ(Query(target, "SELECT value FROM archive_meta WHERE key = 'next_reception_id'"), "121");
    ExpectConsistent(target);
  }
  {
    // The keys the migration gave the stored frames are those a server
    // seeks: each timed frame forwarded by another station a second later is
    // one more reception of it (version 8).
    const std::unique_ptr<kestrova::Archive> archive = kestrova::Archive::Open(target.toStdString(), true);
    const std::int64_t station = archive->Station({"E", "", {}, {}});
    std::vector<kestrova::Archive::ForwardedFrame> forwarded;
    archive->Replay({}, [&](const kestrova::ArchivedFrame& f) {
      if (f.timeMs) forwarded.push_back({station, f.command, std::string(f.bytes), *f.timeMs + 1000, "E's stamp"});
      return true;
    });
    ASSERT_GE(forwarded.size(), 29u);
    kestrova::ImportCounts counts;
    archive->ImportForwarded(forwarded, kestrova::ArchiveOptions{}, counts);
    EXPECT_EQ(counts.newFrames, 0u);
    EXPECT_EQ(counts.duplicates, forwarded.size());
  }
  ExpectConsistent(target);
}

// A schema version that is no version (NULL, not digits, out of range) is
// refused with a message quoting it, by a reader and by an import alike,
// and nothing is rewritten; a newer one is refused as newer.
TEST_P(ArchiveTest, UnreadableSchemaVersionIsRefusedUntouched) {
  const QString capture = dir_.filePath("c.kss");
  WriteAll(capture, Capture(0, 10, Day, 0));
  const QString target = NewTarget();
  ASSERT_EQ(Decode({"--archive", target, "--station", "S", capture}).exitCode, 0);
  // The archive's own table holds no NULL: one made by another tool may.
  Execute(target, Postgres() ? "ALTER TABLE archive_meta ALTER COLUMN value DROP NOT NULL"
                             : "BEGIN; CREATE TABLE m (key text PRIMARY KEY, value text); INSERT INTO m SELECT * FROM "
                               "archive_meta; DROP TABLE archive_meta; ALTER TABLE m RENAME TO archive_meta; COMMIT");
  const int newer = kestrova::ArchiveSchemaVersion + 1;
  const struct {
    std::string sql;
    QString said;
  } cases[] = {
      {"NULL", "schema version is unreadable (NULL); nothing was changed"},
      {"''", "schema version is unreadable (\"\")"},
      {"'abc'", "schema version is unreadable (\"abc\")"},
      {"'5x'", "schema version is unreadable (\"5x\")"},
      {"'-1'", "schema version is unreadable (\"-1\")"},
      {"' 5'", "schema version is unreadable (\" 5\")"},
      {"'0'", "schema version is unreadable (\"0\")"},
      {"'99999999999999999999'", "schema version is unreadable (\"99999999999999999999\")"},
      {"'" + std::to_string(newer) + "'",
       QString("schema version %1, newer than this program's %2").arg(newer).arg(kestrova::ArchiveSchemaVersion)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Execute(target, "UPDATE archive_meta SET value = " + c.sql + " WHERE key = 'schema_version'");
    if (!Postgres()) Execute(target, "PRAGMA wal_checkpoint(TRUNCATE)");
    const QByteArray before = Postgres() ? QByteArray() : ReadAll(target);
    const std::string stored = Query(target, "SELECT coalesce(value, 'null') FROM archive_meta");
    for (const QStringList& args :
         {QStringList{"--from-archive", target, "--csv", "-"}, QStringList{"--from-archive", target, "--passes", "-"},
          QStringList{"--archive", target, "--station", "T", capture}}) {
      const Result r = Decode(args);
      EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
      EXPECT_TRUE(r.err.contains(c.said.toUtf8())) << r.err.toStdString();
    }
    EXPECT_EQ(Query(target, "SELECT coalesce(value, 'null') FROM archive_meta"), stored);
    EXPECT_EQ(Count(target, "SELECT count(*) FROM reception"), 10);
    if (!Postgres()) {
      EXPECT_EQ(ReadAll(target), before);
    }
  }
}

// A stop request (SIGINT) ends a replay at once: the query is interrupted
// (PostgreSQL cancels it), the run says it stopped and fails, long before
// the replay would have ended.
TEST_P(ArchiveTest, StopSignalEndsAReplayAtOnce) {
  const QString capture = Generated("big.kss", {"--records", "200000"});
  const QString target = NewTarget();
  ASSERT_EQ(Decode({"--archive", target, "--station", "S", capture}).exitCode, 0);
  const long long records =
      Count(target, "SELECT count(*) FROM type1_record") + Count(target, "SELECT count(*) FROM type2_record");
  ASSERT_GT(records, 150000);
  QProcess p;
  p.setProcessEnvironment(Environment());
  p.start(KESTROVA_DECODE, {"--from-archive", target, "--csv", "-"});
  ASSERT_TRUE(p.waitForStarted());
  ASSERT_TRUE(p.waitForReadyRead(60000));  // the replay is under way
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QByteArray err = p.readAllStandardError();
  EXPECT_TRUE(err.contains("stopped")) << err.toStdString();
  const QByteArray out = p.readAllStandardOutput();
  EXPECT_LT(out.count('\n'), records / 2);
}

// A capture is known by what it holds, not by the name typed: two captures
// named alike (each imported from its own folder as pass.kss, or both piped
// in) are two; one capture under any spelling, link, copy or pipe is one; a
// recording that grew adds its new frames only.
TEST_P(ArchiveTest, CaptureIsKnownByItsBytes) {
  const QString target = NewTarget();
  QDir(dir_.path()).mkpath("day1");
  QDir(dir_.path()).mkpath("day2");
  WriteAll(dir_.filePath("day1/pass.kss"), Capture(0, 24, Day, 0));
  WriteAll(dir_.filePath("day2/pass.kss"), Capture(0, 24, Day + 86400, 0));
  // Runs an import with `args` in `folder`, `input` on its standard input.
  auto run = [&](const QString& folder, const QStringList& files, const QString& input = {}) {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.setWorkingDirectory(folder);
    if (!input.isEmpty()) p.setStandardInputFile(input);
    p.start(KESTROVA_DECODE, QStringList{"--archive", target, "--station", "S"} + files);
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
  };
  EXPECT_TRUE(run(dir_.filePath("day1"), {"pass.kss"}).startsWith("new frames: 24  duplicates: 0  receptions: 24"));
  EXPECT_TRUE(run(dir_.filePath("day2"), {"pass.kss"}).startsWith("new frames: 24  duplicates: 0  receptions: 24"));
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception"), 48);

  // Two other captures of the same layout, piped in.
  WriteAll(dir_.filePath("p1.kss"), Capture(100, 130, Day, 0, {105}));
  WriteAll(dir_.filePath("p2.kss"), Capture(200, 230, Day, 0, {205}));
  EXPECT_TRUE(run(dir_.path(), {"/dev/stdin"}, dir_.filePath("p1.kss")).startsWith("new frames: 30  duplicates: 0"));
  EXPECT_TRUE(run(dir_.path(), {"/dev/stdin"}, dir_.filePath("p2.kss")).startsWith("new frames: 30  duplicates: 0"));

  // Frames without a time, under every spelling: stored once.
  WriteAll(dir_.filePath("notime.kss"), SameStamp(Counters(0, 12), 0));
  QFile::copy(dir_.filePath("notime.kss"), dir_.filePath("copy.kss"));
  QFile::link(dir_.filePath("notime.kss"), dir_.filePath("link.kss"));
  EXPECT_TRUE(run(dir_.path(), {"notime.kss"}).startsWith("new frames: 12"));
  EXPECT_TRUE(run(dir_.path(), {"./notime.kss", dir_.filePath("notime.kss"), "copy.kss", "link.kss"})
                  .startsWith("new frames: 0  duplicates: 0  receptions: 0  already archived: 48"));
  EXPECT_TRUE(run(dir_.path(), {"/dev/stdin"}, dir_.filePath("notime.kss"))
                  .startsWith("new frames: 0  duplicates: 0  receptions: 0  already archived: 12"));
  EXPECT_EQ(Count(target, "SELECT count(*) FROM frame WHERE time_ms IS NULL"), 14);

  // A recording imported while short, then again when it has grown (past
  // the bytes that name a capture).
  const std::string recording = Capture(300, 2000, Day + 2 * 86400, 0);
  ASSERT_GT(recording.size(), 2 * kestrova::FingerprintBytes);
  WriteAll(dir_.filePath("rec.kss"), recording.substr(0, 5000));
  run(dir_.path(), {"rec.kss"});
  const long long early = Count(target, "SELECT count(*) FROM reception") - 120;
  ASSERT_GT(early, 10);
  WriteAll(dir_.filePath("rec.kss"), recording);
  const QByteArray grown = run(dir_.path(), {"rec.kss"});
  EXPECT_TRUE(grown.startsWith("new frames: " + QByteArray::number(1700 - early) + "  duplicates: 0  receptions: " +
                               QByteArray::number(1700 - early) + "  already archived: " + QByteArray::number(early)))
      << grown.toStdString();
  ExpectConsistent(target);
  ExpectExportEqualsDecoding(target, {"--since", "2026-12-13 00:00", "--until", "2026-12-14 00:00"},
                             {dir_.filePath("rec.kss")});
}

// Two captures that share their first bytes (more than name a capture) and
// part later: the second keeps every frame of its own from where they part,
// and importing it again adds nothing.
TEST_P(ArchiveTest, CapturesSharingTheirFirstBytesPartLater) {
  // Frames without a time, so that nothing but the offsets tells them apart.
  const std::string a = SameStamp(Counters(0, 2000), 0);
  std::vector<int> other = Counters(0, 1500);
  for (int i = 5000; i < 5500; ++i) other.push_back(i);
  const std::string b = SameStamp(other, 0);
  ASSERT_GT(SameStamp(Counters(0, 1500), 0).size(), kestrova::FingerprintBytes);
  WriteAll(dir_.filePath("a.kss"), a);
  WriteAll(dir_.filePath("b.kss"), b);
  const QString target = NewTarget();
  ASSERT_EQ(Decode({"--archive", target, "--station", "S", dir_.filePath("a.kss")}).exitCode, 0);
  const Result second = Decode({"--archive", target, "--station", "S", dir_.filePath("b.kss")});
  ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
  EXPECT_TRUE(second.out.startsWith("new frames: 500  duplicates: 0  receptions: 500  already archived: 1500"))
      << second.out.toStdString();
  EXPECT_EQ(Count(target, "SELECT count(*) FROM frame"), 2500);
  EXPECT_EQ(Count(target, "SELECT count(*) FROM source"), 2);
  for (const char* file : {"b.kss", "a.kss"}) {
    const Result again = Decode({"--archive", target, "--station", "S", dir_.filePath(file)});
    EXPECT_TRUE(again.out.startsWith("new frames: 0  duplicates: 0  receptions: 0  already archived: 2000"))
        << file << ": " << again.out.toStdString();
  }
  ExpectConsistent(target);
}

// Repeats within one capture are separate frames wherever the batches end,
// and the archive an import leaves is the same for any batch size.
TEST_P(ArchiveTest, ResultDoesNotDependOnTheBatchSize) {
  // Frame 7, 20,000 fillers, frame 7 again, all at one moment.
  std::vector<int> counters{7};
  for (int i = 0; i < 20000; ++i) counters.push_back(100 + i);
  counters.push_back(7);
  WriteAll(dir_.filePath("repeat.kss"), SameStamp(counters, Day));
  const QString big = NewTarget();
  const Result r = Decode({"--archive", big, "--station", "S", dir_.filePath("repeat.kss")});
  EXPECT_TRUE(r.out.startsWith("new frames: 20002  duplicates: 0  receptions: 20002  already archived: 0"))
      << r.out.toStdString();
  EXPECT_EQ(Count(big, "SELECT count(*) FROM type1_record"), 20002);

  // Two stations, repeats, frames without a time, a copy imported again.
  const QString a = dir_.filePath("a.kss"), b = dir_.filePath("b.kss"), copy = dir_.filePath("a-copy.kss");
  WriteAll(a, SameStamp({1, 2, 3, 1, 2}, Day) + Capture(0, 20, Day, 0, {4, 5}) + SameStamp({1, 9}, 0));
  WriteAll(b, Capture(10, 30, Day, 300000, {12}) + SameStamp({1, 2, 1}, Day + 600) + SameStamp({1}, Day + 601));
  QFile::copy(a, copy);
  std::vector<std::string> dumps;
  for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, kestrova::DefaultBatchFrames}) {
    const QString target = NewTarget();
    const kestrova::ImportCounts ca = Import(target, "ALPHA", a, batch);
    const kestrova::ImportCounts cb = Import(target, "BRAVO", b, batch);
    const kestrova::ImportCounts cc = Import(target, "ALPHA", copy, batch);
    EXPECT_EQ(ca.newFrames, 27u);
    EXPECT_EQ(cb.duplicates, 12u) << batch;
    EXPECT_EQ(cc.receptions, 0u);
    EXPECT_EQ(cc.alreadyHere, ca.receptions);
    ExpectConsistent(target);
    dumps.push_back(Dump(target));
  }
  EXPECT_GT(dumps[0].size(), 1000u);
  EXPECT_EQ(dumps[1], dumps[0]);
  EXPECT_EQ(dumps[2], dumps[0]);
}

// A frame longer than the reader's buffer is archived whole: the archive's
// frame-length list is the file's.
TEST_P(ArchiveTest, LongFramesStoredWhole) {
  std::string capture;
  AppendKiss(capture, MetadataFrame(StampText(Day, 0)));  // as the archive gives it back
  for (const std::size_t n : {700u, 60u, 2000u}) {
    std::vector<std::uint8_t> body(n);
    for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<std::uint8_t>(i * 13);  // FEND and FESC among them
    AppendKiss(capture, DataFrame("QX7ZRV", 0, body.data(), body.size()));
  }
  WriteAll(dir_.filePath("long.kss"), capture);
  const QString target = NewTarget();
  ASSERT_EQ(Decode({"--archive", target, "--station", "S", dir_.filePath("long.kss")}).exitCode, 0);
  const Result file = Decode({dir_.filePath("long.kss"), "--frames"});
  const Result archived = Decode({"--from-archive", target, "--frames"});
  ASSERT_EQ(archived.exitCode, 0) << archived.err.toStdString();
  EXPECT_EQ(archived.out.toStdString(), file.out.toStdString());
  EXPECT_GT(Count(target, "SELECT max(length(bytes)) FROM frame"), 2000);
  EXPECT_EQ(Count(target, "SELECT count(*) FROM frame WHERE length(bytes) > 700"), 2);
}

// The counts say what was committed: a batch that fails (here a full disk,
// played by a trigger) is not counted.
TEST_P(ArchiveTest, CountsOnlyWhatWasCommitted) {
  const QString target = NewTarget();
  WriteAll(dir_.filePath("small.kss"), Capture(0, 5, Day, 0));
  ASSERT_EQ(Decode({"--archive", target, "--station", "S", dir_.filePath("small.kss")}).exitCode, 0);
  if (Postgres())
    Execute(target,
            "CREATE FUNCTION full_disk() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF NEW.frame_id > 25000 THEN "
            "RAISE EXCEPTION 'could not extend file: No space left on device'; END IF; RETURN NEW; END$$; "
            "CREATE TRIGGER full_disk BEFORE INSERT ON type1_record FOR EACH ROW EXECUTE FUNCTION full_disk()");
  else
    Execute(target,
            "CREATE TRIGGER full_disk BEFORE INSERT ON type1_record WHEN NEW.frame_id > 25000 BEGIN "
            "SELECT RAISE(ABORT, 'database or disk is full'); END");
  WriteAll(dir_.filePath("big.kss"), SameStamp(Counters(1000, 46000), Day + 3600));
  const Result r = Decode({"--archive", target, "--station", "S", dir_.filePath("big.kss")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("full")) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith("new frames: 20000  duplicates: 0  receptions: 20000  already archived: 0"))
      << r.out.toStdString();
  EXPECT_EQ(Count(target, "SELECT count(*) FROM reception"), 20005);
  ExpectConsistent(target);
}

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& test) { return test.param; });

using SqliteArchive = ::testing::Test;

TEST(SqliteArchive, NotAnArchiveOrReadOnly) {
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  WriteAll(capture, Capture(0, 5, Day, 0));
  const QString text = dir.filePath("notes.txt");
  WriteAll(text, std::string(5000, 'x'));
  const QString other = dir.filePath("other.db");
  {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(other).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE accounts (name text)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  for (const QString& target : {text, other}) {
    const QByteArray before = ReadAll(target);
    const Result r = Decode({"--archive", target, "--station", "S", capture});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not a Kestrova archive")) << r.err.toStdString();
    EXPECT_EQ(ReadAll(target), before);
  }
  const Result missing = Decode({"--from-archive", dir.filePath("none.db"), "--csv", "-"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains("no such archive")) << missing.err.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath("none.db")));

  // Read-only: the file belongs to someone else. As root, the import runs as
  // the user nobody.
  const QString archive = dir.filePath("ro.db");
  ASSERT_EQ(Decode({"--archive", archive, "--station", "S", capture}).exitCode, 0);
  const QByteArray before = ReadAll(archive);
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  ::chmod(QFile::encodeName(archive).constData(), 0444);
  ::chmod(QFile::encodeName(capture).constData(), 0444);
  const Result r = ::geteuid() == 0
                       ? RunProgram("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", KESTROVA_DECODE,
                                                "--archive", archive, "--station", "T", capture})
                       : Decode({"--archive", archive, "--station", "T", capture});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("read-only")) << r.err.toStdString();
  EXPECT_EQ(ReadAll(archive), before);
}

// A reader who may not write the archive (here the user nobody, in a
// shared folder with the sticky bit, as /tmp is) reads it and leaves no log
// or index behind that the owner could not write: the owner's next import
// works. In a folder the reader cannot write to, it reads all the same.
TEST(SqliteArchive, ReaderWithoutWriteLeavesNothingForTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  QTemporaryDir dir;
  const QString shared = dir.filePath("shared");
  ASSERT_EQ(::mkdir(QFile::encodeName(shared).constData(), 01777), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
  const QString first = shared + "/first.kss", second = shared + "/second.kss";
  WriteAll(first, Capture(0, 20, Day, 0));
  WriteAll(second, Capture(20, 40, Day, 0));
  for (const QString& f : {first, second}) ::chmod(QFile::encodeName(f).constData(), 0644);
  auto as = [](const char* uid, const QStringList& args) {
    return RunProgram(
        "setpriv",
        QStringList{QString("--reuid=") + uid, QString("--regid=") + uid, "--clear-groups", KESTROVA_DECODE} + args);
  };
  constexpr const char* Owner = "4242";
  constexpr const char* Reader = "65534";
  const QString archive = shared + "/mission.db";
  Result r = as(Owner, {"--archive", archive, "--station", "S", first});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QByteArray before = ReadAll(archive);
  r = as(Reader, {"--from-archive", archive, "--csv", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_GT(r.out.count('\n'), 10);
  r = as(Reader, {"--from-archive", archive, "--passes", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(archive + "-wal"));
  EXPECT_FALSE(QFile::exists(archive + "-shm"));
  EXPECT_EQ(ReadAll(archive), before);
  r = as(Owner, {"--archive", archive, "--station", "S", second});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("new frames: 20")) << r.out.toStdString();

  // The folder the owner's own: no log can be made beside the file.
  const QString own = dir.filePath("own");
  ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0755), 0);
  ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 4242, 4242), 0);
  const QString ownArchive = own + "/mission.db";
  ASSERT_EQ(as(Owner, {"--archive", ownArchive, "--station", "S", first}).exitCode, 0);
  r = as(Reader, {"--from-archive", ownArchive, "--csv", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_GT(r.out.count('\n'), 10);
}

// A lock another program holds: after the notice delay the waiting import
// says whom it waits for, and at the limit it gives up with a message (the
// delays made short through the options).
TEST(SqliteArchive, LockWaitIsSaidAndGivenUp) {
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  WriteAll(capture, Capture(0, 10, Day, 0));
  const std::string path = QFile::encodeName(dir.filePath("a.db")).toStdString();
  ASSERT_EQ(Decode({"--archive", QString::fromStdString(path), "--station", "S", capture}).exitCode, 0);
  // Another process holds a write transaction until told to end.
  int held[2], done[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    char c = ok ? 'y' : 'n';
    (void)!::write(held[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    sqlite3_close(db);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  const auto [notices, error] = WriteBehindALock(path);
  c = 'x';
  ASSERT_EQ(::write(done[1], &c, 1), 1);
  ::waitpid(holder, nullptr, 0);
  for (int fd : {held[0], held[1], done[0], done[1]}) ::close(fd);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("waiting for another program writing to " + path + " (pid " + std::to_string(holder)),
            std::string::npos)
      << notices[0];
  EXPECT_NE(error.find("another program kept the archive locked for 1 s; gave up waiting"), std::string::npos) << error;
}

// A writer that stays open (a listener, a long import) leaves the log free
// to be copied into the file between its batches: nothing it left open
// holds the archive as it was, or the log would grow without end.
TEST(SqliteArchive, OpenWriterHoldsNoOldSnapshot) {
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  WriteAll(capture, Capture(0, 45000, Day, 0));  // three batches
  const std::string path = QFile::encodeName(dir.filePath("a.db")).toStdString();
  const std::unique_ptr<kestrova::Archive> archive = kestrova::Archive::Open(path, true);
  kestrova::Archive::ImportState state;
  std::string error;
  const std::string file = QFile::encodeName(capture).toStdString();
  ASSERT_TRUE(archive->ImportFile(archive->Station({"S", "", {}, {}}), file, file, {}, state, error)) << error;
  EXPECT_EQ(state.counts.newFrames, 45000u);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM frame", nullptr, nullptr, nullptr), SQLITE_OK);
  int log = -1, copied = -1;
  EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied), SQLITE_OK);
  EXPECT_GT(log, 0);
  EXPECT_EQ(copied, log);
  sqlite3_close(db);
}

// Connection faults: a clear message, the password never shown, whatever it
// holds, however the target is written.
TEST(PostgresArchive, RefusedConnectionAndWrongPassword) {
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  WriteAll(capture, Capture(0, 5, Day, 0));
  struct Case {
    const char *target, *shown, *secret;
  };
  const Case cases[] = {
      {"postgresql://kestrova:s3cret-word@127.0.0.1:1/none",
       "postgresql://kestrova:***@127.0.0.1:1/none: cannot connect", "s3cret-word"},
      {"postgresql://kestrova:p#ss?word@127.0.0.1:1/none", "postgresql://kestrova:***@127.0.0.1:1/none: cannot connect",
       "ss?word"},
      {"postgresql://kestrova:p%23s%2Fs%40w%25o%26r%20d@127.0.0.1:1/none",
       "postgresql://kestrova:***@127.0.0.1:1/none: cannot connect", "s%2Fs"},
      {"PostgreSQL://kestrova:Upper-s3cret@127.0.0.1:1/none",
       "postgresql://kestrova:***@127.0.0.1:1/none: cannot connect", "Upper-s3cret"},
      {"postgresql://127.0.0.1:1/none?user=kestrova&password=query-s3cret",
       "postgresql://kestrova:***@127.0.0.1:1/none: cannot connect", "query-s3cret"},
      {"host=127.0.0.1 port=1 user=kestrova password='kv s3cret' dbname=none",
       "user=kestrova password=*** dbname=none host=127.0.0.1 port=1: cannot connect", "s3cret"},
      {"postgresql://kestrova:p%zz-s3cret@127.0.0.1:1/none", "postgresql://***: invalid percent-encoded token: \"***\"",
       "zz-s3cret"},
      {"postgresql://kestrova:p/ss-s3cret@127.0.0.1:1/none", "postgresql://***: the URI has an \"@\" after its host",
       "ss-s3cret"},
  };
  for (const Case& c : cases) {
    for (const QStringList& args : {QStringList{"--archive", c.target, "--station", "S", capture},
                                    QStringList{"--from-archive", c.target, "--csv", "-"}}) {
      const Result r = Decode(args);
      EXPECT_EQ(r.exitCode, 1) << c.target;
      EXPECT_TRUE(r.err.contains(c.shown)) << r.err.toStdString();
      EXPECT_FALSE(r.err.contains(c.secret)) << r.err.toStdString();
      EXPECT_FALSE(r.out.contains(c.secret)) << r.out.toStdString();
    }
  }

  const Result refused =
      Decode({"--archive", "postgresql://kestrova:s3cret-word@127.0.0.1:1/none", "--station", "S", capture});
  // libpq's hint stands on the same line, not as escaped control characters.
  EXPECT_TRUE(refused.err.contains("Connection refused; Is the server running")) << refused.err.toStdString();
  EXPECT_EQ(refused.err.count('\n'), 1) << refused.err.toStdString();

  if (!Env("KESTROVA_PG_PORT")) GTEST_SKIP() << "no PostgreSQL server (run through pgserver.sh)";
  const QString wrong = QString::fromStdString(PgUri("postgres", "wrong#secret?x"));
  const Result denied = Decode({"--from-archive", wrong, "--passes", "-"});
  EXPECT_EQ(denied.exitCode, 1);
  EXPECT_TRUE(denied.err.contains("password authentication failed")) << denied.err.toStdString();
  EXPECT_FALSE(denied.err.contains("secret"));

  // A password of every odd character, percent-encoded, under an upper-case
  // scheme, opens the archive; nothing prints it.
  const std::string db = NewDatabase("oddpassword");
  PgExec(db, "CREATE ROLE odd LOGIN SUPERUSER PASSWORD 'p#?/@%& s''q'");
  const QString odd = QStringLiteral("PostgreSQL://odd:p%23%3F%2F%40%25%26%20s'q@") + Env("KESTROVA_PG_HOST") + ':' +
                      Env("KESTROVA_PG_PORT") + "/oddpassword";
  const Result imported = Decode({"--archive", odd, "--station", "S", capture});
  EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  const Result read = Decode({"--from-archive", odd, "--passes", "-"});
  EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
  for (const Result* r : {&imported, &read}) {
    EXPECT_FALSE(r->err.contains("%23%3F")) << r->err.toStdString();
    EXPECT_FALSE(r->err.contains("& s'q")) << r->err.toStdString();
  }
}

// A host that takes the connection and never answers: the connection is
// given up after the default connect_timeout (or the target's own) with a
// clear message. Meanwhile the programs' command lines (kestrova-decode's
// and the window's, which opens the archive's dialog) show no password.
TEST(PostgresArchive, SilentHostTimesOutAndArgumentsHoldNoPassword) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const QString port = QString::number(ntohs(address.sin_port));
  const QString secret = QStringLiteral("cmdline-s3cret");
  const QString quiet = "postgresql://kh:" + secret + "@127.0.0.1:" + port + "/k";
  const QString quick = "postgresql://kh@127.0.0.1:" + port + "/k?connect_timeout=1";
  QProcess byDefault, byTarget, window;
  for (auto [p, target] : {std::pair{&byDefault, quiet}, std::pair{&byTarget, quick}}) {
    p->setProcessEnvironment(Environment());
    p->start(KESTROVA_DECODE, {"--from-archive", target, "--csv", "-"});
  }
  QProcessEnvironment offscreen = Environment();
  offscreen.insert("QT_QPA_PLATFORM", "offscreen");
  const QTemporaryDir config;
  offscreen.insert("XDG_CONFIG_HOME", config.path());
  window.setProcessEnvironment(offscreen);
  window.start(KESTROVA_WINDOW, {"--open-archive=" + quiet});
  // The three connections taken (and never answered): the programs have
  // read their arguments.
  std::vector<int> taken;
  while (taken.size() < 3) {
    pollfd pfd{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 60000), 1);
    taken.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  }
  for (QProcess* p : {&byDefault, &window}) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p->processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray arguments = cmdline.readAll();
    EXPECT_FALSE(arguments.contains(secret.toUtf8())) << arguments.toStdString();
    EXPECT_TRUE(arguments.contains("postgresql://kh:" + QByteArray(secret.size(), '*') + "@127.0.0.1"))
        << arguments.toStdString();
  }
  window.kill();
  window.waitForFinished();
  for (QProcess* p : {&byTarget, &byDefault}) {
    const bool ended = p->waitForFinished(120000);
    EXPECT_TRUE(ended);
    if (!ended) p->kill(), p->waitForFinished();
    const QByteArray err = p->readAllStandardError();
    EXPECT_EQ(p->exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("cannot connect") && err.contains("timeout expired")) << err.toStdString();
    EXPECT_FALSE(err.contains(secret.toUtf8()));
  }
  for (const int fd : taken) ::close(fd);
  ::close(listener);
}

// The archive keeps to a schema of its own: a database's other tables,
// even ones named like the archive's, are neither touched nor a reason to
// refuse; the target's search_path names another schema.
TEST(PostgresArchive, OwnSchemaBesideOtherTables) {
  if (!Env("KESTROVA_PG_PORT")) GTEST_SKIP() << "no PostgreSQL server (run through pgserver.sh)";
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  WriteAll(capture, Capture(0, 20, Day, 0));
  const std::string db = NewDatabase("shared");
  PgExec(db, "CREATE TABLE station (call text); INSERT INTO station VALUES ('theirs'); CREATE TABLE notes (t text)");
  const Result r = Decode({"--archive", QString::fromStdString(db), "--station", "S", capture});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const std::string tables = "SELECT string_agg(tablename, ' ' ORDER BY tablename) FROM pg_tables WHERE schemaname = ";
  EXPECT_EQ(PgValue(db, tables + "'public'"), "notes station");
  EXPECT_EQ(PgValue(db, "SELECT call FROM public.station"), "theirs");
  EXPECT_EQ(PgValue(db, tables + "'kestrova'"),
            "archive_meta channel frame reception source station type1_record type2_record");
  EXPECT_EQ(PgValue(db, "SELECT count(*) FROM kestrova.reception"), "20");
  const Result read = Decode({"--from-archive", QString::fromStdString(db), "--locale", "C", "--csv", "-"});
  EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_EQ(read.out.toStdString(), Decode({capture, "--locale", "C", "--csv", "-"}).out.toStdString());

  const QString mine = QString::fromStdString(db) + "?options=-csearch_path%3Dmine";
  ASSERT_EQ(Decode({"--archive", mine, "--station", "T", capture}).exitCode, 0);
  EXPECT_EQ(PgValue(db, "SELECT count(*) FROM mine.reception"), "20");
  EXPECT_EQ(PgValue(db, "SELECT count(*) FROM kestrova.reception"), "20");
  EXPECT_EQ(PgValue(db, tables + "'public'"), "notes station");
}

// An archive of an earlier release (schema 5) in the schema public: a reader
// leaves it as it is and says an import brings it up to date; the first
// import moves it into the archive's schema, brings it up to date and finds
// the capture it holds already there.
TEST(PostgresArchive, EarlierArchiveInPublicIsMovedByTheFirstImport) {
  if (!Env("KESTROVA_PG_PORT")) GTEST_SKIP() << "no PostgreSQL server (run through pgserver.sh)";
  QTemporaryDir dir;
  const QString first = dir.filePath("first.kss"), second = dir.filePath("second.kss");
  WriteAll(first, Capture(0, 20, Day, 0));
  WriteAll(second, Capture(20, 30, Day, 0));
  const std::string db = NewDatabase("earlier");
  const QString target = QString::fromStdString(db);
  ASSERT_EQ(Decode({"--archive", target, "--station", "S", first}).exitCode, 0);
  // Where and as an earlier release kept it.
  std::string back = "BEGIN; ";
  for (const char* t :
       {"archive_meta", "station", "frame", "source", "reception", "channel", "type1_record", "type2_record"})
    back += std::string("ALTER TABLE kestrova.") + t + " SET SCHEMA public; ";
  PgExec(db, back +
                 "DROP SCHEMA kestrova; ALTER TABLE public.source DROP COLUMN fingerprint, DROP COLUMN prefix_length; "
                 "ALTER TABLE public.source ADD UNIQUE (name); ALTER TABLE public.reception DROP COLUMN kind; "
                 "ALTER TABLE public.type1_record ADD PRIMARY KEY (frame_id); ALTER TABLE public.type2_record ADD "
                 "PRIMARY KEY (frame_id); ALTER TABLE public.frame DROP COLUMN bytes_key; UPDATE public.archive_meta "
                 "SET value = '5' WHERE key = 'schema_version'; "
                 "COMMIT");
  const std::string where = "SELECT count(*) FROM pg_tables WHERE schemaname = ";

  const Result read = Decode({"--from-archive", target, "--locale", "C", "--csv", "-"});
  EXPECT_EQ(read.exitCode, 1);
  EXPECT_TRUE(read.err.contains("older than this program's")) << read.err.toStdString();
  EXPECT_EQ(PgValue(db, where + "'public'"), "8");
  EXPECT_EQ(PgValue(db, "SELECT value FROM public.archive_meta WHERE key = 'schema_version'"), "5");

  const Result imported = Decode({"--archive", target, "--station", "S", second, first});
  ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  EXPECT_TRUE(imported.out.contains("already archived: 20")) << imported.out.toStdString();
  EXPECT_EQ(PgValue(db, where + "'public'"), "0");
  EXPECT_EQ(PgValue(db, where + "'kestrova'"), "8");
  EXPECT_EQ(PgValue(db, "SELECT count(*) FROM kestrova.reception"), "30");
  EXPECT_EQ(PgValue(db, "SELECT value FROM kestrova.archive_meta WHERE key = 'schema_version'"),
            std::to_string(kestrova::ArchiveSchemaVersion));
  const Result after = Decode({"--from-archive", target, "--station", "S", "--locale", "C", "--csv", "-"});
  EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
  EXPECT_EQ(after.out.toStdString(), Decode({first, second, "--locale", "C", "--csv", "-"}).out.toStdString());
}

// The writers' lock held by another connection: the waiting import says
// which server process holds it, and gives up at the limit (made short).
TEST(PostgresArchive, LockWaitIsSaidAndGivenUp) {
  if (!Env("KESTROVA_PG_PORT")) GTEST_SKIP() << "no PostgreSQL server (run through pgserver.sh)";
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  WriteAll(capture, Capture(0, 5, Day, 0));
  const std::string target = NewDatabase("lockwait");
  ASSERT_EQ(Decode({"--archive", QString::fromStdString(target), "--station", "S", capture}).exitCode, 0);
  PGconn* holder = PQconnectdb(target.c_str());
  PGresult* r = PQexec(holder, "BEGIN; SELECT pg_advisory_xact_lock(5264917320451)");
  ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(holder);
  PQclear(r);
  const auto [notices, error] = WriteBehindALock(target);
  const int pid = PQbackendPID(holder);
  PQfinish(holder);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("waiting for another program writing to"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("(server process " + std::to_string(pid)), std::string::npos) << notices[0];
  EXPECT_NE(error.find("another program kept the archive locked for 1 s; gave up waiting"), std::string::npos) << error;
  EXPECT_EQ(error.find(Env("KESTROVA_PG_PASSWORD")), std::string::npos);
}

// Two importers at once into one PostgreSQL database: two stations with the
// same capture give each frame once and both receptions; one station's file
// imported twice at once gives its receptions once.
TEST(PostgresArchive, ConcurrentImporters) {
  if (!Env("KESTROVA_PG_PORT")) GTEST_SKIP() << "no PostgreSQL server (run through pgserver.sh)";
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  ASSERT_EQ(RunProgram(KESTROVA_GENCAPTURE, {"-q", "-o", capture, "--records", "60000"}).exitCode, 0);
  PGconn* c = PQconnectdb(PgUri("postgres", Env("KESTROVA_PG_PASSWORD")).c_str());
  PQclear(PQexec(c, "DROP DATABASE IF EXISTS concurrent"));
  PQclear(PQexec(c, "CREATE DATABASE concurrent"));
  PQfinish(c);
  const QString target = QString::fromStdString(PgUri("concurrent", Env("KESTROVA_PG_PASSWORD")));
  auto together = [&](const QString& s1, const QString& s2) {
    QProcess p1, p2;
    for (auto [p, s] : {std::pair{&p1, s1}, std::pair{&p2, s2}}) {
      p->setProcessEnvironment(Environment());
      p->start(KESTROVA_DECODE, {"--archive", target, "--station", s, capture});
    }
    for (QProcess* p : {&p1, &p2}) {
      ASSERT_TRUE(p->waitForFinished(300000));
      EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
  };
  together("ALPHA", "BRAVO");
  PGconn* q = ConnectToArchive(target.toStdString());
  auto count = [q](const char* sql) {
    PGresult* r = PQexec(q, sql);
    const long long n = std::atoll(PQgetvalue(r, 0, 0));
    PQclear(r);
    return n;
  };
  const long long frames = count("SELECT count(*) FROM frame");
  EXPECT_GT(frames, 60000);
  EXPECT_EQ(count("SELECT count(*) FROM reception"), 2 * frames);
  EXPECT_EQ(count("SELECT count(*) FROM reception r JOIN station s ON s.id = r.station_id WHERE s.name = 'ALPHA'"),
            frames);
  together("ALPHA", "ALPHA");
  EXPECT_EQ(count("SELECT count(*) FROM frame"), frames);
  EXPECT_EQ(count("SELECT count(*) FROM reception"), 2 * frames);
  EXPECT_EQ(count("SELECT count(*) FROM station"), 2);
  PQfinish(q);
}

}  // namespace
