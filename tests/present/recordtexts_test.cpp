#include "present/recordtexts.h"

#include <gtest/gtest.h>

#include "support/capture_builder.h"
#include "support/golden_record.h"

namespace kestrova {
namespace {

using testing::Bytes;
using testing::Put;

Bytes Body(std::size_t size, std::initializer_list<std::pair<int, Bytes>> fields) {
  Bytes body(size, 0);
  for (const auto& [position, bytes] : fields) Put(body, position, bytes);
  return body;
}

class RecordTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes first = Body(Type1BodyLen, {{19, {0x00, 0x01, 0x02}},
                                            {23, {0x3D, 0x00, 0x00, 0x00}},
                                            {27, {0x02}},
                                            {47, {0xF4, 0x01}},
                                            {51, {0x9C, 0xFF}},
                                            {57, {0x01, 0x04}}});
    const Bytes second = Body(Type1BodyLen, {{27, {0x09}}});
    store.AddType1(first.data(), "T1");
    store.AddType1(second.data(), "T1");
    const Bytes t2 = Body(Type2BodyLen, {{21, {0x80, 0x51, 0x01, 0x00}}, {25, {0xE6, 0x00}}});
    store.AddType2(t2.data(), "T2");
  }
  RecordStore store;
  const QLocale c = QLocale(QStringLiteral("en_GB"));
};

TEST_F(RecordTextsTest, ShowsEachChannelInItsForm) {
  const ChannelTexts t = RecordTexts(store, 1, c);
  EXPECT_EQ(t[0], "258");
  EXPECT_EQ(t[2], "01/01/1970 00:01:01");
  EXPECT_EQ(t[3], "Beacon");
  EXPECT_EQ(t[11], "500");
  EXPECT_EQ(t[13], "-10.0");
  EXPECT_EQ(t[16], "10.3");  // 1025 x 0.01
  EXPECT_EQ(t[15], "0");
  EXPECT_EQ(t[17], "0.0");
  EXPECT_EQ(t[34], "02/01/1970");
  EXPECT_EQ(t[35], "23.0");
  EXPECT_EQ(t[33], "0");

  EXPECT_EQ(RecordTexts(store, 1, QLocale(QStringLiteral("de_DE")))[13], "-10,0");
  EXPECT_EQ(RecordTexts(store, 2, c)[3], "9");  // mode outside 0..7: the number
}

TEST_F(RecordTextsTest, TypeWithFewerRecordsIsEmpty) {
  const ChannelTexts two = RecordTexts(store, 2, c);
  for (int ch = 0; ch < ChannelCount; ++ch) EXPECT_EQ(two[ch].isEmpty(), ch >= 33) << ch;

  for (std::size_t h : {std::size_t{0}, std::size_t{3}}) {
    for (const QString& text : RecordTexts(store, h, c)) EXPECT_TRUE(text.isEmpty()) << h;
  }
  for (const QString& text : RecordTexts(RecordStore{}, 1, c)) EXPECT_TRUE(text.isEmpty());
}

// The golden records (every field filled) as the window shows them.
TEST(RecordTextsGolden, EveryChannelShowsItsOwnFieldInItsForm) {
  RecordStore store;
  const auto b1 = gen::EncodeType1(testing::GoldenType1());
  const auto b2 = gen::EncodeType2(testing::GoldenType2());
  store.AddType1(b1.data(), "");
  store.AddType2(b2.data(), "");
  const char* const expected[ChannelCount] = {"16702650",
                                              "165",
                                              "07/02/2106 06:28:15",
                                              "Failsafe",
                                              "195",
                                              "-84",
                                              "84",
                                              "-1",
                                              "2",
                                              "-3",
                                              "5",
                                              "65244",
                                              "4776.8",
                                              "-123.4",
                                              "32769",
                                              "0",
                                              "100.0",
                                              "0.0",
                                              "1111",
                                              "-2222",
                                              "3333",
                                              "-32768",
                                              "-4444",
                                              "5555",
                                              "-6666",
                                              "7777",
                                              "-8888",
                                              "-99.9",
                                              "100.1",
                                              "3276.7",
                                              "-30000",
                                              "0",
                                              "0",
                                              "48879",
                                              "19/01/2038 03:14:09",
                                              "-5.5",
                                              "123.4",
                                              "3301",
                                              "3302",
                                              "-3303"};
  const ChannelTexts t = RecordTexts(store, 1, QLocale(QStringLiteral("en_GB")));
  for (int ch = 0; ch < ChannelCount; ++ch)
    EXPECT_EQ(t[static_cast<std::size_t>(ch)], expected[ch]) << "channel " << ch;
}

TEST(Labels, CaptionsUnitsAndCounts) {
  EXPECT_EQ(Caption(8), "Gyroscope X");
  EXPECT_EQ(Unit(8), QString::fromUtf8("°/S"));
  EXPECT_EQ(Unit(9), QString::fromUtf8("°/s"));
  EXPECT_EQ(Caption(34), "RTC");
  EXPECT_TRUE(Unit(0).isEmpty());
  EXPECT_EQ(CountsText(3, 2), "1st: 3  2nd: 2");
}

}  // namespace
}  // namespace kestrova
