// The table export: header, rows, ranges by number and by time.
#include "files/table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "files_fixture.h"
#include "present/goto.h"

namespace kestrova::testing {
namespace {

// Type-1 records stamped 10:00, 09:00 (out of order), a text, 11:00; type-2
// records stamped 09:30 and 10:30.
RecordStore MixedStore() {
  RecordStore store;
  const Bytes t1 = MixedType1Body();
  const Bytes t2(Type2BodyLen, 0);
  store.AddType1(t1.data(), "2026-12-13 10:00:00 UTC");
  store.AddType1(t1.data(), "2026-12-13 09:00:00.5 UTC");
  store.AddType1(t1.data(), "no time");
  store.AddType1(t1.data(), "2026-12-13T11:00Z");
  store.AddType2(t2.data(), "2026-12-13 09:30 UTC");
  store.AddType2(t2.data(), "2026-12-13 10:30 UTC");
  return store;
}

QList<QByteArray> Lines(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  for (QByteArray& l : lines) l.chop(l.endsWith('\r') ? 1 : 0);
  return lines;
}

TEST(Table, HeaderHasTimeNumberAndCaptionsWithUnitsInUtf8) {
  const QByteArray h1 = TableHeader(1), h2 = TableHeader(2);
  EXPECT_TRUE(h1.startsWith("UTC time,Record,Errors OBC,SS256,RTC,Sat Mode,Sub Mode,Magnetometer X (nT),"));
  EXPECT_TRUE(h1.contains(",Gyroscope X (\xC2\xB0/S),"));
  EXPECT_TRUE(h1.endsWith(",Power SolarPanel 3 (mW)\r\n"));
  EXPECT_EQ(h1.count(','), 2 + 33 - 1);
  EXPECT_EQ(h2,
            "UTC time,Record,Status Device,RTC,Temp PA1 (C),Temp PA2 (C),Volt 3v3 dig (mV),Volt 3v3 RF (mV),"
            "Volt 3v3 PA (mV)\r\n");
}

TEST(Table, RowsCarryUtcTimeNumberAndDotDecimals) {
  const RecordStore store = MixedStore();
  QTemporaryDir dir;
  std::array<std::size_t, 2> written{};
  ASSERT_TRUE(WriteTableFiles(store, TableRange{}, dir.filePath("pass"), &written));
  EXPECT_EQ(written, (std::array<std::size_t, 2>{4, 2}));
  const QList<QByteArray> t1 = Lines(ReadAll(dir.filePath("pass-type1.csv")));
  ASSERT_EQ(t1.size(), 5);
  // Errors OBC 258, SS256 255, RTC 2^32-1 s as a UTC date-time, modes 0 0,
  // magnetometer 0.12345 and -0.12345 as integers, Curr 5V 102.5, Temp ADC -10.0.
  EXPECT_TRUE(t1[1].startsWith("2026-12-13 10:00:00.000,1,258,255,2106-02-07 06:28:15,0,0,0,0,")) << t1[1].data();
  EXPECT_TRUE(t1[1].contains(",102.5,-10.0,")) << t1[1].data();
  EXPECT_TRUE(t1[2].startsWith("2026-12-13 09:00:00.500,2,"));
  EXPECT_TRUE(t1[3].startsWith(",3,"));  // no time: the column stays empty
  const QList<QByteArray> t2 = Lines(ReadAll(dir.filePath("pass-type2.csv")));
  ASSERT_EQ(t2.size(), 3);
  EXPECT_EQ(t2[2], "2026-12-13 10:30:00.000,2,0,1970-01-01 00:00:00,0.0,0.0,0,0,0");
}

// A time range tests every record's own time, so records out of order are
// found; records without a time are left out. A number range is per type.
TEST(Table, RangesByTimeAndByNumber) {
  const RecordStore store = MixedStore();
  QTemporaryDir dir;
  struct Case {
    const char* name;
    TableRange range;
    std::vector<QByteArray> type1, type2;  // the Record column of each row
  };
  TableRange since0930;
  since0930.sinceMs = ParseDateTime("2026-12-13 09:30");
  TableRange until1000 = since0930;
  until1000.sinceMs.reset();
  until1000.untilMs = ParseDateTime("2026-12-13T10:00:00Z");
  TableRange both = since0930;
  both.untilMs = until1000.untilMs;
  TableRange numbers;
  numbers.first = {2, 2};
  numbers.last = {3, 9};
  const Case cases[] = {
      {"since", since0930, {"1", "4"}, {"1", "2"}},
      {"until", until1000, {"1", "2"}, {"1"}},
      {"both", both, {"1"}, {"1"}},
      {"numbers", numbers, {"2", "3"}, {"2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteTableFiles(store, c.range, dir.filePath(c.name)));
    for (int type : {1, 2}) {
      const QList<QByteArray> lines = Lines(ReadAll(TablePath(dir.filePath(c.name), type)));
      std::vector<QByteArray> numbersSeen;
      for (qsizetype i = 1; i < lines.size(); ++i) numbersSeen.push_back(lines[i].split(',')[1]);
      EXPECT_EQ(numbersSeen, type == 1 ? c.type1 : c.type2);
    }
  }
}

// A table that cannot be written is named in the error.
TEST(Table, FailureNamesTheFile) {
  const RecordStore store = MixedStore();
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("pass-type2.csv"));  // a folder in the way
  const WriteResult r = WriteTableFiles(store, TableRange{}, dir.filePath("pass"));
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.error.contains("pass-type2.csv")) << r.error.toStdString();
}

}  // namespace
}  // namespace kestrova::testing
