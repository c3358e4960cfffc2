// Go to, without a window: numbers in the locale's form, date-times through
// the stamp-time index, times of day on the shown record's day.
#include "present/goto.h"

#include <gtest/gtest.h>

#include "telemetry/stamptime.h"

using namespace kestrova;

namespace {

std::int64_t Ms(const char* utc) { return *StampTimeMs(utc); }

}  // namespace

TEST(GoTo, ResolvesNumbersAndTimes) {
  // Records 1..5: 08:00, (no time), 10:00, 09:00 (goes back), 11:00. A time
  // finds the record nearest at or after it over all records.
  StampTimeIndex times;
  for (const char* stamp : {"2026-12-13 08:00", "", "2026-12-13 10:00", "2026-12-13 09:00", "2026-12-13 11:00"})
    times.Append(StampTimeMs(stamp));
  const GoToRecords records{1, 5, Ms("2026-12-13 10:00"), &times};
  const QLocale german(QLocale::German, QLocale::Germany);
  struct Case {
    const char* input;
    std::size_t record;
    const char* error;  // start of the reason, when record is 0
  };
  for (const Case& c :
       {Case{"3", 3, ""}, Case{"#5", 5, ""}, Case{"6", 0, "There is no type-1 record 6: the type-1 "},
        Case{"-1", 0, "There is no type-1 record -1"}, Case{"2026-12-13 08:30", 4, ""}, Case{"2026-12-13 11:00", 5, ""},
        Case{"2026-12-13 11:01", 0, "No type-1 record is stamped"}, Case{"09:30", 3, ""}, Case{"2026-12-13", 1, ""},
        Case{"2026-12-14", 0, "No type-1 record is stamped"}, Case{"soon", 0, "\"soon\" is neither"},
        Case{" ", 0, "Type a record number"}}) {
    const GoToPlace got = ResolveGoTo(QString::fromLatin1(c.input), QLocale::c(), records);
    EXPECT_EQ(got.record, c.record) << c.input;
    if (c.record)
      EXPECT_TRUE(got.error.isEmpty()) << c.input << ": " << got.error.toStdString();
    else
      EXPECT_TRUE(got.error.startsWith(QString::fromLatin1(c.error))) << c.input << ": " << got.error.toStdString();
  }
  // The locale's group separators; the locale's own number texts in messages.
  GoToRecords many = records;
  many.count = 20000;
  EXPECT_EQ(ResolveGoTo(QStringLiteral("12.345"), german, many).record, 12345u);
  EXPECT_EQ(ResolveGoTo(QStringLiteral("20001"), german, many).error,
            QStringLiteral("There is no type-1 record 20.001: the type-1 records are 1 to 20.000."));
  // A time of day needs the shown record's date; a date-time needs a time.
  GoToRecords undated = records;
  undated.shownTime.reset();
  EXPECT_TRUE(ResolveGoTo(QStringLiteral("09:30"), QLocale::c(), undated).error.startsWith("The shown record's stamp"));
  const StampTimeIndex none;
  undated.times = &none;
  EXPECT_EQ(ResolveGoTo(QStringLiteral("2026-12-13 08:00"), QLocale::c(), undated).error,
            QStringLiteral("No type-1 record has a stamp that reads as a date-time."));
  EXPECT_EQ(ResolveGoTo(QStringLiteral("1"), QLocale::c(), GoToRecords{2, 0, {}, &times}).error,
            QStringLiteral("There are no type-2 records to go to."));
}

// The date-times of Go to, --since and --until: a date alone is its midnight.
TEST(GoTo, DateTimesAndDatesAlone) {
  EXPECT_EQ(ParseDateTime("2026-12-13"), ParseDateTime("2026-12-13 00:00"));
  EXPECT_EQ(ParseDateTime("2026-12-13 08:31 UTC"), Ms("2026-12-13 08:31"));
  EXPECT_EQ(*ParseDateTime(" 1970-01-01T00:01:00.250Z "), 60250);
  for (const char* bad : {"", "08:31", "yesterday", "2026-13-01", "1234"}) EXPECT_FALSE(ParseDateTime(bad)) << bad;
}
