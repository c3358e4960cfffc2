#include "files/report.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "files/files_fixture.h"
#include "present/programinfo.h"

namespace kestrova {
namespace {

std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(PadRight, PadsOrCuts) {
  const struct {
    const char* text;
    int width;
    const char* padded;
  } cases[] = {{"abc", 5, "abc  "}, {"abcdef", 3, "abc"}, {"abc", 3, "abc"}, {"", 4, "    "}, {"abc", 0, ""}};
  for (const auto& c : cases) EXPECT_EQ(PadRight(QString::fromLatin1(c.text), c.width), c.padded) << c.text;
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int ch = 0; ch < ChannelCount; ++ch) {
      captions[ch] = Caption(ch);
      units[ch] = Unit(ch);
    }
    values[0] = QStringLiteral("258");
    values[2] = QStringLiteral("01/01/1970 00:01:01");
    values[3] = QStringLiteral("Beacon");
    values[8] = QStringLiteral("12");
    values[13] = QStringLiteral("-10.0");
  }
  ChannelTexts captions, values, units;
};

TEST_F(ReportTest, FixedColumnLines) {
  const std::string bytes = ReportBytes(captions, values, units).toStdString();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], std::string("Kestrova Telemetry Decoder   ") + RightsNotice);
  EXPECT_EQ(lines[1], std::string(54, '='));
  EXPECT_EQ(lines[2], "");
  for (std::size_t i = 3; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 106u) << i;
    EXPECT_EQ(lines[i].find('\n'), std::string::npos);
  }
  // Channels 0 and 1: empty units and an empty value become spaces.
  EXPECT_EQ(lines[3], Pad("Errors OBC", 32) + Pad("258", 10) + Pad("", 10) + " |  " + Pad("SS256", 32) + Pad("", 10) +
                          Pad("", 8));
  // Channels 2 and 3: the date text is cut to 10 characters.
  EXPECT_EQ(lines[4], Pad("RTC", 32) + Pad("01/01/1970", 10) + Pad("", 10) + " |  " + Pad("Sat Mode", 32) +
                          Pad("Beacon", 10) + Pad("", 8));
  // Channels 8 and 9: the degree sign is one Windows-1252 byte.
  EXPECT_EQ(lines[7], Pad("Gyroscope X", 32) + Pad("12", 10) + Pad("\xB0/S", 10) + " |  " + Pad("Gyroscope Y", 32) +
                          Pad("", 10) + Pad("\xB0/s", 8));
  EXPECT_EQ(lines[22], Pad("Volt 3v3 RF", 32) + Pad("", 10) + Pad("mV", 10) + " |  " + Pad("Volt 3v3 PA", 32) +
                           Pad("", 10) + Pad("mV", 8));
}

TEST_F(ReportTest, FileHoldsTheReportBytes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pass1.tlm"));
  const WriteResult result = WriteReportFile(captions, values, units, path);
  EXPECT_TRUE(result.ok) << result.error.toStdString();
  EXPECT_EQ(testing::ReadAll(path), ReportBytes(captions, values, units));
}

}  // namespace
}  // namespace kestrova
