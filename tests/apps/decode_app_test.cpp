// kestrova-decode and kestrova-gencapture as a user runs them: arguments in,
// standard output, files and exit status out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "tests/support/files_and_programs.h"
#include "tools/capturewriter.h"

namespace {

using namespace kestrova::gen;
using kestrova::testing::ReadAll;
using kestrova::testing::Result;
using kestrova::testing::WriteAll;

Result Run(const QString& program, const QStringList& args, const QStringList& extraEnv = {}) {
  return kestrova::testing::RunProgram(program, args, extraEnv, 60000);
}
Result Decode(const QStringList& args, const QStringList& env = {}) { return Run(KESTROVA_DECODE, args, env); }
Result Generate(const QStringList& args) { return Run(KESTROVA_GENCAPTURE, args); }

// Whether the file of this name (bytes, not necessarily UTF-8) exists in `folder`.
bool ExistsAsBytes(const QString& folder, const char* name) {
  return ::access((QFile::encodeName(folder) + '/' + name).constData(), F_OK) == 0;
}

// A small capture: 3 type-1 and 2 type-2 records of the satellite, a beacon,
// a telemetry-shaped frame of another station and two metadata records.
class DecodeApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    capture_ = dir_.filePath("pass1.kss");
    std::string c;
    auto frame = [&c](const Bytes& f) { AppendKiss(c, f); };
    frame(MetadataFrame("T1;1;2;3"));  // FrameLen 10
    Type1Raw r;
    r.errorsObc = 258;
    r.tempAdc = -100;         // -10.0 C
    r.batteryCharge = 10000;  // 100.0 %
    r.ss256 = 0xC0;           // stuffed as FESC TFEND
    r.subMode = 0xDB;         // stuffed as FESC TFESC
    r.rtc = 86400;
    r.satMode = 2;
    auto type1 = [&](const Type1Raw& raw) {
      const auto b = EncodeType1(raw);
      frame(DataFrame("QX7ZRV", 1, b.data(), b.size()));
    };
    type1(r);
    r.tempAdc = 123;  // 12.3 C
    type1(r);
    const std::string beacon = "Hello \xB0";  // degree sign in Windows-1252
    frame(DataFrame("QX7ZRV", 0, reinterpret_cast<const std::uint8_t*>(beacon.data()), beacon.size(), 0x63));
    Type2Raw t2;
    t2.tempPa[0] = 215;
    const auto b2 = EncodeType2(t2);
    frame(DataFrame("QX7ZRV", 2, b2.data(), b2.size()));
    const auto other = EncodeType1(r);
    frame(DataFrame("DL4KAZ", 1, other.data(), other.size()));
    frame(MetadataFrame("T2;x"));  // FrameLen 6
    type1(r);
    frame(DataFrame("QX7ZRV", 2, b2.data(), b2.size()));
    WriteAll(capture_, c);
  }

  QTemporaryDir dir_;
  QString capture_;
};

TEST_F(DecodeApp, PrintsCountsFramesAndBeacon) {
  const Result r = Decode({"--frames", "--beacon", capture_});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QList<QByteArray> expected = {
      "10", "89", "89", "26", "35", "89", "6", "89", "35", "beacon: Hello \xC2\xB0", "1st: 3  2nd: 2"};
  EXPECT_EQ(r.Lines(), expected);
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

  EXPECT_EQ(Decode({capture_}).out, "1st: 3  2nd: 2\n");
}

TEST_F(DecodeApp, CsvHas40ColumnsInTheLocaleOfChoice) {
  const struct {
    const char* locale;
    const char* tempAdcOfRecord1;
    const char* tempAdcOfRecord2;
    const char* errorsObc;
  } cases[] = {{"C", "-10.00", "12.30", "258.00"},          {"de_DE", "-10,00", "12,30", "258,00"},
               {"C.UTF-8", "-10.00", "12.30", "258.00"},    {"de_DE.UTF-8", "-10,00", "12,30", "258,00"},
               {"de_DE@euro", "-10,00", "12,30", "258,00"},  // POSIX names: codeset and modifier play no part
               {"ar_EG", "-10.00", "12.30", "258.00"},       // Arabic digits and separator: Latin and "."
               {"fa_IR", "-10.00", "12.30", "258.00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const QString csv = dir_.filePath(QString("out-%1.csv").arg(c.locale));
    const Result r = Decode({"--locale", c.locale, "--csv", csv, capture_});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A locale whose numbers Windows-1252 cannot hold is replaced, and said so once.
    if (c.locale[0] == 'a' || c.locale[0] == 'f')
      EXPECT_EQ(r.err,
                "kestrova-decode: the locale's digits or decimal separator cannot be written in "
                "Windows-1252: numbers use Latin digits and '.'\n");
    else
      EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "1st: 3  2nd: 2\n");
    const QByteArray bytes = ReadAll(csv);
    ASSERT_TRUE(bytes.endsWith(";\r\n"));
    const QList<QByteArray> lines = bytes.chopped(2).split('\n');
    ASSERT_EQ(lines.size(), 4);  // header and 3 type-1 records
    for (const QByteArray& line : lines) {
      EXPECT_EQ(line.count(';'), 40) << line.toStdString();
      EXPECT_EQ(line.count('\r'), line == lines.back() ? 0 : 1);
    }
    EXPECT_TRUE(lines[0].startsWith("Errors OBC;SS256;RTC;Sat Mode;"));
    EXPECT_EQ(lines[1].split(';')[13], c.tempAdcOfRecord1);
    EXPECT_EQ(lines[2].split(';')[13], c.tempAdcOfRecord2);
    EXPECT_EQ(lines[1].split(';')[0], c.errorsObc);
    EXPECT_FALSE(bytes.contains('?'));
  }
}

TEST_F(DecodeApp, StandardOutputCarriesExportsBeforeTheCounts) {
  const Result r = Decode({"--locale", "C", "--csv", "-", "--json", "-", capture_});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QList<QByteArray> lines = r.Lines();
  ASSERT_EQ(lines.size(), 4 + 5 + 1);
  EXPECT_TRUE(lines[0].startsWith("Errors OBC;"));
  EXPECT_TRUE(lines[4].startsWith("{\"type\":1,"));
  EXPECT_EQ(lines.back(), "1st: 3  2nd: 2");
}

TEST_F(DecodeApp, JsonLinesHoldEveryRecordTypeOneFirst) {
  const QString json = dir_.filePath("out.jsonl");
  const Result r = Decode({"--json", json, capture_});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QList<QByteArray> lines = ReadAll(json).trimmed().split('\n');
  ASSERT_EQ(lines.size(), 5);
  const struct {
    int type, index;
    const char* stamp;
  } expected[] = {{1, 1, "T1"}, {1, 2, "T1"}, {1, 3, "T2"}, {2, 1, "T1"}, {2, 2, "T2"}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(lines[i], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
    EXPECT_EQ(o["type"].toInt(), expected[i].type);
    EXPECT_EQ(o["index"].toInt(), expected[i].index);
    EXPECT_EQ(o["stamp"].toString(), expected[i].stamp);
    const QJsonArray values = o["values"].toArray();
    ASSERT_EQ(values.size(), 40);
    if (expected[i].type == 1) {
      EXPECT_EQ(values[0].toDouble(), 258);
      EXPECT_EQ(values[1].toDouble(), 0xC0);  // unstuffed
      EXPECT_EQ(values[4].toDouble(), 0xDB);
      EXPECT_EQ(values[35].toDouble(), 0);
      const QString hex = o["hex"].toString();
      EXPECT_TRUE(hex.startsWith("89: 00 01 02 C0 80 51 01 00 02 DB ")) << hex.toStdString();
      EXPECT_EQ(hex.size(), 4 + 70 * 3);
    } else {
      EXPECT_FALSE(o.contains("hex"));
      EXPECT_DOUBLE_EQ(values[35].toDouble(), 21.5);
      EXPECT_EQ(values[0].toDouble(), 0);
    }
  }
}

TEST_F(DecodeApp, ReportShowsTheRecordAsTheWindowWould) {
  const struct {
    const char* record;
    const char* tempAdc;  // channel 13, type-1
    const char* tempPa1;  // channel 35, type-2
  } cases[] = {{"1", "-10.0", "21.5"}, {"3", "12.3", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const QString tlm = dir_.filePath(QString("out-%1.tlm").arg(c.record));
    const Result r = Decode({"--locale", "C", "--record", c.record, "--tlm", tlm, capture_});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray bytes = ReadAll(tlm);
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    const QList<QByteArray> lines = QByteArray(bytes).replace("\r\n", "\n").chopped(1).split('\n');
    ASSERT_EQ(lines.size(), 23);
    EXPECT_TRUE(lines[0].startsWith("Kestrova Telemetry Decoder   "));
    EXPECT_EQ(lines[1], QByteArray(54, '='));
    EXPECT_EQ(lines[2], "");
    for (int i = 3; i < 23; ++i) EXPECT_EQ(lines[i].size(), 106) << i;
    // Channels 12/13 share line 3 + 6, channels 34/35 line 3 + 17.
    EXPECT_EQ(lines[9].mid(56 + 32, 10), QByteArray(c.tempAdc).leftJustified(10, ' '));
    EXPECT_EQ(lines[20].mid(56 + 32, 10), QByteArray(c.tempPa1).leftJustified(10, ' '));
    EXPECT_TRUE(lines[20].startsWith("RTC  ")) << lines[20].toStdString();
  }
  // "-" writes the report to standard output, before the counts.
  const Result r = Decode({"--tlm", "-", capture_});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Lines().size(), 23 + 1);
  EXPECT_TRUE(r.out.startsWith("Kestrova Telemetry Decoder"));
}

TEST_F(DecodeApp, FailuresAreReportedAndTheRestIsStillDone) {
  const QString missing = dir_.filePath("missing.kss");
  const QString json = dir_.filePath("still.jsonl");
  const struct {
    QStringList args;
    QString failingPath;
  } cases[] = {
      {{missing, capture_, "--json", json}, missing},
      {{dir_.path(), capture_, "--json", json}, dir_.path()},  // a folder reads as an error
      {{capture_, "--json", json, "--csv", dir_.filePath("no/such/folder/x.csv")},
       dir_.filePath("no/such/folder/x.csv")},
      {{capture_, "--json", json, "--tlm", capture_ + "/x.tlm"}, capture_ + "/x.tlm"},  // parent is a file
      {{capture_, "--csv", dir_.filePath("x.csv"), "--json", dir_.filePath("nowhere/x.jsonl")},
       dir_.filePath("nowhere/x.jsonl")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QFile::remove(json);
    const Result r = Decode(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(c.failingPath.toUtf8())) << r.err.toStdString();
    EXPECT_GT(r.err.size(), c.failingPath.size() + 20) << "no reason given: " << r.err.toStdString();
    EXPECT_EQ(r.Lines().back(), "1st: 3  2nd: 2");
    if (c.args.contains(json)) {
      EXPECT_TRUE(QFile::exists(json));
    }
  }
}

// kestrova-decode decodes a counts-only run (capture files, no option)
// itself, without loading Qt, and hands every other command line to
// kestrova-decode-full; so does it when the run meets a problem, which the
// full command then names. For the user the two are one command: the same
// output, messages and exit status either way.
TEST_F(DecodeApp, CountsOnlyRunIsTheFullCommandsRun) {
  const QString missing = dir_.filePath("missing.kss");
  const QString big = dir_.filePath("big.kss");
  ASSERT_EQ(Generate({"-q", "--size", "2M", "--seed", "5", "-o", big}).exitCode, 0);
  // SIGTERM while the run waits for more of a FIFO: it stops then, not when
  // more data comes (none does until it has ended; should it hang, it is
  // killed after 20 s).
  const QString stopScript = R"(rm -f "$FIFO"; mkfifo "$FIFO" || exit 9
      "$0" "$@" "$FIFO" & pid=$!
      exec 3>"$FIFO"; head -c 300000 "$BIG" >&3; sleep 0.3; kill -TERM $pid
      (sleep 20; kill -KILL $pid) 2>/dev/null & dog=$!
      wait $pid; status=$?; kill $dog; exec 3>&-; exit $status)";
  const struct {
    const char* name;
    QString script;  // runs the program as "$0" "$@"
    QStringList args;
  } cases[] = {
      {"one file", R"("$0" "$@")", {capture_}},
      {"files accumulate", R"("$0" "$@")", {capture_, big, capture_}},
      {"two cores", R"(KESTROVA_PARALLEL=1 "$0" "$@")", {big}},
      {"missing file last", R"("$0" "$@")", {capture_, missing}},
      {"missing file first", R"("$0" "$@")", {missing, capture_}},
      {"a folder", R"("$0" "$@")", {dir_.path()}},
      {"empty name", R"("$0" "$@")", {""}},
      {"end of options", R"("$0" "$@")", {"--", capture_}},
      {"write error", R"("$0" "$@" >/dev/full)", {capture_}},
      {"SIGTERM", stopScript, {}},
  };
  const QStringList env{"BIG=" + big, "FIFO=" + dir_.filePath("fifo")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result results[2];
    for (int i = 0; i < 2; ++i)
      results[i] = kestrova::testing::RunProgram(
          "bash", QStringList{"-c", c.script, i == 0 ? KESTROVA_DECODE : KESTROVA_DECODE_FULL} + c.args, env);
    const Result &front = results[0], &full = results[1];
    EXPECT_EQ(front.out, full.out);
    EXPECT_EQ(front.err, full.err);
    EXPECT_EQ(front.exitCode, full.exitCode);
    if (std::string_view(c.name) == "SIGTERM") {
      EXPECT_EQ(front.err, "kestrova-decode: stopped, no file written\n");
      EXPECT_EQ(front.exitCode, 1);
    }
  }
  EXPECT_EQ(Decode({capture_}).out, "1st: 3  2nd: 2\n");
}

// A file export streams into a temporary file beside its target during the
// run. A run that fails part of the way (a write error: the file size limit;
// the reader of standard output goes away; SIGTERM while the capture still
// arrives through a FIFO) leaves the previous targets as they were and no
// temporary file behind.
TEST_F(DecodeApp, RunFailingMidwayKeepsThePreviousFiles) {
  QTemporaryDir out;
  const QString big = dir_.filePath("big.kss");
  ASSERT_EQ(Generate({"-q", "--size", "2M", "--seed", "3", "-o", big}).exitCode, 0);
  const QString csv = out.filePath("run.csv"), json = out.filePath("run.jsonl");
  const struct {
    const char* name;
    QString script;  // runs the program as "$0" "$@" and an input
    QString reason;
  } cases[] = {
      {"write error", R"(trap '' XFSZ; ulimit -f 64; exec "$0" "$@" "$BIG")", "File too large"},
      {"reader gone", R"(set -o pipefail; "$0" --frames "$@" "$BIG" | head -c 10 >/dev/null)", "Broken pipe"},
      {"SIGTERM", R"(rm -f "$FIFO"; mkfifo "$FIFO" || exit 9
         "$0" "$@" "$FIFO" & pid=$!
         exec 3>"$FIFO"; head -c 300000 "$BIG" >&3; kill -TERM $pid
         tail -c +300001 "$BIG" >&3 2>/dev/null; exec 3>&-; wait $pid)",
       "stopped"},
  };
  const QStringList env{"BIG=" + big, "FIFO=" + dir_.filePath("fifo")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& path : {csv, json}) WriteAll(path, "previous");
    const Result r = kestrova::testing::RunProgram(
        "bash", {"-c", c.script, KESTROVA_DECODE, "--locale", "C", "--csv", csv, "--json", json}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(c.reason.toUtf8())) << r.err.toStdString();
    EXPECT_EQ(ReadAll(csv), "previous");
    EXPECT_EQ(ReadAll(json), "previous");
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"run.csv", "run.jsonl"}));
  }
  // The same run, undisturbed, replaces both.
  EXPECT_EQ(Decode({"--locale", "C", "--csv", csv, "--json", json, big}).exitCode, 0);
  EXPECT_GT(ReadAll(csv).size(), 1000000);
  EXPECT_GT(ReadAll(json).size(), 1000000);
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"run.csv", "run.jsonl"}));
}

// An export never overwrites an input of the run, whether named as given or
// through a hard or symbolic link; the other outputs are still written.
TEST_F(DecodeApp, OutputThatIsAnInputIsRefused) {
  const QString x = dir_.filePath("x.csv");
  ASSERT_TRUE(QFile::copy(capture_, x));
  const QByteArray capture = ReadAll(x);
  ASSERT_TRUE(QFile::link(x, dir_.filePath("soft.tlm")));
  ASSERT_EQ(::link(QFile::encodeName(x).constData(), QFile::encodeName(dir_.filePath("hard.jsonl")).constData()), 0);
  const struct {
    const char* option;
    QString output;
  } cases[] = {{"--csv", x}, {"--tlm", dir_.filePath("soft.tlm")}, {"--json", dir_.filePath("hard.jsonl")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const QString other = dir_.filePath("other.csv");
    QFile::remove(other);
    const Result r =
        Decode({c.option, c.output, x, capture_, std::string(c.option) == "--csv" ? "--json" : "--csv", other});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "kestrova-decode: " + c.output.toUtf8() + ": is an input of this run, not overwritten\n");
    EXPECT_EQ(r.Lines().back(), "1st: 6  2nd: 4");
    EXPECT_EQ(ReadAll(x), capture);
    EXPECT_TRUE(QFileInfo(dir_.filePath("soft.tlm")).isSymLink());
    EXPECT_TRUE(QFile::exists(other));
  }
  // The path as given, relative here.
  QProcess p;
  p.setWorkingDirectory(dir_.path());
  p.start(KESTROVA_DECODE, {"--csv", "x.csv", "x.csv"});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(p.readAllStandardError(), "kestrova-decode: x.csv: is an input of this run, not overwritten\n");
  EXPECT_EQ(ReadAll(x), capture);
}

// A FIFO (as a device node) given as an output is written, not replaced.
TEST_F(DecodeApp, FifoOutputIsWrittenAndStays) {
  const QString fifo = dir_.filePath("out.fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // The reading end is open before the run (so the run's open does not
  // wait) and holds what was written: the output is small.
  const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const Result r = Decode({"--locale", "C", "--csv", fifo, capture_});
  QByteArray received;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) received.append(buf, n);
  ::close(fd);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(received.startsWith("Errors OBC;")) << received.left(40).toStdString();
  EXPECT_EQ(received.count('\n'), 4);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// /dev/stdout is standard output even when that is a file: the export and
// the counts both land in it, in order; nothing is replaced.
TEST_F(DecodeApp, DevStdoutRedirectedToAFile) {
  const QString out = dir_.filePath("out.txt");
  QProcess p;
  p.setStandardOutputFile(out);
  p.start(KESTROVA_DECODE, {"--locale", "C", "--frames", "--csv", "/dev/stdout", capture_});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QList<QByteArray> lines = ReadAll(out).split('\n');
  ASSERT_EQ(lines.size(), 9 + 4 + 1 + 1);  // frames, CSV, counts, nothing after the last line end
  EXPECT_EQ(lines[0], "10");
  EXPECT_TRUE(lines[9].startsWith("Errors OBC;"));
  EXPECT_EQ(lines[13], "1st: 3  2nd: 2");
}

// Names are bytes: a name that is not UTF-8 is opened, written and shown as
// it is, its stray bytes escaped in messages.
TEST_F(DecodeApp, NamesThatAreNotUtf8) {
  auto shell = [&](const QString& script) {
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("DECODE", KESTROVA_DECODE);
    p.setProcessEnvironment(env);
    p.start("/bin/sh", {"-c", script});
    EXPECT_TRUE(p.waitForFinished(60000));
    return Result{p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
  };
  Result r = shell(R"sh(cp pass1.kss "$(printf 'caf\351.kss')" &&
                      "$DECODE" --csv "$(printf 'caf\351.csv')" "$(printf 'caf\351.kss')")sh");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "1st: 3  2nd: 2\n");
  EXPECT_TRUE(ExistsAsBytes(dir_.path(), "caf\xE9.csv"));
  // Nothing under another name (Qt's own listing cannot name these files).
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(QFile::encodeName(dir_.path()).toStdString()))
    names.push_back(entry.path().filename().native());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xE9.csv", "caf\xE9.kss", "pass1.kss"}));

  r = shell(R"sh("$DECODE" "$(printf 'gone\351\033[2J.kss')")sh");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.startsWith("kestrova-decode: gone\\xE9\\x1B[2J.kss: ")) << r.err.toStdString();
  for (const std::string& name : names)
    std::filesystem::remove(QFile::encodeName(dir_.path()).toStdString() + '/' + name);
}

// Radio data never reaches the terminal raw: a beacon's control characters
// are escaped, so it cannot fake a counts line or send terminal commands.
TEST(DecodeBeacon, ControlCharactersAreEscaped) {
  QTemporaryDir dir;
  std::string c;
  const std::string beacon = "\r1st: 9  2nd: 9\n\x1B]0;x\x07\x9D\x80";  // a beacon holds 32 bytes at most
  AppendKiss(c, DataFrame("QX7ZRV", 0, reinterpret_cast<const std::uint8_t*>(beacon.data()), beacon.size(), 0x63));
  WriteAll(dir.filePath("b.kss"), c);
  const Result r = Decode({"--beacon", dir.filePath("b.kss")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.toStdString(), "beacon: \\x0D1st: 9  2nd: 9\\x0A\\x1B]0;x\\x07\\x9D\xE2\x82\xAC\n1st: 0  2nd: 0\n");
}

TEST(DecodeUsage, UsageErrorsExitWith2) {
  const QStringList cases[] = {{},
                               {"--frames"},
                               {"--bogus", "x.kss"},
                               {"--record", "0", "x.kss"},
                               {"--record", "two", "x.kss"},
                               {"--csv"},
                               {"--locale", "xx_NOWHERE", "x.kss"}};
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const Result r = Decode(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(r.err.isEmpty());
  }
  const Result help = Decode({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--csv", "--tlm", "--record", "--json", "--frames", "--beacon", "--locale", "FILE"})
    EXPECT_TRUE(help.out.contains(option)) << option;
}

// The window's command line is answered without a display (over ssh, in
// scripts), and a missing display is said in a sentence, not by an abort.
TEST(WindowCommandLine, AnsweredWithoutADisplay) {
  struct Case {
    QStringList args;
    int exitCode;
    const char* inOut;
    const char* inErr;
  };
  const Case cases[] = {{{"--help"}, 0, "--listen", ""},
                        {{"--version"}, 0, "kestrova 1.", ""},
                        {{"--bogus"}, 2, "", "Unknown option 'bogus'"},
                        {{"--grab-after", "soon", "x.kss"}, 2, "", "--grab-after"},
                        {{KESTROVA_SAMPLE}, 1, "", "no display"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    p.setProcessEnvironment(env);
    p.start(KESTROVA_WINDOW, c.args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode);
    EXPECT_TRUE(p.readAllStandardOutput().contains(c.inOut));
    EXPECT_TRUE(p.readAllStandardError().contains(c.inErr));
  }
}

TEST(DecodeRun, FilesOfOneRunAccumulateAndTheStampCarriesOver) {
  QTemporaryDir dir;
  std::string a, b;
  const auto body = EncodeType1(Type1Raw{});
  const Bytes t1 = DataFrame("QX7ZRV", 1, body.data(), body.size());
  AppendKiss(a, MetadataFrame("first"));
  AppendKiss(a, t1);
  AppendKiss(a, MetadataFrame("last of a;x"));
  AppendKiss(a, t1);
  AppendKiss(b, t1);  // before any metadata record of its file
  AppendKiss(b, MetadataFrame("b"));
  AppendKiss(b, t1);
  WriteAll(dir.filePath("a.kss"), a);
  WriteAll(dir.filePath("b.kss"), b);
  const Result r = Decode({"--frames", "--json", "-", dir.filePath("a.kss"), dir.filePath("b.kss")});
  EXPECT_EQ(r.exitCode, 0);
  const QList<QByteArray> lines = r.Lines();
  ASSERT_EQ(lines.size(), 7 + 4 + 1);
  EXPECT_EQ(lines.back(), "1st: 4  2nd: 0");
  const char* stamps[] = {"first", "last of a", "last of a", "b"};
  for (int i = 0; i < 4; ++i) {
    const QJsonObject o = QJsonDocument::fromJson(lines[7 + i]).object();
    EXPECT_EQ(o["index"].toInt(), i + 1);
    EXPECT_EQ(o["stamp"].toString(), stamps[i]);
  }
}

// --table over files given out of time order: --since and --until pick the
// records by their own stamps; usage mistakes exit with 2.
TEST(DecodeRun, TableOverFilesOutOfOrder) {
  QTemporaryDir dir;
  std::string late, early;
  const auto body = EncodeType1(Type1Raw{});
  const Bytes t1 = DataFrame("QX7ZRV", 1, body.data(), body.size());
  for (const char* stamp : {"2026-12-13 12:00 UTC", "2026-12-13 12:10 UTC"}) {
    AppendKiss(late, MetadataFrame(stamp));
    AppendKiss(late, t1);
  }
  for (const char* stamp : {"2026-12-13 08:00 UTC", "2026-12-13 08:10 UTC"}) {
    AppendKiss(early, MetadataFrame(stamp));
    AppendKiss(early, t1);
  }
  WriteAll(dir.filePath("late.kss"), late);
  WriteAll(dir.filePath("early.kss"), early);
  const Result r = Decode({"--table", dir.path(), "--since", "2026-12-13 08:05", "--until", "2026-12-13T12:05Z",
                           dir.filePath("late.kss"), dir.filePath("early.kss")});
  EXPECT_EQ(r.exitCode, 0) << r.err.data();
  QFile f(dir.filePath("early-type1.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_EQ(lines.size(), 4);  // header, two rows, the empty end
  EXPECT_TRUE(lines[1].startsWith("2026-12-13 12:00:00.000,1,"));
  EXPECT_TRUE(lines[2].startsWith("2026-12-13 08:10:00.000,4,"));
  EXPECT_TRUE(QFile::exists(dir.filePath("early-type2.csv")));

  for (const QStringList& args : {QStringList{"--since", "2026-12-13", dir.filePath("late.kss")},
                                  QStringList{"--table", dir.path(), "--until", "noon", dir.filePath("late.kss")}}) {
    const Result bad = Decode(args);
    EXPECT_EQ(bad.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(bad.err.contains("--")) << bad.err.data();
  }
}

// KESTROVA_SERIAL and KESTROVA_PARALLEL choose whether a large file is
// decoded in one piece or as two halves on two cores (joined as
// tests/core/decode_test.cpp checks for the sinks); they must change none of
// the outputs. The captures hold damage and shared delimiters, records before
// a later metadata record, and runs of several files; leading bytes move the
// split point; the report's record lies in either half.
TEST(DecodeRun, TwoCoresGiveTheSameOutputsAsOnePiece) {
  QTemporaryDir dir;
  const QStringList captures[] = {{"--mix", "noisy", "--seed", "11"},
                                  {"--mix", "noisy", "--shared-fend", "--seed", "12"},
                                  {"--mix", "realistic", "--seed", "13"},
                                  {"--mix", "type2", "--no-metadata", "--seed", "14"}};
  QStringList files;
  for (const QStringList& args : captures) {
    files << dir.filePath(QStringLiteral("c%1.kss").arg(files.size()));
    ASSERT_EQ(Generate(QStringList{"-q", "--size", "3M", "-o", files.back()} + args).exitCode, 0);
  }
  const QStringList outputs[] = {{},
                                 {"--frames", "--beacon"},
                                 {"--locale", "C", "--csv", "-", "--beacon"},
                                 {"--json", "-"},
                                 {"--locale", "C", "--tlm", "-", "--record", "5000"},
                                 {"--locale", "C", "--csv", "-", "--tlm", "-", "--record", "9000"},
                                 {"--locale", "C", "--tlm", "-", "--record", "60000", "--beacon"}};
  QList<QStringList> inputs;
  for (const QString& f : files) inputs << QStringList{f};
  inputs << files;
  for (const int lead : {37, 301}) {
    const QByteArray bytes = QByteArray(lead, 'U') + ReadAll(files[0]);
    inputs << QStringList{dir.filePath(QStringLiteral("lead%1.kss").arg(lead))};
    WriteAll(inputs.back()[0], bytes.toStdString());
  }
  for (const QStringList& in : inputs)
    for (const QStringList& out : outputs) {
      SCOPED_TRACE((out + in).join(' ').toStdString());
      const Result serial = Decode(out + in, {"KESTROVA_SERIAL=1"});
      const Result parallel = Decode(out + in, {"KESTROVA_PARALLEL=1"});
      ASSERT_GE(serial.exitCode, 0);  // 1 where the run lacks the report's record
      EXPECT_EQ(parallel.exitCode, serial.exitCode);
      EXPECT_TRUE(parallel.out == serial.out);  // not printed: megabytes
      EXPECT_EQ(parallel.err, serial.err);
    }
}

// The generator's own account of what it wrote against what the decoder
// reads, over every mix: the counts, and every channel value of every record
// (the noisy mix carries damage that must cost no record and no value).
TEST(Generator, DecoderReadsWhatTheGeneratorWrote) {
  QTemporaryDir dir;
  const QStringList cases[] = {{"--records", "400"},
                               {"--records", "400", "--seed", "7", "--shared-fend"},
                               {"--size", "64K", "--mix", "noisy", "--seed", "3"},
                               {"--size", "64K", "--mix", "noisy", "--shared-fend"},
                               {"--records", "50", "--mix", "type2", "--no-metadata"},
                               {"--records", "50", "--mix", "type1", "--start", "2040-01-01 00:00:00"}};
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const QString path = dir.filePath("g.kss"), values = dir.filePath("g.values");
    const Result g = Generate(QStringList{"-o", path, "--values", values} + args);
    ASSERT_EQ(g.exitCode, 0) << g.err.toStdString();
    const QByteArray expected = g.err.trimmed().split('\n').back();
    ASSERT_TRUE(expected.startsWith("1st: ")) << g.err.toStdString();
    const Result d = Decode({path, "--json", "-"});
    EXPECT_EQ(d.exitCode, 0);
    EXPECT_EQ(d.Lines().back(), expected);

    // The generator lists records in file order; the decoder gives type 1 first.
    QList<QList<QByteArray>> written[2];
    for (const QByteArray& line : ReadAll(values).split('\n'))
      if (!line.isEmpty()) {
        const QList<QByteArray> fields = line.split(' ');
        written[fields[0] == "1" ? 0 : 1].append(fields.mid(1));
      }
    const QList<QByteArray> lines = d.Lines();
    ASSERT_EQ(lines.size(), written[0].size() + written[1].size() + 1);
    qsizetype next[2] = {0, 0};
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
      const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
      const int t = o["type"].toInt() - 1;
      const QJsonArray decoded = o["values"].toArray();
      const QList<QByteArray>& want = written[t][next[t]++];
      const int first = t == 0 ? 0 : 33;
      // JSON gives the digits the channel's scale gives (52.8 for 528 tenths,
      // which the generator computes as 52.800000000000004): the same value,
      // not always the same double.
      for (qsizetype k = 0; k < want.size(); ++k) {
        const double w = want[k].toDouble();
        ASSERT_NEAR(decoded[first + k].toDouble(), w, 1e-9 * std::max(1.0, std::abs(w)))
            << "type " << t + 1 << " record " << next[t] << " channel " << first + k;
      }
    }
    if (args.contains("--size")) {
      EXPECT_LE(QFile(path).size(), 64 * 1024);
    }
  }
}

TEST(Generator, SameSeedSameBytes) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.kss"), b = dir.filePath("b.kss"), c = dir.filePath("c.kss");
  ASSERT_EQ(Generate({"-q", "--size", "32K", "--mix", "noisy", "-o", a}).exitCode, 0);
  ASSERT_EQ(Generate({"-q", "--size", "32K", "--mix", "noisy", "-o", b}).exitCode, 0);
  ASSERT_EQ(Generate({"-q", "--size", "32K", "--mix", "noisy", "--seed", "2", "-o", c}).exitCode, 0);
  EXPECT_EQ(ReadAll(a), ReadAll(b));
  EXPECT_NE(ReadAll(a), ReadAll(c));
  EXPECT_EQ(Generate({"--bogus", "-o", a}).exitCode, 2);
  EXPECT_EQ(Generate({"-o", dir.filePath("no/such/dir.kss")}).exitCode, 1);
}

// The bundled sample is what the command in tools/README.md makes, and it
// decodes to the counts given there.
TEST(Generator, BundledSampleIsReproducible) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sample.kss");
  ASSERT_EQ(Generate({"--records", "300", "--seed", "1", "-o", path}).exitCode, 0);
  EXPECT_EQ(ReadAll(path), ReadAll(KESTROVA_SAMPLE));
  EXPECT_EQ(Decode({KESTROVA_SAMPLE}).out, "1st: 212  2nd: 88\n");
}

// Limits, alarms and passes on a generated capture with known excursions:
// Battery Voltage (type-1) at 7000 mV in records 50 to 54 and in 100 to 101
// (too short for persistence 3), Temp PA2 (type-2) at 90 C in record 7. The
// generator's own values never reach these limits.
class LimitsApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    capture_ = dir_.filePath("pass.kss");
    ASSERT_EQ(Generate({"-q", "--records", "300", "--seed", "5", "--excursion", "21:50:7000:5", "--excursion",
                        "21:100:7000:2", "--excursion", "36:7:90", "-o", capture_})
                  .exitCode,
              0);
    limits_ = dir_.filePath("limits.ini");
    WriteAll(limits_,
             "# test limits\n[Battery Voltage]\nred low = 7700\nyellow low = 7800\npersistence = 3\n\n"
             "[36]\nred high = 80\n");
  }
  QTemporaryDir dir_;
  QString capture_, limits_;
};

TEST_F(LimitsApp, AlarmsAndPassesAsCsvAndJson) {
  const QString alarms = dir_.filePath("alarms.csv"), passes = dir_.filePath("passes.csv");
  const Result r = Decode({"--limits", limits_, "--alarms", alarms, "--passes", passes, capture_});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QList<QByteArray> rows = ReadAll(alarms).split('\n');
  ASSERT_EQ(rows.size(), 4) << ReadAll(alarms).toStdString();  // header, two episodes, final newline
  EXPECT_TRUE(rows[0].startsWith("channel;caption;severity;side;first record;first stamp;last record;"));
  const QRegularExpression voltage(
      R"(^21;Battery Voltage;critical;low;50;"2026-12-13 [0-9:.]+ UTC";54;"[^"]+";5;7000;mV;back in limits;;$)");
  const QRegularExpression paTemp(R"(^36;Temp PA2;critical;high;7;"[^"]+";7;"[^"]+";1;90;C;back in limits;;$)");
  // Episodes in the order they opened in the capture.
  const bool voltageFirst = rows[1].startsWith("21;");
  EXPECT_TRUE(voltage.match(QString::fromUtf8(rows[voltageFirst ? 1 : 2])).hasMatch()) << rows[1].toStdString();
  EXPECT_TRUE(paTemp.match(QString::fromUtf8(rows[voltageFirst ? 2 : 1])).hasMatch()) << rows[2].toStdString();

  // Passes: every record in exactly one pass, both alarms counted.
  rows = ReadAll(passes).split('\n');
  rows.removeLast();
  ASSERT_GE(rows.size(), 3);
  EXPECT_EQ(rows[0].split(';').size(), 7 + 4 * 40);
  EXPECT_TRUE(
      rows[0].contains(";21 Battery Voltage min;21 Battery Voltage mean;21 Battery Voltage max;"
                       "21 Battery Voltage violations;"));
  int type1 = 0, type2 = 0, alarmCount = 0, voltageViolations = 0;
  for (qsizetype i = 1; i < rows.size(); ++i) {
    const QList<QByteArray> f = rows[i].split(';');
    EXPECT_EQ(f[0].toInt(), i);
    EXPECT_TRUE(QByteArray(f[1]).startsWith("2026-12-1")) << rows[i].toStdString();
    type1 += f[4].toInt();
    type2 += f[5].toInt();
    alarmCount += f[6].toInt();
    voltageViolations += f[7 + 4 * 21 + 3].toInt();
  }
  EXPECT_EQ(QString("1st: %1  2nd: %2").arg(type1).arg(type2).toUtf8() + '\n', Decode({capture_}).out);
  EXPECT_EQ(alarmCount, 2);
  EXPECT_EQ(voltageViolations, 7);  // 5 + 2, persistence plays no part here

  // --json: alarms as JSON Lines and a severity per channel in the records.
  const Result j = Decode({"--limits", limits_, "--alarms", "-", "--json", dir_.filePath("records.jsonl"), capture_});
  ASSERT_EQ(j.exitCode, 0) << j.err.toStdString();
  const QList<QByteArray> lines = j.Lines();
  ASSERT_EQ(lines.size(), 3);
  bool sawVoltage = false;
  for (int i = 0; i < 2; ++i) {
    const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
    if (o["channel"].toInt() != 21) continue;
    sawVoltage = true;
    EXPECT_EQ(o["firstRecord"].toInt(), 50);
    EXPECT_EQ(o["lastRecord"].toInt(), 54);
    EXPECT_EQ(o["records"].toInt(), 5);
    EXPECT_EQ(o["worstValue"].toDouble(), 7000);
    EXPECT_EQ(o["severity"].toString(), "critical");
    EXPECT_EQ(o["state"].toString(), "back in limits");
  }
  EXPECT_TRUE(sawVoltage);
  const QList<QByteArray> records = ReadAll(dir_.filePath("records.jsonl")).split('\n');
  auto severity = [&](int line, int ch) -> QJsonValue {
    const QJsonObject o = QJsonDocument::fromJson(records[line]).object();
    return o.value("severity").toArray().at(ch);
  };
  EXPECT_EQ(severity(48, 21).toString(), "ok");  // type-1 record 49
  EXPECT_EQ(severity(49, 21).toString(), "critical");
  EXPECT_TRUE(severity(49, 22).isNull());  // no limits
  EXPECT_TRUE(severity(49, 36).isNull());  // the other frame type
}

TEST_F(LimitsApp, ABadLimitsFileIsRefusedWithLineAndReasonAndNothingIsWritten) {
  WriteAll(limits_, "[Battery Voltage]\nred low = 7700\n[Battery Voltag]\nred low = 1\n");
  const QString alarms = dir_.filePath("alarms.csv");
  const Result r = Decode({"--limits", limits_, "--alarms", alarms, capture_});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains("limits.ini:3: no channel is called 'Battery Voltag'")) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(alarms));
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_EQ(Decode({"--alarms", alarms, capture_}).exitCode, 2);  // no limits file anywhere
}

// A limits file with CR-only line ends is read as one with LF; one without
// any limit, or a device that never ends, is refused with a reason.
TEST_F(LimitsApp, LimitsFilesOfAnyLineEndAndNoneWithoutLimits) {
  QByteArray text = ReadAll(limits_);
  text.replace('\n', '\r');
  WriteAll(limits_, text.toStdString());
  const Result cr = Decode({"--limits", limits_, "--alarms", "-", capture_});
  ASSERT_EQ(cr.exitCode, 0) << cr.err.toStdString();
  EXPECT_EQ(cr.Lines().size(), 4);  // header, two episodes, counts

  const struct {
    QString path;
    const char* reason;
  } refused[] = {{dir_.filePath("empty.ini"), "empty.ini: holds no limits"},
                 {dir_.filePath("comments.ini"), "comments.ini: holds no limits"},
                 {"/dev/zero", "/dev/zero: is larger than 1024 KiB"}};
  WriteAll(refused[0].path, "");
  WriteAll(refused[1].path, "# to do\r; later\r\n");
  for (const auto& c : refused) {
    const Result r = Decode({"--limits", c.path, "--alarms", "-", capture_});
    EXPECT_EQ(r.exitCode, 2) << c.reason;
    EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
  }
}

// Standard output that is an input (`>> FILE`) is refused before anything
// is written, by the counts-only front and the full command alike; a write
// error of the front is said as the full command says it.
TEST(DecodeStdout, NeverAppendsIntoAnInputAndSaysWriteErrors) {
  QTemporaryDir dir;
  const QString capture = dir.filePath("c.kss");
  ASSERT_TRUE(QFile::copy(KESTROVA_SAMPLE, capture));
  const QByteArray before = ReadAll(capture);
  for (const char* options : {"", "--json - ", "--csv - --beacon "}) {
    const Result r = ::Run("/bin/sh", {"-c", QStringLiteral("\"$DECODE\" %1\"$C\" >> \"$C\"").arg(options)},
                           {"DECODE=" KESTROVA_DECODE, "C=" + capture});
    SCOPED_TRACE(options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(": standard output: is an input of this run, not written")) << r.err.toStdString();
    EXPECT_EQ(ReadAll(capture), before);
  }
  const Result full =
      ::Run("/bin/sh", {"-c", "\"$DECODE\" " KESTROVA_SAMPLE " > /dev/full"}, {"DECODE=" KESTROVA_DECODE});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "kestrova-decode: standard output: write error\n");
}

// A file name's bidi overrides and other invisible characters reach the
// terminal shown, not acting (a name that reads "pass.kss" backwards).
TEST(DecodeErrors, InvisibleCharactersOfAFileNameAreShown) {
  for (const QStringList& args : {QStringList{"missing\u202Esk.kss"}, QStringList{"--beacon", "missing\u2067x.kss"}}) {
    const Result r = Decode(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("missing\\u202Esk.kss: ") || r.err.contains("missing\\u2067x.kss: "))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("\u202E") || r.err.contains("\u2067")) << r.err.toStdString();
  }
}

// The counts-only front never reads an input it cannot read again: a pipe
// goes to the full command unread, which decodes it and names the file that
// is missing.
TEST(DecodeFront, APipeIsDecodedOnce) {
  const Result r = ::Run("/bin/sh", {"-c", "cat " KESTROVA_SAMPLE " | \"$DECODE\" /dev/stdin missing.kss"},
                         {"DECODE=" KESTROVA_DECODE});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "1st: 212  2nd: 88\n");
  EXPECT_TRUE(r.err.contains("missing.kss: No such file or directory")) << r.err.toStdString();
}

// The example limits file raises alarms on the bundled sample.
TEST(LimitsExample, RaisesAlarmsOnTheSample) {
  const Result r = Decode({"--limits", KESTROVA_EXAMPLE_LIMITS, "--alarms", "-", KESTROVA_SAMPLE});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_GE(r.Lines().size(), 3);  // header, at least one alarm, counts
}

// Installed, kestrova-decode lives in bin/ and its full command in
// libexec/kestrova/. Copied elsewhere that way, it finds its full command,
// which looks for limits.ini beside kestrova-decode, not beside itself.
// Without the full command a counts-only run still works, and anything else
// says what is missing.
TEST(DecodeInstall, FindsItsFullCommandAndLooksBesideItself) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString front = root.filePath("bin/kestrova-decode");
  const QString full = root.filePath("libexec/kestrova/kestrova-decode-full");
  ASSERT_TRUE(QDir().mkpath(root.filePath("bin")) && QDir().mkpath(root.filePath("libexec/kestrova")));
  ASSERT_TRUE(QFile::copy(KESTROVA_DECODE, front) && QFile::copy(KESTROVA_DECODE_FULL, full));
  ASSERT_TRUE(QFile::copy(KESTROVA_EXAMPLE_LIMITS, root.filePath("bin/limits.ini")));

  const Result r = kestrova::testing::RunProgram(front, {"--alarms", "-", KESTROVA_SAMPLE});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_GE(r.Lines().size(), 3);  // header, at least one alarm, counts
  EXPECT_EQ(r.Lines().back(), "1st: 212  2nd: 88");

  ASSERT_TRUE(QFile::remove(full));
  EXPECT_EQ(kestrova::testing::RunProgram(front, {KESTROVA_SAMPLE}).out, "1st: 212  2nd: 88\n");
  const Result missing = kestrova::testing::RunProgram(front, {"--version"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.startsWith("kestrova-decode: cannot run ")) << missing.err.toStdString();
  EXPECT_TRUE(missing.err.contains("No such file or directory")) << missing.err.toStdString();
}

}  // namespace
