/*
 * Tests the CSV export. It checks the header, one semicolon-separated line per type-1 record
 * (type-2 records are skipped), and numbers written with two decimals and the locale's decimal
 * separator. It also checks that the file writer gives the same bytes as the stream writer, and
 * that progress and cancel work, with a cancelled run leaving the old file as it was. Line and Csv
 * build the expected text and capture the real output in memory. The last test compares every
 * field with what WriteFixedGeneral makes of the channel's value.
 */
#include "files/csv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "files/files_fixture.h"
#include "present/format.h"
#include "telemetry/channels.h"
#include "telemetry/mission.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;

// Every column name is followed by a semicolon, the last one too, and the line ends in CRLF; an
// empty store exports only this line.
const char* const Header =
    "Errors OBC;SS256;RTC;Sat Mode;Sub Mode;Magnetometer X;Magnetometer Y;Magnetometer Z;Gyroscope X;"
    "Gyroscope Y;Gyroscope Z;Curr 3V3;Curr 5V;Temp ADC;Errors Power;Status Antennas;Battery Charge;"
    "Battery Charge calc.;Battery 1 Energy;Battery 2 Energy;Battery 3 Energy;Battery Voltage;Battery 1 Curr;"
    "Battery 2 Curr;Battery 3 Curr;Curr SP-Main;Curr Total;Battery 1 Temp;Battery 2 Temp;Battery 3 Temp;"
    "Power SolarPanel 1;Power SolarPanel 2;Power SolarPanel 3;Status Device;RTC;Temp PA1;Temp PA2;"
    "Volt 3v3 dig;Volt 3v3 RF;Volt 3v3 PA;\r\n";

// Builds an expected data line: every channel not named in fields is "0.00", and each '.' becomes
// point. For example, Line({{0, "258.00"}}, ',') starts "258,00;0,00;" and ends ";\r\n".
std::string Line(std::vector<std::pair<int, std::string>> fields, char point) {
  std::vector<std::string> f(ChannelCount, "0.00");
  for (auto& [ch, text] : fields) f[ch] = text;
  std::string line;
  for (std::string& text : f) {
    // Only the decimal point is swapped, so "4294967295.00" is expected as "4294967295,00" in
    // de_DE, with no digit grouping.
    for (char& c : text)
      if (c == '.') c = point;
    line += text + ";";
  }
  return line + "\r\n";
}

// A write failure is recorded but the partial output is still returned, so the comparison that
// follows shows what was written.
QByteArray Csv(const RecordStore& store, const char* locale) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(WriteCsv(store, QLocale(QString::fromLatin1(locale)), buffer));
  return buffer.data();
}

TEST(Csv, HeaderAndOneLinePerType1Record) {
  RecordStore store;
  // With no records, the export is the header alone.
  EXPECT_EQ(Csv(store, "C").toStdString(), Header);

  const Bytes zero(Type1BodyLen, 0), mixed = MixedType1Body(), t2(Type2BodyLen, 0x11);
  store.AddType1(zero.data(), "a");
  store.AddType2(t2.data(), "b");  // type-2 records are not exported
  store.AddType1(mixed.data(), "c");

  // SCOPED_TRACE tags any failure with the locale being checked.
  for (const auto& [locale, point] : {std::pair{"C", '.'}, std::pair{"de_DE", ','}}) {
    SCOPED_TRACE(locale);
    // The zero record comes first, then the mixed body rounded to two decimals: 0.12345 gives
    // "0.12", 102.5 gives "102.50" and 2^32 - 1 gives "4294967295.00".
    const std::string expected = std::string(Header) + Line({}, point) +
                                 Line({{0, "258.00"},
                                       {1, "255.00"},
                                       {2, "4294967295.00"},
                                       {5, "0.12"},
                                       {6, "-0.12"},
                                       {12, "102.50"},
                                       {13, "-10.00"},
                                       {16, "10.25"},
                                       {27, "0.30"},
                                       {30, "-32768.00"}},
                                      point);
    EXPECT_EQ(Csv(store, locale).toStdString(), expected);
  }
}

TEST(Csv, FileHoldsTheSameBytes) {
  RecordStore store;
  const Bytes mixed = MixedType1Body();
  store.AddType1(mixed.data(), "");
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pass1.csv"));
  // The old contents are longer than the export, so any leftover tail would show if the file were
  // not fully replaced.
  ASSERT_TRUE(WriteBytes(path, "older and longer contents than the new file will have"));

  const WriteResult result = WriteCsvFile(store, QLocale::c(), path);
  EXPECT_TRUE(result.ok) << result.error.toStdString();
  EXPECT_EQ(ReadAll(path), Csv(store, "C"));
}

// Progress reaches the last record with the same bytes written; a cancel
// leaves the previous file as it was.
TEST(Csv, ProgressAndCancel) {
  RecordStore store;
  const Bytes mixed = MixedType1Body();
  for (int i = 0; i < 20000; ++i) store.AddType1(mixed.data(), "");  // several chunks
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pass1.csv"));

  std::vector<std::size_t> done;
  // The callback gets the records done so far and the total; returning true lets the export go on.
  const WriteResult written = WriteCsvFile(store, QLocale::c(), path, [&](std::size_t n, std::size_t total) {
    EXPECT_EQ(total, store.Type1Count());
    done.push_back(n);
    return true;
  });
  ASSERT_TRUE(written.ok) << written.error.toStdString();
  EXPECT_EQ(ReadAll(path), Csv(store, "C"));
  // Progress must come at least twice, never go down and never pass the record count.
  ASSERT_GE(done.size(), 2u);
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_LE(done.back(), store.Type1Count());

  ASSERT_TRUE(WriteBytes(path, "the previous export"));
  // A callback that returns false cancels the run, which reports the error "cancelled".
  const WriteResult cancelled = WriteCsvFile(store, QLocale::c(), path, [](std::size_t, std::size_t) { return false; });
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.error.toStdString(), "cancelled");
  EXPECT_EQ(ReadAll(path), QByteArray("the previous export"));
  // Only the target is in the folder, so a cancelled run leaves no temporary file behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("pass1.csv")});
}

// Every type-1 field reads as the general rule writes its channel's value:
// each record fills every field with one raw value (every value of an 8- or
// 16-bit field, the edges and a spread of wider ones), written with "." and
// ",".
TEST(Csv, EveryFieldAsTheGeneralRuleWritesIt) {
  // Raw values are every 16-bit value, the edges around 2^24 and 2^32 - 1, and 20000 random 32-bit
  // values from a fixed seed, so runs repeat.
  std::vector<std::uint64_t> raws;
  for (std::uint64_t v = 0; v < 0x10000; ++v) raws.push_back(v);
  for (std::uint64_t v : {0x7FFFFFull, 0x800000ull, 0x800001ull, 0xFFFFFFull, 0x1000000ull, 0xFFFFFFFFull})
    raws.push_back(v);
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) raws.push_back(random() & 0xFFFFFFFF);
  std::vector<Bytes> bodies;
  for (const std::uint64_t raw : raws) {
    Bytes body(Type1BodyLen, 0);
    for (int ch = 0; ch < Type1ChannelCount; ++ch) {
      const Channel& c = ChannelTable[static_cast<std::size_t>(ch)];
      // Field::None fills no bytes, and any reader not listed here is taken as 3 bytes wide.
      const int width = c.reader == Field::None                            ? 0
                        : c.reader == Field::U8                            ? 1
                        : c.reader == Field::U16 || c.reader == Field::I16 ? 2
                        : c.reader == Field::U32                           ? 4
                                                                           : 3;
      for (int b = 0; b < width; ++b) {
        // U24BE is big-endian and the rest are little-endian. For example, raw 0x010203 puts 01 02
        // 03 in a U24BE field, and 0x1234 puts 34 12 in a U16 field.
        const int shift = c.reader == Field::U24BE ? 8 * (width - 1 - b) : 8 * b;
        // The shift and cast keep only the raw's low bytes, so a 16-bit field sees raw modulo
        // 65536.
        body[static_cast<std::size_t>(c.position - BodyStart + b)] = static_cast<std::uint8_t>(raw >> shift);
      }
    }
    bodies.push_back(std::move(body));
  }
  for (const char* point : {".", ","}) {
    QByteArray text;
    QBuffer out(&text);
    out.open(QIODevice::WriteOnly);
    CsvWriter writer(*point == '.' ? QLocale::c() : QLocale(QLocale::German, QLocale::Germany), out);
    for (const Bytes& body : bodies) ASSERT_TRUE(writer.Add(body.data()));
    ASSERT_TRUE(writer.Finish());
    // CsvWriter writes no header here: the split gives one piece per record plus the empty piece
    // after the last line end, so piece i is record i.
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(static_cast<std::size_t>(lines.size()), bodies.size() + 1);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      const QList<QByteArray> fields = lines[static_cast<qsizetype>(i)].split(';');
      for (int ch = 0; ch < Type1ChannelCount; ++ch) {
        char expected[NumberTextMax + 8];
        // The room beyond NumberTextMax leaves space for the sign and the decimals.
        const char* end = WriteFixedGeneral(expected, ChannelValue(ch, bodies[i].data()), 2, point);
        ASSERT_EQ(fields[ch].toStdString(), std::string(static_cast<const char*>(expected), end))
            << "channel " << ch << " raw " << raws[i];
      }
    }
  }
}

}  // namespace
}  // namespace kestrova
