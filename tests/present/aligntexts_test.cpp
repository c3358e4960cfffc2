// "Align by time" without a window: which record each block shows, and the
// label that names its time and age.
#include "present/aligntexts.h"

#include <gtest/gtest.h>

#include "telemetry/stamptime.h"

using namespace kestrova;

namespace {

std::int64_t Ms(const char* utc) { return *StampTimeMs(utc); }

}  // namespace

TEST(AlignByTime, EachBlockShowsItsTypesLatestRecordAtOrBeforeTheShownTime) {
  // Type 1: 10:00:00, 10:00:10, 10:00:20, "x" (no time), 09:00:00 (an
  // earlier file read later). Type 2: 09:59:55, 10:00:10, 10:00:30.
  RecordStore store;
  const std::uint8_t body[Type1BodyLen] = {};
  for (const char* s : {"2026-12-13 10:00:00", "2026-12-13 10:00:10", "2026-12-13 10:00:20", "x", "2026-12-13 09:00"})
    store.AddType1(body, s);
  for (const char* s : {"2026-12-13 09:59:55", "2026-12-13 10:00:10", "2026-12-13 10:00:30"}) store.AddType2(body, s);
  std::array<StampTimeIndex, 2> index;
  index[0].Build(store, 1);
  index[1].Build(store, 2);
  const std::array<const StampTimeIndex*, 2> times{&index[0], &index[1]};
  struct Case {
    int type;
    std::size_t shown;
    bool newest;
    std::array<std::size_t, 2> want;
  } const cases[] = {
      {1, 1, false, {1, 1}},                         // 10:00:00 beside the type-2 record of 09:59:55
      {1, 2, false, {2, 2}},                         // the same time counts as before
      {1, 3, false, {3, 2}}, {1, 4, false, {4, 0}},  // no time: nothing to align by
      {1, 5, false, {5, 0}},                         // nothing of type 2 so early
      {2, 3, false, {3, 3}}, {2, 2, false, {2, 2}},
      {2, 1, false, {5, 1}},                        // 09:59:55: the 09:00 record read last is the latest before it
      {1, 5, true, {5, 3}},  {2, 1, true, {5, 1}},  // live: the newest of each type
      {1, 9, false, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AlignedRecords(store, times, c.type, c.shown, c.newest), c.want) << c.type << " #" << c.shown;
}

TEST(AlignByTime, BlockLabels) {
  const std::int64_t t = Ms("2026-12-13 14:25:01");
  struct Case {
    std::int64_t ms, other;
    const char* age;
  } const ages[] = {
      {t - 3000, t, "3 s earlier"},
      {t + 3000, t, "3 s later"},
      {t + 400, t, "same time"},
      {t - 125000, t, "2 min 5 s earlier"},
      {t - 120000, t, "2 min earlier"},
      {t + 4800000, t, "1 h 20 min later"},
      {t - 3 * 86400000 - 4 * 3600000, t, "3 d 4 h earlier"},
  };
  for (const Case& c : ages) EXPECT_EQ(AgeText(c.ms, c.other), QString::fromLatin1(c.age)) << c.age;
  EXPECT_EQ(AlignedBlockText(2, 7, t - 3000, t), QStringLiteral("type-2 from 14:24:58, 3 s earlier"));
  EXPECT_EQ(AlignedBlockText(1, 9, t, t - 3000), QStringLiteral("type-1 from 14:25:01, 3 s later"));
  EXPECT_EQ(AlignedBlockText(2, 7, Ms("2026-12-12 23:59:58"), t),
            QStringLiteral("type-2 from 12 Dec 23:59:58, 14 h 25 min earlier"));
  EXPECT_EQ(AlignedBlockText(1, 9, t, std::nullopt), QStringLiteral("type-1 from 14:25:01"));
  EXPECT_EQ(AlignedBlockText(1, 9, std::nullopt, t), QStringLiteral("type-1: stamp is not a time"));
  EXPECT_EQ(AlignedBlockText(2, 0, std::nullopt, t), QStringLiteral("type-2: none at or before 14:25:01"));
  EXPECT_EQ(AlignedBlockText(2, 0, std::nullopt, std::nullopt), QStringLiteral("type-2: none"));
}
