// The alarm indicator's text and level, and the alarm list's filter.

#include "limits/alarmview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kestrova;

// Builds one episode; only an acknowledged one gets an Acknowledgement, so the fixed "ops" entry
// marks it as acknowledged without any test depending on who or when.
AlarmEpisode Episode(int channel, Severity severity, bool active, bool acknowledged) {
  AlarmEpisode e;
  e.channel = channel;
  e.severity = severity;
  e.active = active;
  if (acknowledged) e.acknowledged = Acknowledgement{"ops", 1000};
  return e;
}

// Short aliases keep each case table row on one line.
constexpr Severity W = Severity::Warning, C = Severity::Critical;

// Each case feeds a set of episodes through CountAlarms and then IndicatorFor, so the test checks
// the counting and the wording together rather than either one alone.
TEST(AlarmIndicator, TextAndLevelFollowTheUnacknowledgedEpisodes) {
  const struct {
    bool limits;
    std::vector<AlarmEpisode> episodes;
    AlarmLevel level;
    const char* text;
  } cases[] = {
      {false, {}, AlarmLevel::NoLimits, "No limits"},
      {true, {}, AlarmLevel::Quiet, "No alarms"},
      // Acknowledged episodes raise nothing; those still active are counted.
      {true, {Episode(21, C, true, true), Episode(21, W, false, true)}, AlarmLevel::Quiet, "No new alarms (1 active)"},
      {true, {Episode(21, W, false, false)}, AlarmLevel::Warning, "\u25B2 Warning: 1 unacknowledged"},
      // The worst unacknowledged one sets the level, an acknowledged critical does not.
      {true,
       {Episode(21, C, true, true), Episode(35, W, true, false), Episode(21, W, false, false)},
       AlarmLevel::Warning,
       "\u25B2 Warning: 2 unacknowledged"},
      {true,
       {Episode(21, W, true, false), Episode(35, C, false, false), Episode(11, W, false, true)},
       AlarmLevel::Critical,
       "\u25A0 CRITICAL: 2 unacknowledged"},
  };
  for (const auto& c : cases) {
    const AlarmIndication got = IndicatorFor(c.limits, CountAlarms(c.episodes));
    // The expected text is streamed with a level mismatch so that a failure names the case it came
    // from.
    EXPECT_EQ(got.level, c.level) << c.text;
    EXPECT_EQ(got.text, c.text);
  }
  // Large counts are grouped as the window's locale groups them.
  AlarmCounts many;
  // 1234567 with the default separator prints as "1,234,567".
  many.episodes = many.unacknowledged = 1234567;
  many.worst = W;
  EXPECT_EQ(IndicatorFor(true, many).text, "\u25B2 Warning: 1,234,567 unacknowledged");
  // With unacknowledged at 0 the text switches to the quiet form even though worst is still
  // Warning, and it reports active instead: 16906 with "." as the separator gives "16.906".
  many.unacknowledged = 0;
  many.active = 16906;
  EXPECT_EQ(IndicatorFor(true, many, ".").text, "No new alarms (16.906 active)");
}

TEST(AlarmFilter, KeepsWhatEachChoiceAsksFor) {
  // The four episodes cover every combination of active and acknowledged, and their severities are
  // mixed, so each filter choice keeps a different subset.
  const std::vector<AlarmEpisode> list = {
      Episode(21, W, true, false),   // 0 active
      Episode(21, C, false, false),  // 1 back in limits
      Episode(35, C, true, true),    // 2 acknowledged
      Episode(35, W, false, true),   // 3 cleared: the history
  };
  // Returns the indices of the kept episodes as digits, so "02" means only episodes 0 and 2 passed
  // the filter.
  auto kept = [&](const AlarmFilter& f) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (f.Keeps(list[i])) out += static_cast<char>('0' + i);
    return out;
  };
  // A default-constructed filter keeps everything; each of the others sets one choice, except the
  // last.
  AlarmFilter all, active, unacked, critical, noHistory, channel, criticalActive;
  active.activeOnly = true;
  unacked.unacknowledgedOnly = true;
  critical.criticalOnly = true;
  // hideCleared drops only the episode that is both inactive and acknowledged, giving "012".
  noHistory.hideCleared = true;
  channel.channel = 35;
  // Choices combine as a conjunction: critical keeps {1,2} and active keeps {0,2}, so together
  // only "2" passes.
  criticalActive.criticalOnly = criticalActive.activeOnly = true;
  EXPECT_EQ(kept(all), "0123");
  EXPECT_EQ(kept(active), "02");
  EXPECT_EQ(kept(unacked), "01");
  EXPECT_EQ(kept(critical), "12");
  EXPECT_EQ(kept(noHistory), "012");
  EXPECT_EQ(kept(channel), "23");
  EXPECT_EQ(kept(criticalActive), "2");
}

TEST(AlarmIndicator, OnlyACriticalEpisodeOpenedNowCallsForTheSound) {
  // As the cases read, the second argument counts the episodes already known. With 0, the critical
  // episode 0 is new, so the result is true. With 1, only the warning is new, and with 2 nothing
  // is.
  const std::vector<AlarmEpisode> list = {Episode(21, C, true, false), Episode(35, W, true, false)};
  EXPECT_TRUE(OpensCritical(list, 0));
  EXPECT_FALSE(OpensCritical(list, 1));  // the critical one was there before
  EXPECT_FALSE(OpensCritical(list, 2));
}

}  // namespace
