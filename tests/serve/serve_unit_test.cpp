// The receiving server's rules without a server: the form's fields, the
// stations file and its tokens, the rate per client, the requests' deadline.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "serve/deadline.h"
#include "serve/form.h"
#include "serve/ratelimit.h"
#include "serve/stations.h"

namespace kestrova {
namespace {

// A beacon of the satellite (QX7ZRV) as the forwarding form carries it.
const std::string Beacon = "86A240404040E0A2B06EB4A4AC6103F0004B312042434E20382E3039562039312520392E35B043";
// The same frame from another call sign (QX7ZRW).
const std::string Other = "86A240404040E0A2B06EB4A4AE6103F0004B312042434E20382E3039562039312520392E35B043";
constexpr std::int64_t Now = 1797150667123;  // 2026-12-13 08:31:07.123 UTC

FormFields Good() {
  return {{"noradID", "99999"},     {"source", "QX1ABC"},   {"timestamp", "2026-12-13T08:31:07.123Z"},
          {"frame", Beacon},        {"locator", "longLat"}, {"longitude", "8.95564E"},
          {"latitude", "49.73145N"}};
}

FormRules Rules() {
  FormRules r;
  r.noradId = 99999;
  r.missionStartMs = 1449878400000;  // 2015-12-12
  r.futureToleranceMs = 60'000;
  return r;
}

TEST(Form, TakesAGoodReport) {
  FormFields f = Good();
  f.emplace("azimuth", "123.5");
  f.emplace("elevation", "-1.5");
  f.emplace("tncPort", "1");
  const FormCheck c = CheckForm(f, Rules(), Now);
  ASSERT_TRUE(c.report) << c.error;
  EXPECT_EQ(c.report->source, "QX1ABC");
  EXPECT_EQ(c.report->timeMs, Now);
  EXPECT_EQ(c.report->bytes.size(), Beacon.size() / 2);
  EXPECT_EQ(static_cast<unsigned char>(c.report->bytes[0]), 0x86);
  EXPECT_EQ(c.report->command, 0x10);
  EXPECT_DOUBLE_EQ(c.report->longitude, 8.95564);
  EXPECT_DOUBLE_EQ(c.report->latitude, 49.73145);
  EXPECT_DOUBLE_EQ(*c.report->elevation, -1.5);
  // Lower-case hex is hex; the TNC port defaults to 0.
  f = Good();
  std::string lower = Beacon;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  f.find("frame")->second = lower;
  ASSERT_TRUE(CheckForm(f, Rules(), Now).report);
  EXPECT_EQ(CheckForm(f, Rules(), Now).report->command, 0);
}

TEST(Form, RefusesEachBadFieldWithItsReason) {
  struct Case {
    const char* field;
    std::string value;  // "" with remove: the field is missing
    bool remove;
    const char* reason;
  };
  const std::string future = "2026-12-13T08:33:07.123Z";
  const Case cases[] = {
      {"frame", Beacon.substr(0, 10) + "ZZ" + Beacon.substr(12), false, "frame is not hexadecimal (at digit 11)"},
      {"frame", Beacon + "0", false, "frame has an odd number of hex digits"},
      {"frame", "", false, "frame is empty"},
      {"frame", Beacon.substr(0, 30), false, "frame is 15 bytes, shorter than an AX.25 frame (16)"},
      {"frame", Beacon + std::string(2 * 500, 'A'), false, "frame is longer than 510 bytes"},
      {"frame", Other, false, "frame is not from QX7ZRV"},
      {"frame", "", true, "missing field frame"},
      {"noradID", "12345", false, "noradID 12345 is not this mission's (99999)"},
      {"noradID", "99999x", false, "noradID is not a catalogue number"},
      {"noradID", "-5", false, "noradID is not a catalogue number"},
      {"source", "", true, "missing field source"},
      {"source", "<b>QX1</b>", false, "source may hold only letters, digits, spaces and - _ . / # (ASCII)"},
      {"source", "QX1\x1b[2J", false, "source may hold only letters, digits, spaces and - _ . / # (ASCII)"},
      {"source", " QX1", false, "source begins or ends with a space"},
      {"source", std::string(65, 'A'), false, "source is longer than 64 characters"},
      {"timestamp", future, false, "timestamp lies 120 s in the future"},
      {"timestamp", "2015-12-11T23:59:59.999Z", false,
       "timestamp is before the mission's start (2015-12-12 00:00:00.000 UTC)"},
      {"timestamp", "2026-12-13 08:31:07.123Z", false, "timestamp is not a UTC time such as 2026-12-13T08:31:07.123Z"},
      {"timestamp", "2026-12-13T08:31:07Z", false, "timestamp is not a UTC time such as 2026-12-13T08:31:07.123Z"},
      {"timestamp", "2026-12-13T08:31:07.123+01:00", false,
       "timestamp is not a UTC time such as 2026-12-13T08:31:07.123Z"},
      {"timestamp", "2026-02-30T08:31:07.123Z", false, "timestamp is not a UTC time such as 2026-12-13T08:31:07.123Z"},
      {"locator", "JN49", false, "locator is not longLat"},
      {"longitude", "8.95564", false, "longitude is not a longitude such as 8.95564E"},
      {"longitude", "181E", false, "longitude is not a longitude such as 8.95564E"},
      {"latitude", "49.7N5", false, "latitude is not a latitude such as 49.73145N"},
      {"latitude", "1e1N", false, "latitude is not a latitude such as 49.73145N"},
      {"azimuth", "400", false, "azimuth is not a number within its range"},
      {"elevation", "nan", false, "elevation is not a number within its range"},
      {"tncPort", "16", false, "tncPort is not a port from 0 to 15"},
  };
  for (const Case& c : cases) {
    FormFields f = Good();
    f.erase(c.field);
    if (!c.remove) f.emplace(c.field, c.value);
    const FormCheck check = CheckForm(f, Rules(), Now);
    EXPECT_FALSE(check.report) << c.field << "=" << c.value;
    EXPECT_EQ(check.error, c.reason) << c.field << "=" << c.value;
  }
  // A field given twice (say in the query string and the body) is refused,
  // not one of them picked.
  FormFields twice = Good();
  twice.emplace("source", "QX9ZZZ");
  EXPECT_EQ(CheckForm(twice, Rules(), Now).error, "source given more than once");
  // Without a NORAD id in the rules any catalogue number is taken.
  FormRules any = Rules();
  any.noradId.reset();
  FormFields other = Good();
  other.find("noradID")->second = "12345";
  EXPECT_TRUE(CheckForm(other, any, Now).report);
}

TEST(Form, TimesAndCoordinates) {
  EXPECT_EQ(ReadFormTime("2026-12-13T08:31:07.1Z"), Now - 23);
  EXPECT_EQ(ReadFormTime("2026-12-13T08:31:07.123456Z"), Now);
  EXPECT_EQ(ReadFormTime("2026-12-13T08:31:07.123z"), std::nullopt);
  EXPECT_EQ(ReadFormTime("+026-12-13T08:31:07.123Z"), std::nullopt);
  EXPECT_EQ(StampOfMs(Now), "2026-12-13 08:31:07.123 UTC");
  EXPECT_EQ(StampOfMs(0), "1970-01-01 00:00:00.000 UTC");
  EXPECT_EQ(ReadCoordinate("8.95564W", 'E', 'W', 180), -8.95564);
  EXPECT_EQ(ReadCoordinate("90S", 'N', 'S', 90), -90);
  EXPECT_EQ(ReadCoordinate("-8E", 'E', 'W', 180), std::nullopt);
  EXPECT_EQ(ReadCoordinate("E", 'E', 'W', 180), std::nullopt);
  EXPECT_EQ(ReadCoordinate(".E", 'E', 'W', 180), std::nullopt);
}

TEST(Stations, FileOfHashedTokens) {
  const std::string a = TokenHashHex("token-of-station-a"), b = TokenHashHex("token-of-station-b");
  const StationsFile f =
      ParseStationsFile("# the team's stations\n\n" + a + " QX1ABC Kestrel Hill\r\n  " + b + " QX2\n");
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.stations.size(), 2u);
  EXPECT_EQ(StationOfToken(f.stations, "token-of-station-a"), "QX1ABC Kestrel Hill");
  EXPECT_EQ(StationOfToken(f.stations, "token-of-station-b"), "QX2");
  EXPECT_EQ(StationOfToken(f.stations, "token-of-station-c"), std::nullopt);
  EXPECT_EQ(StationOfToken(f.stations, ""), std::nullopt);
  // The token itself is nowhere in what was read.
  for (const StationToken& s : f.stations) EXPECT_EQ(s.hash.find("token"), std::string::npos);
  EXPECT_EQ(TokenHashHex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  struct Bad {
    std::string text, error;
  };
  const Bad bad[] = {
      {"secret-token QX1\n", "line 1: not 64 hex digits of a token's SHA-256, a space and the station's name"},
      {a + "\n", "line 1: not 64 hex digits of a token's SHA-256, a space and the station's name"},
      {"\n" + a.substr(0, 63) + "g QX1\n",
       "line 2: not 64 hex digits of a token's SHA-256, a space and the station's name"},
      {a + " QX1\n" + a + " QX2\n", "line 2: the same token as QX1"},
      {a + " QX1\n" + b + " QX1\n", "line 2: station QX1 is named twice"},
      {a + " <script>\n", "line 1: the station's name may hold only letters, digits, spaces and - _ . / # (ASCII)"},
  };
  for (const Bad& c : bad) {
    const StationsFile p = ParseStationsFile(c.text);
    EXPECT_EQ(p.error, c.error) << c.text;
    EXPECT_TRUE(p.stations.empty());
  }
  const std::string t = NewToken();
  EXPECT_EQ(t.size(), 64u);
  EXPECT_NE(t, NewToken());
}

TEST(Stations, BearerHeader) {
  EXPECT_EQ(BearerToken("Bearer abc"), "abc");
  EXPECT_EQ(BearerToken("bearer  abc "), "abc");
  EXPECT_EQ(BearerToken("Basic abc"), std::nullopt);
  EXPECT_EQ(BearerToken("Bearer "), std::nullopt);
  EXPECT_EQ(BearerToken(""), std::nullopt);
}

TEST(Rate, BucketPerClient) {
  const RateRule rule{10, 3};  // 10 a second, 3 at once
  Bucket b;
  EXPECT_TRUE(TakeRequest(b, true, rule, 1000));
  EXPECT_TRUE(TakeRequest(b, false, rule, 1000));
  EXPECT_TRUE(TakeRequest(b, false, rule, 1000));
  EXPECT_FALSE(TakeRequest(b, false, rule, 1000));  // the burst is spent
  EXPECT_FALSE(TakeRequest(b, false, rule, 1050));  // half a request earned
  EXPECT_TRUE(TakeRequest(b, false, rule, 1100));
  EXPECT_FALSE(TakeRequest(b, false, rule, 500));   // a clock going back earns nothing
  EXPECT_TRUE(TakeRequest(b, false, rule, 60000));  // a long rest fills to the burst, no more
  EXPECT_TRUE(TakeRequest(b, false, rule, 60000));
  EXPECT_TRUE(TakeRequest(b, false, rule, 60000));
  EXPECT_FALSE(TakeRequest(b, false, rule, 60000));

  ClientRates rates({1, 1}, 2);
  EXPECT_TRUE(rates.Take("a", 0));
  EXPECT_FALSE(rates.Take("a", 0));
  EXPECT_TRUE(rates.Take("b", 0));     // another client has its own
  EXPECT_FALSE(rates.Take("c", 0));    // the table is full of clients that are not rested
  EXPECT_TRUE(rates.Take("c", 1000));  // rested ones are forgotten for it
}

// A request has 1,000 ms from the moment its connection waits for it until
// it is read whole; an answer, however long, has none.
TEST(RequestDeadlines, CutsOffOnlyRequestsThatArriveTooSlowly) {
  RequestDeadlines d(1000);
  d.Open({"10.0.0.1:5000", "10.0.0.2:5000", "10.0.0.3:5000"}, 0);
  d.Answering("10.0.0.2:5000");          // its request came whole, its answer waits for the archive
  d.Reading("10.0.0.3:5000", 800);       // answered, waiting for its next request since 800
  EXPECT_TRUE(d.Overdue(1000).empty());  // the limit itself is still in time
  EXPECT_EQ(d.Overdue(1001), std::vector<std::string>{"10.0.0.1:5000"});
  EXPECT_TRUE(d.Overdue(1500).empty());  // each said once
  EXPECT_EQ(d.Overdue(1801), std::vector<std::string>{"10.0.0.3:5000"});
  // A connection that closes is forgotten; a new one from the same address
  // and port starts afresh, and one seen again keeps its start.
  d.Open({"10.0.0.2:5000", "10.0.0.4:5001"}, 2000);
  d.Open({"10.0.0.1:5000", "10.0.0.2:5000", "10.0.0.4:5001"}, 2500);
  EXPECT_EQ(d.Overdue(3001), std::vector<std::string>{"10.0.0.4:5001"});
  EXPECT_EQ(d.Overdue(3501), std::vector<std::string>{"10.0.0.1:5000"});
  // The answer came before the connection was first seen.
  d.Answering("10.0.0.5:6000");
  d.Open({"10.0.0.5:6000"}, 4000);
  EXPECT_TRUE(d.Overdue(9000).empty());
}

}  // namespace
}  // namespace kestrova
