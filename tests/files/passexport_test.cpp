// The pass lists and the alarm list as files: the archive's pass list in the
// capture's format, station names exact in files and shown on a terminal,
// values in their channel's decimals.

#include "files/passexport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <string>

#include "files/alarmexport.h"

namespace kestrova {
namespace {

std::string Written(const std::function<bool(QIODevice&)>& write) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(write(buffer));
  return buffer.data().toStdString();
}

// Two passes; one station's name carries an ESC sequence, a bidi override
// and a ';', as another station of a shared archive may choose.
const std::vector<StationPass> Passes = {
    {1797152400000, 1797152992000, 78, 59, 59, 0, {{"ALPHA", 39}, {"EVIL\x1B[2J\xE2\x80\xAE;\"x\"", 39}}},
    {1797160000000, 1797160000000, 1, 1, 0, 1, {{"ALPHA", 1}}},
};

TEST(StationPasses, CsvAndJsonLinesAsTheCapturesPassList) {
  const std::string csv =
      Written([](QIODevice& d) { return WriteStationPasses(Passes, TableFormat::Csv, NameText::Exact, d); });
  EXPECT_EQ(
      csv,
      "pass;start;end;duration s;frames;unique frames;type-1 records;type-2 records;station;station frames\n"
      "1;2026-12-13T09:00:00.000Z;2026-12-13T09:09:52.000Z;592;78;59;59;0;\"ALPHA\";39\n"
      "1;2026-12-13T09:00:00.000Z;2026-12-13T09:09:52.000Z;592;78;59;59;0;\"EVIL\x1B[2J\xE2\x80\xAE;\"\"x\"\"\";39\n"
      "2;2026-12-13T11:06:40.000Z;2026-12-13T11:06:40.000Z;0;1;1;0;1;\"ALPHA\";1\n");
  const std::string json =
      Written([](QIODevice& d) { return WriteStationPasses(Passes, TableFormat::JsonLines, NameText::Exact, d); });
  EXPECT_EQ(
      json,
      "{\"pass\":1,\"start\":\"2026-12-13T09:00:00.000Z\",\"end\":\"2026-12-13T09:09:52.000Z\",\"durationS\":592,"
      "\"frames\":78,\"uniqueFrames\":59,\"type1Records\":59,\"type2Records\":0,\"stations\":[{\"name\":\"ALPHA\","
      "\"frames\":39},{\"name\":\"EVIL\\u001b[2J\xE2\x80\xAE;\\\"x\\\"\",\"frames\":39}]}\n"
      "{\"pass\":2,\"start\":\"2026-12-13T11:06:40.000Z\",\"end\":\"2026-12-13T11:06:40.000Z\",\"durationS\":0,"
      "\"frames\":1,\"uniqueFrames\":1,\"type1Records\":0,\"type2Records\":1,\"stations\":[{\"name\":\"ALPHA\","
      "\"frames\":1}]}\n");

  // The capture's pass list begins with the same columns.
  const PassList none;
  const std::vector<PassStats> stats;
  const std::vector<std::size_t> alarms;
  const std::string capture = Written([&](QIODevice& d) {
    return WritePasses(PassTable{&none, &stats, &alarms}, TableFormat::Csv, d);
  });
  EXPECT_EQ(capture.substr(0, 26), csv.substr(0, 26));
  EXPECT_EQ(capture.substr(0, 26), "pass;start;end;duration s;");
}

// On a terminal the names' control and invisible characters are shown,
// never acted on; nothing else changes.
TEST(StationPasses, NamesForATerminalAreEscaped) {
  for (const TableFormat format : {TableFormat::Csv, TableFormat::JsonLines}) {
    const std::string shown =
        Written([format](QIODevice& d) { return WriteStationPasses(Passes, format, NameText::ForTerminal, d); });
    EXPECT_EQ(shown.find('\x1B'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xE2\x80\xAE"), std::string::npos) << shown;
    EXPECT_NE(shown.find(format == TableFormat::Csv ? "EVIL\\x1B[2J\\u202E" : "EVIL\\\\x1B[2J\\\\u202E"),
              std::string::npos)
        << shown;
  }
}

// 74.6 computed from tenths is 74.60000000000001 as a double: written as the
// channel shows it, in CSV and JSON Lines alike.
TEST(AlarmList, WorstValueInTheChannelsDecimals) {
  AlarmEpisode e;
  e.channel = 13;  // Temp ADC, tenths of a degree
  e.severity = Severity::Critical;
  e.worstHigh = true;
  e.firstRecord = e.lastRecord = 1;
  e.count = 1;
  e.worstValue = 746 * 0.1;
  ASSERT_EQ(std::to_string(e.worstValue).substr(0, 4), "74.6");
  const std::vector<AlarmEpisode> episodes = {e};
  const std::string csv = Written([&](QIODevice& d) { return WriteAlarms(episodes, TableFormat::Csv, d); });
  EXPECT_NE(csv.find(";1;74.6;C;"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("0000000"), std::string::npos) << csv;
  const std::string json = Written([&](QIODevice& d) { return WriteAlarms(episodes, TableFormat::JsonLines, d); });
  EXPECT_NE(json.find("\"worstValue\":74.6,"), std::string::npos) << json;
}

// A stamp is the capture's text: exact in a file, shown on a terminal.
TEST(AlarmList, StampsForATerminalAreEscaped) {
  AlarmEpisode e;
  e.channel = 21;
  e.firstStamp = e.lastStamp = "08:31\x1B]0;x\x07\x81";  // Windows-1252: 0x81 is undefined, a C1 control
  const std::vector<AlarmEpisode> episodes = {e};
  for (const TableFormat format : {TableFormat::Csv, TableFormat::JsonLines}) {
    const std::string exact = Written([&](QIODevice& d) { return WriteAlarms(episodes, format, d); });
    const std::string shown =
        Written([&](QIODevice& d) { return WriteAlarms(episodes, format, d, NameText::ForTerminal); });
    const std::string stamp =
        format == TableFormat::Csv ? "08:31\x1B]0;x\x07\xC2\x81" : "08:31\\u001b]0;x\\u0007\xC2\x81";
    EXPECT_NE(exact.find(stamp), std::string::npos) << exact;
    EXPECT_EQ(shown.find('\x1B'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xC2\x81"), std::string::npos) << shown;
    EXPECT_NE(shown.find("x1B]0;x"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace kestrova
