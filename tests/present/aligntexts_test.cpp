// "Align by time" without a window: which record each block shows, and the
// label that names its time and age.
#include "present/aligntexts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "present/beaconlog.h"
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
  // The date always, two lines at most, the other pass said.
  EXPECT_EQ(AlignedBlockText(2, 7, t - 3000, t), QStringLiteral("type-2: 13 Dec 2026 14:24:58\n3 s earlier"));
  EXPECT_EQ(AlignedBlockText(1, 9, t, t - 3000), QStringLiteral("type-1: 13 Dec 2026 14:25:01\n3 s later"));
  EXPECT_EQ(AlignedBlockText(2, 7, Ms("2026-12-12 23:59:58"), t, true),
            QStringLiteral("type-2: 12 Dec 2026 23:59:58\n14 h 25 min earlier, another pass"));
  EXPECT_EQ(AlignedBlockText(1, 9, t, std::nullopt, true), QStringLiteral("type-1: 13 Dec 2026 14:25:01"));
  EXPECT_EQ(AlignedBlockText(1, 9, std::nullopt, t), QStringLiteral("type-1: stamp is not a time"));
  EXPECT_EQ(AlignedBlockText(2, 0, std::nullopt, t), QStringLiteral("type-2: none at or before\n13 Dec 2026 14:25:01"));
  EXPECT_EQ(AlignedBlockText(2, 0, std::nullopt, std::nullopt), QStringLiteral("type-2: none"));
}

// Not aligned, both blocks show one record number: each names its own time
// once the two lie more than a minute apart.
TEST(AlignByTime, OwnTimesWhenTheBlocksLieApart) {
  const std::int64_t t = Ms("2026-12-13 21:59:00");
  struct Case {
    std::optional<std::int64_t> type1, type2;
    bool want;
  } const cases[] = {
      {t, t, false},
      {t, t + 60000, false},  // a minute is close enough
      {t, t + 60001, true},
      {t - 5 * 3600000, t, true},  // the sample's last type-2 record beside its type-1 record
      {t + 60001, t, true},
      {std::nullopt, t, false},  // nothing to compare
      {t, std::nullopt, false},
  };
  for (const Case& c : cases) EXPECT_EQ(BlocksNeedOwnTimes(c.type1, c.type2), c.want) << (c.type1 ? *c.type1 - t : -1);
}

// Selecting a channel of the other type: aligned, the moment stays; not
// aligned, the record number.
TEST(AlignByTime, RecordAfterTypeChange) {
  struct Case {
    bool aligned;
    std::array<std::size_t, 2> shown;
    int newType;
    std::size_t record, count, want;
  } const cases[] = {
      {false, {7, 7}, 2, 7, 40, 7},      {false, {7, 7}, 2, 7, 3, 7},  // the caller clamps
      {true, {700, 12}, 2, 700, 40, 12}, {true, {12, 700}, 1, 700, 900, 12},
      {true, {700, 0}, 2, 700, 40, 1},    // none at or before: the first
      {true, {700, 12}, 2, 700, 0, 700},  // no records of that type
  };
  for (const Case& c : cases)
    EXPECT_EQ(RecordAfterTypeChange(c.aligned, c.shown, c.newType, c.record, c.count), c.want)
        << c.aligned << " " << c.newType << " " << c.record;
}

// Two times lie in one pass unless the records of both types between them
// leave a gap that starts a pass.
TEST(AlignByTime, InOnePass) {
  RecordStore store;
  const std::uint8_t body[Type1BodyLen] = {};
  // Type 1 every 4 minutes 08:00-08:16, then 11:00; type 2 at 08:18 and
  // 08:27 (bridging the 11-minute gap from 08:16 to 08:27).
  for (const char* s : {"2026-12-13 08:00", "2026-12-13 08:04", "2026-12-13 08:08", "2026-12-13 08:12",
                        "2026-12-13 08:16", "2026-12-13 11:00"})
    store.AddType1(body, s);
  for (const char* s : {"2026-12-13 08:18", "2026-12-13 08:27"}) store.AddType2(body, s);
  std::array<StampTimeIndex, 2> index;
  index[0].Build(store, 1);
  index[1].Build(store, 2);
  const std::array<const StampTimeIndex*, 2> times{&index[0], &index[1]};
  struct Case {
    const char *a, *b;
    bool want;
  } const cases[] = {
      {"2026-12-13 08:00", "2026-12-13 08:27", true},   // 27 minutes, no gap over 10
      {"2026-12-13 08:27", "2026-12-13 08:00", true},   // either order
      {"2026-12-13 08:27", "2026-12-13 11:00", false},  // hours apart
      {"2026-12-13 08:00", "2026-12-13 11:00", false}, {"2026-12-13 08:16", "2026-12-13 08:16", true},
  };
  for (const Case& c : cases) EXPECT_EQ(InOnePass(times, Ms(c.a), Ms(c.b)), c.want) << c.a << " " << c.b;
  const std::array<const StampTimeIndex*, 2> type1Only{&index[0], nullptr};
  EXPECT_FALSE(InOnePass(type1Only, Ms("2026-12-13 08:16"), Ms("2026-12-13 08:27")));  // without type 2's bridge
}

// The beacon box shows the beacon at or before the shown moment.
TEST(BeaconAtTheMoment, LatestAtOrBefore) {
  const std::int64_t t = Ms("2026-12-13 10:00:00");
  // Received in this order: 10:00, 09:00 (an earlier file read later), two
  // at 10:05, one whose stamp is no time, the last one again (kept once).
  BeaconLog log;
  for (const auto& [stamp, text] : std::vector<std::pair<const char*, const char*>>{{"2026-12-13 10:00:00", "A"},
                                                                                    {"2026-12-13 09:00:00", "B"},
                                                                                    {"2026-12-13 10:05:00", "C"},
                                                                                    {"2026-12-13 10:05:00", "D"},
                                                                                    {"no fix", "E"},
                                                                                    {"no fix", "E"}})
    log.Add(stamp, text);
  ASSERT_EQ(log.size(), 5u);
  struct Case {
    std::optional<std::int64_t> ms;
    const char* stamp;
    bool newest;
    std::optional<std::size_t> want;
  } const cases[] = {
      {t - 3600001, "", false, std::nullopt},  // before every beacon
      {t - 3600000, "", false, 1},             // the same time counts
      {t - 1, "", false, 1},
      {t, "", false, 0},
      {t + 299999, "", false, 0},
      {t + 300000, "", false, 3},          // of two at one time, the later received
      {t + 86400000, "", false, 3},        // long after
      {std::nullopt, "no fix", false, 4},  // no time: the same stamp
      {std::nullopt, "other", false, std::nullopt},
      {t - 3600001, "", true, 4},  // following: the newest
  };
  for (const Case& c : cases)
    EXPECT_EQ(log.ToShow(c.ms, c.stamp, c.newest), c.want) << (c.ms ? *c.ms - t : -1) << c.stamp;

  // Beacons that arrive after a question, out of time order, are merged in.
  log.Add("2026-12-13 09:30:00", "F");
  log.Add("2026-12-13 10:05:00", "G");
  EXPECT_EQ(log.ToShow(t - 1, "", false), 5u);
  EXPECT_EQ(log.ToShow(t + 300000, "", false), 6u);
  EXPECT_EQ(log.At(6).text, QStringLiteral("G"));
  log.Clear();
  EXPECT_EQ(log.ToShow(t, "", true), std::nullopt);
  EXPECT_EQ(log.ToShow(std::nullopt, "no fix", false), std::nullopt);
}
