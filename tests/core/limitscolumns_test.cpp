// The batch paths that read a channel's values column by column (alarm
// episodes and per-pass statistics over a whole store) against the same
// rules applied record by record, on a generated store large enough to span
// several of the store's memory chunks, with every field reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "limits/alarms.h"
#include "limits/passstats.h"
#include "telemetry/passgroups.h"
#include "tools/capturewriter.h"

namespace {

using namespace kestrova;

struct Generated {
  RecordStore store;
  LimitSet limits;
};

// Random bodies that drift slowly (so violations come in runs), records of
// both types interleaved, a stamp shared by a few records, a gap of more
// than ten minutes now and then; limits at quantiles of each channel's
// values, a mode condition on some type-1 channels.
void Generate(Generated& g) {
  std::mt19937 rng(21);
  std::array<std::uint8_t, Type1BodyLen> body1{};
  std::array<std::uint8_t, Type2BodyLen> body2{};
  for (auto& b : body1) b = static_cast<std::uint8_t>(rng());
  for (auto& b : body2) b = static_cast<std::uint8_t>(rng());
  std::int64_t seconds = 1797148800;
  std::string stamp;
  // Past one chunk of type-1 bodies (about 30,000) and of type-2 bodies (about 131,000).
  for (int n = 0; n < 200000; ++n) {
    if (n % 3 == 0) {
      seconds += rng() % 500 == 0 ? 1200 : 1;
      stamp = gen::StampText(seconds, 0);
    }
    if (rng() % 4 == 0) {
      for (auto& b : body1)
        if (rng() % 8 == 0) b = static_cast<std::uint8_t>(b + rng() % 5 - 2);
      body1[ChannelTable[ModeChannel].position - BodyStart] = static_cast<std::uint8_t>(rng() % 4);
      g.store.AddType1(body1.data(), stamp);
    } else {
      for (auto& b : body2)
        if (rng() % 8 == 0) b = static_cast<std::uint8_t>(b + rng() % 5 - 2);
      g.store.AddType2(body2.data(), stamp);
    }
  }
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const int type = TypeOf(ch);
    std::vector<double> values;
    for (std::size_t i = 1; i <= g.store.Count(type); ++i) values.push_back(g.store.Value(ch, i));
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
    ChannelLimits l;
    l.channel = ch;
    if (ch % 3 != 0) l.redLow = at(0.03);
    l.yellowLow = at(0.1);
    if (ch % 4 != 1) l.yellowHigh = at(0.85);
    l.redHigh = at(0.95);
    l.persistence = 1 + ch % 3;
    if (type == 1 && ch % 5 == 0) l.modes = {1, 2};
    g.limits.Set(l);
  }
}

TEST(ColumnPaths, GiveWhatTheRecordByRecordRulesGive) {
  static Generated g;  // large: not on the stack
  Generate(g);
  ASSERT_GT(g.store.Type1Count(), 40000u);
  ASSERT_GT(g.store.Type2Count(), 140000u);

  // Alarm episodes: one tracker per channel fed every record of its type,
  // then ordered by the stamp their first record arrived with, type-1 first.
  std::vector<AlarmEpisode> expected;
  for (const int ch : g.limits.Channels()) {
    LimitSet one;
    one.Set(*g.limits.For(ch));
    AlarmTracker tracker(one);
    for (std::size_t i = 1; i <= g.store.Count(TypeOf(ch)); ++i) tracker.Add(g.store, TypeOf(ch), i);
    expected.insert(expected.end(), tracker.Episodes().begin(), tracker.Episodes().end());
  }
  std::stable_sort(expected.begin(), expected.end(), [](const AlarmEpisode& a, const AlarmEpisode& b) {
    const std::uint32_t ia = g.store.StampId(TypeOf(a.channel), a.firstRecord);
    const std::uint32_t ib = g.store.StampId(TypeOf(b.channel), b.firstRecord);
    return ia != ib ? ia < ib : TypeOf(a.channel) < TypeOf(b.channel);
  });
  const std::vector<AlarmEpisode> episodes = AlarmEpisodes(g.store, g.limits);
  ASSERT_GT(expected.size(), 1000u);
  ASSERT_EQ(episodes.size(), expected.size());
  for (std::size_t k = 0; k < episodes.size(); ++k) {
    const AlarmEpisode &e = episodes[k], &x = expected[k];
    SCOPED_TRACE("episode " + std::to_string(k) + " of channel " + std::to_string(x.channel));
    ASSERT_EQ(e.channel, x.channel);
    EXPECT_EQ(e.severity, x.severity);
    EXPECT_EQ(e.firstRecord, x.firstRecord);
    EXPECT_EQ(e.lastRecord, x.lastRecord);
    EXPECT_EQ(e.firstStamp, x.firstStamp);
    EXPECT_EQ(e.lastStamp, x.lastStamp);
    EXPECT_EQ(e.count, x.count);
    EXPECT_EQ(e.worstValue, x.worstValue);
    EXPECT_EQ(e.worstHigh, x.worstHigh);
    EXPECT_EQ(e.active, x.active);
  }

  // Per-pass statistics: each record's value and verdict on its own.
  const PassList passes = GroupIntoPasses(g.store);
  ASSERT_GT(passes.Passes().size(), 5u);
  const std::vector<PassStats> stats = PassStatistics(g.store, passes, g.limits);
  ASSERT_EQ(stats.size(), passes.Passes().size());
  for (std::size_t p = 0; p < stats.size(); ++p)
    for (int ch = 0; ch < ChannelCount; ++ch) {
      ChannelStats x;
      for (const RecordRange& r : passes.Passes()[p].ranges[static_cast<std::size_t>(TypeOf(ch) - 1)])
        for (std::size_t i = r.first; i < r.end; ++i) {
          const double v = g.store.Value(ch, i);
          if (x.count == 0 || v < x.min) x.min = v;
          if (x.count == 0 || v > x.max) x.max = v;
          x.sum += v;
          ++x.count;
          if (Check(*g.limits.For(ch), g.store.Body(TypeOf(ch), i)).severity != Severity::None) ++x.violations;
        }
      const ChannelStats& s = stats[p][static_cast<std::size_t>(ch)];
      SCOPED_TRACE("pass " + std::to_string(p) + " channel " + std::to_string(ch));
      EXPECT_EQ(s.count, x.count);
      EXPECT_EQ(s.min, x.min);
      EXPECT_EQ(s.max, x.max);
      EXPECT_EQ(s.sum, x.sum);
      EXPECT_EQ(s.violations, x.violations);
    }
}

}  // namespace
