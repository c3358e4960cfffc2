// Records grouped into passes: gaps, captures opened out of time order and
// stamps that are not times.

#include "telemetry/passgroups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "limits/passstats.h"
#include "telemetry/stamptime.h"
#include "tools/capturewriter.h"

namespace {

using namespace kestrova;

// "2026-12-13 HH:MM:SS.000 UTC" for minute offset `minutes` after 08:00.
std::string At(double minutes) {
  const auto ms = static_cast<std::int64_t>(minutes * 60000);
  return gen::StampText(1797148800 + ms / 1000, static_cast<int>(ms % 1000));
}

struct Arrival {
  int type;
  std::string stamp;
  int millivolts = 8000;  // type-1 Battery Voltage
};

// The store after records arrive in this order, and the same records through
// the streaming grouper; both must group alike.
struct Grouped {
  RecordStore store;
  PassList fromStore, streamed;
};

void Group(const std::vector<Arrival>& arrivals, Grouped& g) {
  PassGrouper grouper;
  for (const Arrival& a : arrivals) {
    if (a.type == 1) {
      gen::Type1Raw r;
      r.batteryVoltage = static_cast<std::int16_t>(a.millivolts);
      g.store.AddType1(gen::EncodeType1(r).data(), a.stamp);
    } else {
      g.store.AddType2(gen::EncodeType2({}).data(), a.stamp);
    }
    grouper.Add(a.type, g.store.Count(a.type), a.stamp);
  }
  g.fromStore = GroupIntoPasses(g.store);
  g.streamed = grouper.Finish();
}

// Passes as "type-1 ranges | type-2 ranges" texts, e.g. "1-3 | 1-2".
std::vector<std::string> Shape(const PassList& list) {
  std::vector<std::string> shape;
  for (const Pass& p : list.Passes()) {
    std::string s;
    for (int t = 0; t < 2; ++t) {
      if (t) s += " |";
      for (const RecordRange& r : p.ranges[static_cast<std::size_t>(t)])
        s += " " + std::to_string(r.first) + "-" + std::to_string(r.end - 1);
    }
    shape.push_back(s);
  }
  return shape;
}

TEST(PassGrouping, AGapOfMoreThanTenMinutesStartsAPass) {
  Grouped g;
  Group({{1, At(0)},
         {2, At(0)},
         {1, At(5)},
         {2, At(15)},  // 10 minutes exactly: same pass
         {1, At(25.01)},
         {1, At(26)},
         {2, At(26)}},  // a little over 10 minutes: new pass
        g);
  const std::vector<std::string> expected = {" 1-2 | 1-2", " 3-4 | 3-3"};
  EXPECT_EQ(Shape(g.fromStore), expected);
  EXPECT_EQ(Shape(g.streamed), expected);
  const Pass& first = g.fromStore.Passes()[0];
  EXPECT_EQ(first.startMs, StampTimeMs(At(0)));
  EXPECT_EQ(first.endMs, StampTimeMs(At(15)));
  EXPECT_EQ(first.records, (std::array<std::size_t, 2>{2, 2}));
  EXPECT_EQ(g.fromStore.PassOf(1, 3), 1u);
  EXPECT_EQ(g.fromStore.PassOf(2, 2), 0u);
  EXPECT_FALSE(g.fromStore.PassOf(1, 5));
}

TEST(PassGrouping, CapturesOpenedOutOfTimeOrderGiveTimeOrderedPasses) {
  Grouped g;
  // The afternoon's capture first, then the morning's two passes, then a
  // record of the afternoon again (a third file overlapping the first).
  Group({{1, At(300)},
         {2, At(301)},
         {1, At(302)},
         {1, At(0)},
         {1, At(1)},
         {2, At(2)},
         {1, At(100)},
         {2, At(101)},
         {1, At(303)}},
        g);
  const std::vector<std::string> expected = {" 3-4 | 2-2", " 5-5 | 3-3", " 1-2 6-6 | 1-1"};
  EXPECT_EQ(Shape(g.fromStore), expected);
  EXPECT_EQ(Shape(g.streamed), expected);
  EXPECT_EQ(g.fromStore.Passes()[2].startMs, StampTimeMs(At(300)));
  EXPECT_EQ(g.fromStore.Passes()[2].endMs, StampTimeMs(At(303)));
  EXPECT_EQ(g.fromStore.PassOf(1, 6), 2u);
  EXPECT_EQ(g.fromStore.PassOf(1, 3), 0u);
}

TEST(PassGrouping, RecordsWithoutATimeStayInThePassTheyArrivedIn) {
  Grouped g;
  Group({{1, ""},
         {2, "T1;x"},  // before any time: with the first pass
         {1, At(0)},
         {1, "no time"},  // arrived in the first pass
         {1, At(100)},
         {2, "no time"},  // arrived in the second
         {1, At(1)}},     // back to the first (out of order)
        g);
  const std::vector<std::string> expected = {" 1-3 5-5 | 1-1", " 4-4 | 2-2"};
  EXPECT_EQ(Shape(g.fromStore), expected);
  EXPECT_EQ(Shape(g.streamed), expected);
  EXPECT_EQ(g.fromStore.Passes()[0].startMs, StampTimeMs(At(0)));  // untimed stamps do not count
  EXPECT_EQ(g.fromStore.Passes()[0].endMs, StampTimeMs(At(1)));

  Grouped none;
  Group({{1, ""}, {2, "x"}, {1, "y"}}, none);
  ASSERT_EQ(none.fromStore.Passes().size(), 1u);
  EXPECT_FALSE(none.fromStore.Passes()[0].startMs);
  EXPECT_EQ(Shape(none.fromStore), (std::vector<std::string>{" 1-2 | 1-1"}));

  Grouped empty;
  Group({}, empty);
  EXPECT_TRUE(empty.fromStore.Passes().empty());
}

TEST(PassGrouping, StatisticsAndAlarmsPerPassAndChannel) {
  Grouped g;
  Group({{1, At(0), 8000}, {1, At(1), 7000}, {1, At(2), 7500}, {1, At(100), 8100}, {1, At(101), 6900}}, g);
  LimitSet limits;
  ChannelLimits l;
  l.channel = 21;
  l.yellowLow = 7600;
  limits.Set(l);
  const std::vector<PassStats> stats = PassStatistics(g.store, g.fromStore, limits);
  ASSERT_EQ(stats.size(), 2u);
  const ChannelStats& v = stats[0][21];
  EXPECT_EQ(v.count, 3u);
  EXPECT_EQ(v.min, 7000);
  EXPECT_EQ(v.max, 8000);
  EXPECT_EQ(v.Mean(), 7500);
  EXPECT_EQ(v.violations, 2u);
  EXPECT_EQ(stats[1][21].violations, 1u);
  EXPECT_EQ(stats[0][35].count, 0u);  // no type-2 records
  const std::vector<std::size_t> alarms = AlarmsPerPass(g.fromStore, AlarmEpisodes(g.store, limits));
  EXPECT_EQ(alarms, (std::vector<std::size_t>{1, 1}));
}

}  // namespace
