#include "telemetry/stamptime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "telemetry/records.h"
#include "telemetry/timeindex.h"

namespace kestrova {
namespace {

// 2026-12-13 00:00 UTC in milliseconds since the epoch.
constexpr std::int64_t Dec13 = 1797120000000;

struct StampCase {
  const char* text;
  std::optional<std::int64_t> ms;
};

TEST(StampTime, ReadsStampsAndRefusesTheRest) {
  const StampCase cases[] = {
      // Valid forms.
      {"2026-12-13 08:31", Dec13 + (8 * 60 + 31) * 60000},
      {"2026-12-13 08:31:07", Dec13 + (8 * 60 + 31) * 60000 + 7000},
      {"2026-12-13T08:31:07", Dec13 + (8 * 60 + 31) * 60000 + 7000},
      {"2026-12-13 08:31:07 UTC", Dec13 + (8 * 60 + 31) * 60000 + 7000},
      {"2026-12-13T08:31:07Z", Dec13 + (8 * 60 + 31) * 60000 + 7000},
      {"2026-12-13 08:31:07.5", Dec13 + (8 * 60 + 31) * 60000 + 7500},
      {"2026-12-13 08:31:07.123456789Z", Dec13 + (8 * 60 + 31) * 60000 + 7123},
      {"1970-01-01 00:00", 0},
      {"1969-12-31 23:59:59", -1000},
      {"2024-02-29 12:00", 1709208000000},
      {"2000-02-29 00:00", 951782400000},
      // Fields out of range.
      {"2026-13-01 00:00", std::nullopt},
      {"2026-00-10 00:00", std::nullopt},
      {"2026-02-29 00:00", std::nullopt},
      {"1900-02-29 00:00", std::nullopt},
      {"2026-02-31 08:00", std::nullopt},
      {"2026-12-00 08:00", std::nullopt},
      {"2026-12-13 24:00", std::nullopt},
      {"2026-12-13 08:60", std::nullopt},
      {"2026-12-13 08:31:60", std::nullopt},
      // Garbage and near misses.
      {"", std::nullopt},
      {"pass 7", std::nullopt},
      {"2026-12-13", std::nullopt},
      {"2026-12-13 8:31", std::nullopt},
      {"26-12-13 08:31", std::nullopt},
      {"2026/12/13 08:31", std::nullopt},
      {"2026-12-13 08:31:07.", std::nullopt},
      {"2026-12-13 08:31:07.1234567890", std::nullopt},
      {"2026-12-13 08:31 CET", std::nullopt},
      {"2026-12-13 08:31;1;2", std::nullopt},
      {" 2026-12-13 08:31", std::nullopt},
      {"2026-12-13 08:31Z ", std::nullopt},
  };
  for (const StampCase& c : cases) EXPECT_EQ(StampTimeMs(c.text), c.ms) << '"' << c.text << '"';
}

TEST(StampTime, TimeOfDay) {
  EXPECT_EQ(TimeOfDayMs("08:31"), (8 * 60 + 31) * 60000);
  EXPECT_EQ(TimeOfDayMs("23:59:59.999"), 86399999);
  EXPECT_EQ(TimeOfDayMs("00:00"), 0);
  for (const char* bad : {"", "8:31", "24:00", "08:60", "08:31:", "08:31 UTC", "2026-12-13 08:31", "08-31"})
    EXPECT_EQ(TimeOfDayMs(bad), std::nullopt) << '"' << bad << '"';
}

// The index finds the record nearest at or after a time over all records,
// whether the stamps are in order or not, skipping stamps without a time.
TEST(StampTimeIndex, FirstAtOrAfter) {
  const std::uint8_t body[Type1BodyLen] = {};
  RecordStore ordered;
  for (const char* stamp : {"2026-12-13 08:00", "2026-12-13 08:00", "garbage", "2026-12-13 09:00", "2026-12-13 10:00"})
    ordered.AddType1(body, stamp);
  StampTimeIndex index;
  index.Build(ordered, 1);
  EXPECT_TRUE(index.AnyTime());
  EXPECT_TRUE(index.InOrder());
  EXPECT_EQ(index.FirstAtOrAfter(0), 1u);
  EXPECT_EQ(index.FirstAtOrAfter(Dec13 + 8 * 3600000 + 1), 4u);
  EXPECT_EQ(index.FirstAtOrAfter(Dec13 + 10 * 3600000), 5u);
  EXPECT_EQ(index.FirstAtOrAfter(Dec13 + 10 * 3600000 + 1), std::nullopt);

  RecordStore shuffled;
  for (const char* stamp : {"2026-12-13 10:00", "2026-12-13 08:00", "x", "2026-12-13 09:00"})
    shuffled.AddType1(body, stamp);
  index.Build(shuffled, 1);
  EXPECT_FALSE(index.InOrder());
  EXPECT_EQ(index.BackSteps(), 1u);
  EXPECT_EQ(index.FirstAtOrAfter(Dec13 + 8 * 3600000 + 1), 4u);  // 09:00, not the 10:00 read first
  EXPECT_EQ(index.FirstAtOrAfter(Dec13), 2u);

  // Read in steps as records arrive: the same answers as read at once.
  RecordStore growing;
  StampTimeIndex steps;
  growing.AddType1(body, "2026-12-13 08:00");
  steps.Extend(growing, 1);
  growing.AddType1(body, "2026-12-13 08:00");  // same stamp text, told apart by its text
  growing.AddType1(body, "2026-12-13 09:00");
  steps.Extend(growing, 1);
  EXPECT_EQ(steps.Indexed(), 3u);
  EXPECT_EQ(steps.FirstAtOrAfter(Dec13 + 8 * 3600000), 1u);
  EXPECT_EQ(steps.FirstAtOrAfter(Dec13 + 8 * 3600000 + 1), 3u);
  growing.AddType1(body, "2026-12-13 07:00");
  steps.Extend(growing, 1);
  EXPECT_FALSE(steps.InOrder());
  EXPECT_EQ(steps.FirstAtOrAfter(Dec13 + 7 * 3600000), 4u);

  RecordStore none;
  none.AddType1(body, "pass 7");
  index.Build(none, 1);
  EXPECT_FALSE(index.AnyTime());
  EXPECT_EQ(index.FirstAtOrAfter(0), std::nullopt);
  index.Build(none, 2);  // no type-2 records
  EXPECT_FALSE(index.AnyTime());
}

// Time order over stamps that go back (files opened out of order): the
// record nearest at or after a time, the latest at or before it, and the
// places where stamps go back.
TEST(StampTimeIndex, TimeOrderOverStampsThatGoBack) {
  constexpr std::int64_t H = 3600000;
  StampTimeIndex index;
  // Records 1..8: a later pass first, then two earlier passes, a record
  // without a time, and records sharing a time.
  const std::optional<std::int64_t> times[] = {20 * H, 21 * H, 10 * H, 11 * H, std::nullopt, 11 * H, 15 * H, 15 * H};
  for (const auto& t : times) index.Append(t);
  EXPECT_EQ(index.BackSteps(), 1u);
  index.Append(12 * H);  // record 9: back again, after 15:00
  EXPECT_EQ(index.BackSteps(), 2u);
  EXPECT_EQ(index.TimeOf(4), std::nullopt);
  EXPECT_EQ(index.TimeOf(6), 15 * H);
  struct Case {
    std::int64_t at;
    std::optional<std::size_t> atOrAfter, atOrBefore;
  } const cases[] = {
      {9 * H, 3, std::nullopt}, {10 * H, 3, 3}, {11 * H, 4, 6},     {11 * H + 1, 9, 6},        {14 * H, 7, 9},
      {15 * H, 7, 8},           {16 * H, 1, 8}, {20 * H + 1, 2, 1}, {22 * H, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.FirstAtOrAfter(c.at), c.atOrAfter) << c.at / H;
    EXPECT_EQ(index.LatestAtOrBefore(c.at), c.atOrBefore) << c.at / H;
  }
  ASSERT_NE(index.TimeOrder(), nullptr);
  EXPECT_EQ(*index.TimeOrder(), (std::vector<std::uint32_t>{2, 3, 5, 8, 6, 7, 0, 1}));
  EXPECT_LE(index.TimeOrder()->capacity(), index.Indexed());  // at most 4 bytes per record
  EXPECT_EQ(index.PositionLowerBound(15 * H), 4u);

  // Places (the latest time read up to a record) over records without a
  // time, before and after the first time that goes back: the same answers
  // whether the places are kept beside the runs or read from them.
  StampTimeIndex places;
  constexpr std::int64_t N = StampTimeIndex::None;
  const std::optional<std::int64_t> placed[] = {std::nullopt, 5 * H,        std::nullopt, 7 * H,
                                                3 * H,        std::nullopt, 9 * H,        4 * H};
  const std::int64_t keys[] = {N, 5 * H, 5 * H, 7 * H, 7 * H, 7 * H, 9 * H, 9 * H};
  for (std::size_t n = 0; n < std::size(placed); ++n) {
    places.Append(placed[n]);
    for (std::size_t i = 0; i <= n; ++i) EXPECT_EQ(places.KeyAt(i), keys[i]) << n << ' ' << i;
    EXPECT_EQ(places.TimeOf(n), placed[n]) << n;
    EXPECT_EQ(places.LastTime(), keys[n]) << n;
  }
  EXPECT_EQ(places.BackSteps(), 2u);
  for (const auto& [t, first] : std::vector<std::pair<std::int64_t, std::size_t>>{
           {N, 0}, {5 * H, 1}, {6 * H, 3}, {7 * H, 3}, {8 * H, 6}, {9 * H, 6}, {10 * H, 8}})
    EXPECT_EQ(places.LowerBound(t), first) << t / H;

  // Stamps in order, every one a time: positions are record numbers.
  StampTimeIndex ordered;
  for (std::int64_t t : {1, 2, 2, 5}) ordered.Append(t * H);
  EXPECT_EQ(ordered.TimeOrder(), nullptr);
  EXPECT_EQ(ordered.LatestAtOrBefore(2 * H), 3u);
  EXPECT_EQ(ordered.LatestAtOrBefore(4 * H), 3u);
  EXPECT_EQ(ordered.FirstAtOrAfter(2 * H), 2u);
  EXPECT_EQ(ordered.PositionLowerBound(3 * H), 3u);
}

}  // namespace
}  // namespace kestrova
