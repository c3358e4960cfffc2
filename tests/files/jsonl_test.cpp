#include "files/jsonl.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/files_fixture.h"
#include "limits/limitsfile.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;

TEST(JsonLines, OneObjectPerRecordType1First) {
  RecordStore store;
  const Bytes mixed = MixedType1Body();
  const Bytes t2 = Body(Type2BodyLen, {{19, {0x05, 0x00}}, {25, {0xE6, 0x00}}, {29, {0xFF, 0xFF}}});
  store.AddType2(t2.data(), "");
  store.AddType1(mixed.data(), "2024-05-01 \"12:00\" \xB0\\\t");

  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(WriteJsonLines(store, buffer));

  std::string hex = "89: ";
  for (std::uint8_t b : mixed) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", b);
    hex += two;
  }
  const std::string expected =
      "{\"type\":1,\"index\":1,\"stamp\":\"2024-05-01 \\\"12:00\\\" \xC2\xB0\\\\\\t\",\"values\":["
      "258,255,4294967295,0,0,0.12345,-0.12345,0,0,0,0,0,102.5,-10,0,0,10.25,0,0,0,"
      "0,0,0,0,0,0,0,0.3,0,0,-32768,0,0,0,0,0,0,0,0,0],\"hex\":\"" +
      hex +
      "\"}\n"
      "{\"type\":2,\"index\":1,\"stamp\":\"\",\"values\":["
      "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
      "0,0,0,0,0,0,0,0,0,0,0,0,0,5,0,23,0,-1,0,0]}\n";
  EXPECT_EQ(buffer.data().toStdString(), expected);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("run.jsonl"));
  const WriteResult result = WriteJsonLinesFile(store, path);
  EXPECT_TRUE(result.ok) << result.error.toStdString();
  EXPECT_EQ(ReadAll(path).toStdString(), expected);
}

// Numbers are the value rounded to the channel's decimals with trailing
// zeros left out, exactly as a correctly rounded fixed conversion gives
// them, whatever shortcut the writer takes: checked over the channels'
// readings, values a hair either side of every half and random doubles.
TEST(JsonLines, NumbersMatchCorrectlyRoundedFixedForm) {
  auto reference = [](double v, int decimals) {
    char buf[400];
    char* end = decimals == 0 ? std::to_chars(buf, buf + sizeof buf, v).ptr
                              : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr;
    if (decimals > 0) {
      while (end[-1] == '0') --end;
      if (end[-1] == '.') --end;
    }
    std::string text(buf, end);
    return decimals > 0 && text == "-0" ? std::string("0") : text;
  };
  std::vector<double> values = {0.0, -0.0, 1e5, 99999, -99999, 100000, 1e21, 5e-324, 1.7976931348623157e308};
  for (std::int64_t raw = -300000; raw <= 300000; raw += 7)
    for (const double scale : {1.0, 0.1, 0.01, 1e-5, 1.0 / 3}) values.push_back(static_cast<double>(raw) * scale);
  for (int d = 0; d <= 6; ++d)
    for (std::int64_t k = -2000; k <= 2000; ++k) {
      const double half = (static_cast<double>(k) + 0.5) / std::pow(10.0, d);
      values.insert(values.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300), half * 1e12});
    }
  std::mt19937_64 random(2026);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 80) - 60));
  }
  for (const double v : values)
    for (const int d : {0, 1, 2, 5}) {
      std::string text;
      AppendJsonNumber(text, v, d);
      ASSERT_EQ(text, reference(v, d)) << "value " << std::hexfloat << v << " decimals " << d;
    }
}

// On two threads the lines come out as on one: batches in order, each
// record with its own stamp, with and without limits; stamps change inside
// and across batches. Records enough for several batches of each type.
TEST(JsonLines, TwoThreadsWriteTheSameLines) {
  RecordStore store;
  std::string stamp;
  for (int i = 0; i < 9000; ++i) {
    if (i % 7 == 0) stamp = "2024-05-01 12:" + std::to_string(i) + (i % 3 ? "" : " \xB0\"\x01");
    Bytes body(i % 3 ? Type1BodyLen : Type2BodyLen);
    for (std::size_t b = 0; b < body.size(); ++b) body[b] = static_cast<std::uint8_t>(i * 31 + b * 7);
    if (i % 3)
      store.AddType1(body.data(), stamp);
    else
      store.AddType2(body.data(), stamp);
  }
  const LimitsParse limits = ParseLimits("[1]\nyellow high = 100\nred high = 200\n[36]\nred low = 3\n");
  ASSERT_TRUE(limits.limits);
  for (const LimitSet* l : {static_cast<const LimitSet*>(nullptr), &*limits.limits}) {
    QBuffer one, two;
    one.open(QIODevice::WriteOnly);
    two.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteJsonLines(store, one, l));
    JsonLinesWriter writer(two, l, true);
    for (int type = 1; type <= 2; ++type)
      for (std::size_t index = 1; index <= store.Count(type); ++index)
        ASSERT_TRUE(writer.Add(type, index, store.Stamp(type, index), store.Body(type, index)));
    ASSERT_TRUE(writer.Finish());
    EXPECT_GT(one.data().count('\n'), 8999);
    EXPECT_TRUE(one.data() == two.data());
  }
}

// Strings are escaped byte for byte, runs of plain text copied whole.
TEST(JsonLines, StringsEscapeQuotesBackslashesAndControls) {
  std::string text;
  AppendJsonString(text, "plain \"q\" \\ \n\r\t\b\f \x01\x1f\x7f \xc3\xa9 end");
  EXPECT_EQ(text, "\"plain \\\"q\\\" \\\\ \\n\\r\\t\\b\\f \\u0001\\u001f\x7f \xc3\xa9 end\"");
}

}  // namespace
}  // namespace kestrova
