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

// The index finds the first record at or after a time, in order (binary
// search) or not (scan), skipping stamps without a time.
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
  EXPECT_EQ(index.FirstAtOrAfter(Dec13 + 8 * 3600000 + 1), 1u);  // the first in record order
  EXPECT_EQ(index.FirstAtOrAfter(Dec13), 1u);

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
  EXPECT_EQ(steps.FirstAtOrAfter(Dec13 + 7 * 3600000), 1u);

  RecordStore none;
  none.AddType1(body, "pass 7");
  index.Build(none, 1);
  EXPECT_FALSE(index.AnyTime());
  EXPECT_EQ(index.FirstAtOrAfter(0), std::nullopt);
  index.Build(none, 2);  // no type-2 records
  EXPECT_FALSE(index.AnyTime());
}

}  // namespace
}  // namespace kestrova
