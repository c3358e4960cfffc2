#include "files/jsonl.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <cstdio>

#include "files/files_fixture.h"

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

}  // namespace
}  // namespace kestrova
