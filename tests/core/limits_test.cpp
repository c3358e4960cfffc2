// The limit rules, alarm episodes and the limits file's parser.

#include "limits/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "limits/alarms.h"
#include "limits/limitsfile.h"
#include "tools/capturewriter.h"

namespace {

using namespace kestrova;

// Channel number the helpers below put limits on; the limits file test resolves the caption
// Battery Voltage to 21 as well, so the two must stay equal.
constexpr int Voltage = 21;  // Battery Voltage, mV, type-1

// Builds limits for Voltage only: an empty optional leaves that level unset, and persistence
// defaults to 1, so one violating record already makes an alarm.
ChannelLimits Bands(std::optional<double> redLow, std::optional<double> yellowLow, std::optional<double> yellowHigh,
                    std::optional<double> redHigh, int persistence = 1) {
  ChannelLimits l;
  l.channel = Voltage;
  l.redLow = redLow;
  l.yellowLow = yellowLow;
  l.yellowHigh = yellowHigh;
  l.redHigh = redHigh;
  l.persistence = persistence;
  return l;
}

// A value exactly on a limit counts as inside it: -10 against red low -10 is not critical, but it
// is still below yellow low 0, so it is a warning. Levels that are not set never judge, so a
// channel with only red high never warns low.
TEST(LimitRules, EachThresholdOnBothSidesAndMissingLevels) {
  const ChannelLimits all = Bands(-10, 0, 50, 60);
  const ChannelLimits redHighOnly = Bands({}, {}, {}, 60);
  const ChannelLimits yellowOnly = Bands({}, 0, 50, {});
  const ChannelLimits redLowOnly = Bands(-10, {}, {}, {});
  // Each case points at one of the four limit sets above, so a single loop covers full and partial
  // bands.
  const struct {
    const ChannelLimits* limits;
    double value;
    Severity severity;
    bool high;
  } cases[] = {
      {&all, -10.5, Severity::Critical, false},
      {&all, -10, Severity::Warning, false},  // on the red limit: yellow
      {&all, -0.1, Severity::Warning, false},
      {&all, 0, Severity::None, false},  // on a limit: in limits
      {&all, 25, Severity::None, false},
      {&all, 50, Severity::None, false},
      {&all, 50.1, Severity::Warning, true},
      {&all, 60, Severity::Warning, true},
      {&all, 60.1, Severity::Critical, true},
      {&redHighOnly, 59, Severity::None, false},
      {&redHighOnly, 61, Severity::Critical, true},
      {&redHighOnly, -1e9, Severity::None, false},
      {&yellowOnly, -1e9, Severity::Warning, false},
      {&yellowOnly, 1e9, Severity::Warning, true},
      {&redLowOnly, -11, Severity::Critical, false},
      {&redLowOnly, 1e9, Severity::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Verdict v = Evaluate(*c.limits, c.value);
    EXPECT_EQ(v.severity, c.severity);
    // The high flag is checked only for violations, since a verdict of None gives no side.
    if (c.severity != Severity::None) {
      EXPECT_EQ(v.high, c.high);
    }
  }
}

// Type-1 bodies with a battery voltage and a mode.
std::array<std::uint8_t, 70> Body(int millivolts, int mode = 2) {
  // Fills only voltage and mode, then encodes a type-1 body; the voltages used here fit the 16-bit
  // field.
  gen::Type1Raw r;
  r.batteryVoltage = static_cast<std::int16_t>(millivolts);
  r.satMode = static_cast<std::uint8_t>(mode);
  return gen::EncodeType1(r);
}

// Mode 2 is the default, which the mode test below treats as a mode outside its condition.
struct Sample {
  int millivolts;
  int mode = 2;
};

// Runs samples 1, 2, ... through a tracker with limits `l` on the voltage.
AlarmTracker Track(const ChannelLimits& l, const std::vector<Sample>& samples) {
  // Record numbers start at 1, and each stamp names its record ("stamp 5"), so tests can match
  // firstStamp and lastStamp to record numbers.
  LimitSet set;
  set.Set(l);
  AlarmTracker tracker(set);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto body = Body(samples[i].millivolts, samples[i].mode);
    tracker.Add(1, i + 1, body.data(), "stamp " + std::to_string(i + 1));
  }
  return tracker;
}

// Records 5 to 8 mix warnings and criticals: the episode takes the worst severity, Critical, and
// its worst value, 7700. It starts at record 5, the first record of the run, not at record 7,
// where persistence 3 is reached. Records 2 and 3 make a run of only two, which gives no episode.
TEST(AlarmEpisodes, PersistenceCountsConsecutiveViolations) {
  // Warning below 7900, critical below 7800, three records in a row.
  const ChannelLimits l = Bands(7800, 7900, {}, {}, 3);
  const AlarmTracker t = Track(l, {{8000},
                                   {7850},
                                   {7850},
                                   {8000},  // two: no alarm
                                   {7850},
                                   {7700},
                                   {7890},
                                   {7750},
                                   {8000},  // 5..8: one episode
                                   {7850},
                                   {7850},
                                   {7850}});  // 10..12: active at the end
  // Record 9 at 8000 closes the first episode, so the run from 10 to 12 opens a second one, still
  // active after the last record.
  ASSERT_EQ(t.Episodes().size(), 2u);
  const AlarmEpisode& e = t.Episodes()[0];
  EXPECT_EQ(e.channel, Voltage);
  EXPECT_EQ(e.firstRecord, 5u);
  EXPECT_EQ(e.firstStamp, "stamp 5");
  EXPECT_EQ(e.lastRecord, 8u);
  EXPECT_EQ(e.lastStamp, "stamp 8");
  EXPECT_EQ(e.count, 4u);
  EXPECT_EQ(e.severity, Severity::Critical);
  EXPECT_EQ(e.worstValue, 7700);
  EXPECT_EQ(e.State(), AlarmState::BackInLimits);
  const AlarmEpisode& last = t.Episodes()[1];
  EXPECT_EQ(last.firstRecord, 10u);
  EXPECT_EQ(last.count, 3u);
  EXPECT_EQ(last.severity, Severity::Warning);
  EXPECT_EQ(last.State(), AlarmState::Active);

  // Persistence 1: every violating record opens or extends an episode.
  EXPECT_EQ(Track(Bands(7800, 7900, {}, {}), {{7850}, {8000}, {7850}}).Episodes().size(), 2u);
}

// Every value here stays within the red limits, so all are warnings. The episode spans records 1
// to 4, and record 5 at 8000 ends it. The worst value is the one farthest past the yellow limit on
// its own side.
TEST(AlarmEpisodes, TheWorstValueIsTheMostSevereFarthestOut) {
  const AlarmTracker t = Track(Bands(7000, 7900, 8300, 8400), {{7850}, {7500}, {8350}, {7800}, {8000}});
  ASSERT_EQ(t.Episodes().size(), 1u);
  EXPECT_EQ(t.Episodes()[0].worstValue, 7500);  // 400 below yellow beats 50 above it
  EXPECT_FALSE(t.Episodes()[0].worstHigh);
  EXPECT_EQ(t.Episodes()[0].severity, Severity::Warning);
}

// With persistence 2 and modes {4, 5}, records in mode 2 are neither violations nor in limits for
// judging. Records 4 and 5 reach persistence, record 6 in mode 2 still closes the episode, and the
// lone record 7 stays below persistence.
TEST(AlarmEpisodes, TheModeConditionJudgesOnlyRecordsInThoseModes) {
  ChannelLimits l = Bands({}, 7900, {}, {}, 2);
  l.modes = {4, 5};
  const AlarmTracker t = Track(l, {{7000, 2},
                                   {7000, 2},
                                   {7000, 2},  // Beacon mode: not judged
                                   {7000, 4},
                                   {7000, 5},
                                   {7000, 2},    // Telecom, Failsafe: alarm; Beacon ends it
                                   {7000, 4}});  // one record: below persistence
  ASSERT_EQ(t.Episodes().size(), 1u);
  EXPECT_EQ(t.Episodes()[0].firstRecord, 4u);
  EXPECT_EQ(t.Episodes()[0].lastRecord, 5u);
  // Inactive because the mode-2 record 6 ended the run, although its value was out of limits.
  EXPECT_FALSE(t.Episodes()[0].active);
  const auto beacon = Body(7000, 2), telecom = Body(7000, 4);
  // Check applies the same mode condition to a single body: 7000 in mode 2 gives None despite
  // being below 7900.
  EXPECT_EQ(Check(l, beacon.data()).severity, Severity::None);
  EXPECT_EQ(Check(l, telecom.data()).severity, Severity::Warning);
}

// Acknowledge takes an index into Episodes(). An active episode becomes Acknowledged, and one
// already back in limits becomes Cleared but stays in the list as history.
TEST(AlarmEpisodes, AcknowledgedEpisodesStayAsTheHistory) {
  LimitSet set;
  set.Set(Bands({}, 7900, {}, {}));
  AlarmTracker t(set);
  const auto low = Body(7000), ok = Body(8000);
  t.Add(1, 1, low.data(), "a");
  t.Add(1, 2, ok.data(), "b");   // episode 1 back in limits
  t.Add(1, 3, low.data(), "c");  // episode 2 active
  ASSERT_EQ(t.Episodes().size(), 2u);
  t.Acknowledge(1, {"ops", 1000});
  EXPECT_EQ(t.Episodes()[1].State(), AlarmState::Acknowledged);
  EXPECT_EQ(t.Episodes()[1].acknowledged->who, "ops");
  t.Acknowledge(0, {"ops", 2000});  // back in limits: cleared, and kept
  ASSERT_EQ(t.Episodes().size(), 2u);
  EXPECT_EQ(t.Episodes()[0].State(), AlarmState::Cleared);
  // A second acknowledgement does not replace who or when.
  t.Acknowledge(0, {"late", 9000});  // the first acknowledgement stands
  EXPECT_EQ(t.Episodes()[0].acknowledged->who, "ops");
  // An acknowledged open episode is still extended by new violations instead of starting a new
  // one. Once it is back in limits it reads Cleared.
  t.Add(1, 4, low.data(), "d");  // still the open episode
  EXPECT_EQ(t.Episodes()[1].lastRecord, 4u);
  t.Add(1, 5, ok.data(), "e");
  EXPECT_EQ(t.Episodes()[1].State(), AlarmState::Cleared);
  t.Add(1, 6, low.data(), "f");
  ASSERT_EQ(t.Episodes().size(), 3u);
  EXPECT_EQ(t.Episodes()[2].State(), AlarmState::Active);
  // AcknowledgeAll marks only episodes not yet acknowledged: episode 1 keeps its time of 1000.
  t.AcknowledgeAll({"lead", 3000});
  EXPECT_EQ(t.Episodes()[2].acknowledged->whenMs, 3000);
  EXPECT_EQ(t.Episodes()[1].acknowledged->whenMs, 1000);
  EXPECT_STREQ(AlarmStateName(AlarmState::Cleared), "cleared");
}

// Headings match captions regardless of case and doubled spaces, and setting names regardless of
// case and underscores. A ';' after a heading and '#' lines are comments, and the leading bytes
// before the first comment are skipped. Mixed line ends are accepted.
TEST(LimitsFile, ReadsEntriesByCaptionOrNumber) {
  const LimitsParse p = ParseLimits(
      "\xEF\xBB\xBF# an example\n"
      "[battery  VOLTAGE]   ; caption, any case\n"
      "Red_Low = 7800\n"
      "yellow low=7900.5\n"
      "persistence = 3\n"
      "mode = 4, 5\n"
      "\n"
      "[35]\r\n"
      "red high = +70\r\n");
  ASSERT_TRUE(p.limits) << p.error.line << ": " << p.error.reason;
  // Channels() lists the channels in ascending order, whatever the order in the file.
  EXPECT_EQ(p.limits->Channels(), (std::vector<int>{21, 35}));
  const ChannelLimits* v = p.limits->For(21);
  EXPECT_EQ(v->redLow, 7800);
  EXPECT_EQ(v->yellowLow, 7900.5);
  EXPECT_FALSE(v->yellowHigh);
  EXPECT_FALSE(v->redHigh);
  EXPECT_EQ(v->persistence, 3);
  EXPECT_EQ(v->modes, (std::vector<int>{4, 5}));
  EXPECT_EQ(v->line, 2);
  EXPECT_EQ(p.limits->For(35)->redHigh, 70);
  // Persistence defaults to 1 when no setting is given; '+70' is read as 70.
  EXPECT_EQ(p.limits->For(35)->persistence, 1);
}

// LF, CR LF and CR alone end lines alike: the same entries on the same
// line numbers (an error names the line it is on).
TEST(LimitsFile, AnyLineEnd) {
  // The same lines are joined with each line end in turn, so line numbers must not depend on the
  // line end.
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    auto text = [end](std::initializer_list<const char*> lines) {
      std::string t;
      for (const char* l : lines) t += std::string(l) + end;
      return t;
    };
    const LimitsParse p = ParseLimits(text({"# comment", "[21]", "red low = 7800", "", "[35]", "red high = 70"}));
    ASSERT_TRUE(p.limits) << p.error.reason;
    EXPECT_EQ(p.limits->Channels(), (std::vector<int>{21, 35}));
    EXPECT_EQ(p.limits->For(35)->line, 5);
    const LimitsParse bad = ParseLimits(text({"# comment", "[21]", "", "red low = x"}));
    EXPECT_FALSE(bad.limits);
    EXPECT_EQ(bad.error.line, 4);
  }
  // CR LF split across nothing else: "\r\r\n" is two line ends.
  EXPECT_EQ(ParseLimits("[21]\r\r\nred low = x\r\n").error.line, 3);
}

// A file without any limit judges nothing: said, never taken silently.
TEST(LimitsFile, AFileWithoutLimitsIsRefused) {
  for (const char* text : {"", "\n\n", "# nothing yet\n", "; a\r; b\r", "\xEF\xBB\xBF"}) {
    const LimitsParse p = ParseLimits(text);
    EXPECT_FALSE(p.limits) << text;
    EXPECT_EQ(p.error.line, 0);
    EXPECT_NE(p.error.reason.find("holds no limits"), std::string::npos) << p.error.reason;
  }
}

// Each case checks only the first error: its line and a fragment of its reason. A heading with no
// limit under it is reported at the heading's line. Limits in the wrong order are reported at the
// line of the later setting.
TEST(LimitsFile, AnErrorRefusesTheWholeFileWithLineAndReason) {
  const struct {
    const char* text;
    int line;
    const char* reason;
  } cases[] = {
      {"red low = 1\n", 1, "before the first [channel] heading"},
      {"[Battery Voltage]\nred low = 1\n[Nonsense]\n", 3, "no channel is called 'Nonsense'"},
      {"[40]\nred low = 1\n", 1, "no channel 40"},
      {"[RTC]\nred low = 1\n", 1, "names channels 2 and 34: give the number"},
      {"[21]\nred low = 1\n\n[Battery Voltage]\nred low = 2\n", 4, "already has limits on line 1"},
      {"[21\n", 1, "must end with ']'"},
      {"[]\n", 1, "empty heading"},
      {"[21]\nred low 1\n", 2, "expected 'setting = value'"},
      {"[21]\nblue low = 1\n", 2, "unknown setting 'blue low'"},
      {"[21]\nred low = 1\nred low = 2\n", 3, "red low is given twice (first on line 2)"},
      {"[21]\nred low = 7,8\n", 2, "'7,8' is not a number"},
      {"[21]\nred low = nan\n", 2, "is not a number"},
      {"[21]\nred low =\n", 2, "needs a value"},
      {"[21]\nred high = 1\npersistence = 0\n", 3, "persistence '0' must be a whole number"},
      {"[21]\nred high = 1\npersistence = 2.5\n", 3, "persistence '2.5'"},
      {"[21]\nred high = 1\nmode = 4, x\n", 3, "mode 'x'"},
      {"[35]\nred high = 1\nmode = 4\n", 3, "type-2 records, which carry no mode"},
      {"[21]\npersistence = 2\n\n[35]\nred high = 1\n", 1, "no limit given for channel 21 (Battery Voltage)"},
      {"[21]\nyellow low = 8000\nyellow high = 7000\n", 3, "yellow low 8000 is above yellow high 7000"},
      {"[21]\nred low = 7900\nyellow low = 7800\n", 3, "red low 7900 is above yellow low 7800"},
      {"[21]\nred high = 7000\n\n\nyellow high = 7500\n", 5, "yellow high 7500 is above red high 7000"},
      {"[21]\nred low = 9000\nred high = 8000\n", 3, "red low 9000 is above red high 8000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const LimitsParse p = ParseLimits(c.text);
    EXPECT_FALSE(p.limits);
    EXPECT_EQ(p.error.line, c.line);
    EXPECT_NE(p.error.reason.find(c.reason), std::string::npos) << p.error.reason;
  }
  // Errors are printed as "file:line: reason".
  EXPECT_EQ(DescribeLimitsError({7, "bad"}, "limits.ini"), "limits.ini:7: bad");
  const LimitsParse missing = ReadLimitsFile("/nonexistent/limits.ini");
  EXPECT_FALSE(missing.limits);
  EXPECT_EQ(missing.error.line, 0);
  // A device that never ends is refused after the size limit, not read on.
  const LimitsParse endless = ReadLimitsFile("/dev/zero");
  EXPECT_FALSE(endless.limits);
  EXPECT_NE(endless.error.reason.find("is larger than 1024 KiB"), std::string::npos) << endless.error.reason;
}

}  // namespace
