// The chart's fill rules and its painting at small and large row counts.
#include <QDateTime>
#include <QSet>
#include <QTest>
#include <optional>

#include "telemetry/stamptime.h"
#include "ui/chart/chartpass.h"
#include "ui/chart/chartview.h"
#include "ui/chart/chartviewport.h"
#include "ui/chart/chartwidget.h"
#include "ui/model/chartfill.h"

using namespace kestrova;

namespace {

// Times of a record list, nullopt for a stamp that does not read as a time.
using Times = std::vector<std::optional<std::int64_t>>;

// Appends the times in list order, so list position i is record i of the index, counted from zero
// as KeyAt and LowerBound count it.
StampTimeIndex IndexOf(const Times& times) {
  StampTimeIndex index;
  for (const auto& t : times) index.Append(t);
  return index;
}

// Column stats over records [a, b), counting only records with `mask` set:
// the slow way.
ColumnStats Brute(const std::vector<double>& v, std::size_t a, std::size_t b, const RecordMask* mask = nullptr) {
  // Starts from a default ColumnStats and sets only the range, so an empty or fully masked range
  // reports count 0 with the range intact.
  ColumnStats s;
  s.first = a;
  s.end = b;
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) {
    if (mask && !MaskBit(*mask, i)) continue;
    // The first counted value seeds min and max, so whatever ColumnStats starts with never wins
    // over real values.
    if (s.count == 0) s.min = s.max = v[i];
    s.min = std::min(s.min, v[i]);
    s.max = std::max(s.max, v[i]);
    sum += v[i];
    ++s.count;
  }
  // With no counted records the mean is set to 0 rather than dividing by zero; CompareColumn then
  // skips min, max and mean.
  s.mean = s.count ? sum / static_cast<double>(s.count) : 0;
  return s;
}

// Range and count must match exactly, and so must min and max, since those are values picked from
// the data. The mean may differ in rounding when it is summed in a different grouping, so it gets
// a relative tolerance of 1e-9, or an absolute one below magnitude 1.
void CompareColumn(const ColumnStats& got, const ColumnStats& want, std::size_t c) {
  const QByteArray where = "column " + QByteArray::number(static_cast<qulonglong>(c));
  QVERIFY2(got.first == want.first && got.end == want.end && got.count == want.count, where.constData());
  if (want.count == 0) return;
  QVERIFY2(got.min == want.min && got.max == want.max, where.constData());
  QVERIFY2(std::abs(got.mean - want.mean) < 1e-9 * std::max(1.0, std::abs(want.mean)), where.constData());
}

// Dereferences the parsed time without a check, so callers pass only stamps that read as times.
std::int64_t Ms(const char* utc) { return *StampTimeMs(utc); }

}  // namespace

// Checks the chart's parts one by one: fill and labels, axis rules, column reduction, the time
// index, the viewport, hit testing and painting.
class ChartTest : public QObject {
  Q_OBJECT
 private slots:
  // Up to 40 rows every row is labelled; above that the step is rows / 40 rounded half to even: 41
  // gives 1.025 to 1, 60 gives 1.5 to 2, 100 gives 2.5 to 2, 140 gives 3.5 to 4, 1000000 gives
  // 25000.
  void axis_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("every");
    QTest::newRow("0") << 0 << true << 1;
    QTest::newRow("40") << 40 << true << 1;
    QTest::newRow("41") << 41 << false << 1;
    QTest::newRow("60 (tie to even)") << 60 << false << 2;
    QTest::newRow("100 (tie to even)") << 100 << false << 2;
    QTest::newRow("120") << 120 << false << 3;
    QTest::newRow("140 (tie to even)") << 140 << false << 4;
    QTest::newRow("1000000") << 1000000 << false << 25000;
  }
  void axis() {
    QFETCH(int, rows);
    QFETCH(bool, automatic);
    QFETCH(int, every);
    const ChartAxis a = ChartAxisFor(static_cast<std::size_t>(rows));
    QCOMPARE(a.automatic, automatic);
    // The step is compared only when the axis is not automatic.
    if (!automatic) QCOMPARE(a.every, static_cast<std::size_t>(every));
  }

  // Type-1 channels cut the label from character 11 on: a full stamp gives "10:23", a 13-character
  // stamp "10", a 10-character one nothing. For type-2 channels the rows fit a label taken 13
  // characters before "UTC", so "UTC" at index 13 gives "01234" and at index 12 the fallback.
  void labels_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("stamp");
    QTest::addColumn<QString>("label");
    QTest::newRow("type-1 time") << 12 << QByteArray("2015-12-12 10:23:45 UTC") << "10:23";
    QTest::newRow("type-1 empty stamp") << 12 << QByteArray() << "7";
    QTest::newRow("type-1 10 chars") << 0 << QByteArray("2015-12-12") << "";
    QTest::newRow("type-1 13 chars") << 0 << QByteArray("2015-12-12 10") << "10";
    QTest::newRow("type-2 time") << 35 << QByteArray("2015-12-12 10:23:45.123 UTC") << "10:23";
    QTest::newRow("type-2 UTC at 14th char") << 35 << QByteArray("0123456789abcUTC") << "01234";
    QTest::newRow("type-2 UTC too early") << 35 << QByteArray("0123456789abUTC") << "7";
    QTest::newRow("type-2 no UTC") << 39 << QByteArray("2015-12-12 10:23:45") << "7";
    QTest::newRow("type-2 empty stamp") << 33 << QByteArray() << "7";
    // The lone byte 0xB0 comes out as a degree sign, so stamp bytes are read as Windows-1252.
    QTest::newRow("Windows-1252") << 12
                                  << QByteArray(
                                         "2015-12-12 \xB0"
                                         "12:")
                                  << "°12:";
  }
  void labels() {
    QFETCH(int, channel);
    QFETCH(QByteArray, stamp);
    QFETCH(QString, label);
    // 7 is the row number used as the label when the stamp yields none, as the empty-stamp rows
    // show.
    QCOMPARE(ChartRowLabelFromStamp(channel, std::string_view(stamp.constData(), stamp.size()), 7), label);
  }

  // A fill copies the values, labels come from the store while it holds the
  // rows, and a reset store never makes the chart read freed records.
  void fillOwnsItsValues() {
    RecordStore store;
    std::uint8_t body[Type2BodyLen] = {};
    for (int i = 0; i < 3; ++i) {
      body[6] = static_cast<std::uint8_t>(100 + i);  // channel 35: (100 + i) / 10
      store.AddType2(body, "2015-12-12 10:2" + std::to_string(i) + ":00.000 UTC");
    }
    // Channel 35 on type-2 records, drawn as a line.
    const ChartContent c = ChartFill(store, 35, false);
    QCOMPARE(c.Rows(), std::size_t{3});
    // The body byte 102 divided by 10.
    QCOMPARE((*c.values)[2], 10.2);
    // Labels are numbered from 1: Label(3) is the third record, stamped 10:22.
    QCOMPARE(c.Label(3), QStringLiteral("10:22"));
    QCOMPARE(c.axis.automatic, true);
    QCOMPARE(c.bars, false);
    // After the store is emptied the values are still the fill's own, and the label falls back to
    // the row number.
    store.Reset();
    QCOMPARE((*c.values)[2], 10.2);
    QCOMPARE(c.Label(3), QStringLiteral("3"));
  }

  void paintsManyRowsWithFewLabels() {
    RecordStore store;
    std::uint8_t body[Type1BodyLen] = {};
    const std::size_t n = 200000;
    for (std::size_t i = 0; i < n; ++i) {
      // The cast keeps only the low byte, so channel 11 cycles through 0 to 255.
      body[28] = static_cast<std::uint8_t>(i);  // channel 11
      store.AddType1(body, "2015-12-12 10:23:45");
    }
    // Bars and lines are both painted, and both must obey the same label rule.
    for (bool bars : {true, false}) {
      ChartWidget chart;
      chart.resize(641, 289);
      chart.SetContent(ChartFill(store, 11, bars));
      chart.grab();  // paints
      const auto& painted = chart.PaintedLabels();
      // Never more than 40 labels, however many rows are filled.
      QVERIFY(!painted.empty() && painted.size() <= 40);
      QCOMPARE(painted.front(), std::size_t{1});
      // Each painted label sits on a row 1 + k * every, so labels keep the axis step even when
      // some are left out.
      for (std::size_t i : painted) QCOMPARE((i - 1) % chart.Content().axis.every, std::size_t{0});
    }
  }

  // --- Column reduction: the summaries equal a plain pass over each column.
  void columnsByRecords_data() {
    // The rows cover a range inside a small array, the whole of a large one, edges at odd places,
    // edges on multiples of 256, and exactly one record per column.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("width");
    QTest::newRow("inside one block") << 1000 << 10 << 200 << 7;
    QTest::newRow("across blocks") << 100000 << 0 << 100000 << 641;
    QTest::newRow("zoomed, odd edges") << 100000 << 12345 << 67891 << 600;
    QTest::newRow("block-aligned") << 4096 << 256 << 3840 << 14;
    QTest::newRow("one record per column") << 3000 << 100 << 700 << 600;
  }
  void columnsByRecords() {
    QFETCH(int, n);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, width);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = std::sin(static_cast<double>(i) * 0.01) * 100 + static_cast<double>(i % 13);
    ValuePyramid p;
    p.Build(v);
    // Splits records [a, b) into exactly `width` columns.
    const auto cols = ReduceByRecords(p, static_cast<std::size_t>(a), static_cast<std::size_t>(b), width);
    QCOMPARE(cols.size(), static_cast<std::size_t>(width));
    QCOMPARE(cols.front().first, static_cast<std::size_t>(a));
    QCOMPARE(cols.back().end, static_cast<std::size_t>(b));
    for (std::size_t c = 0; c < cols.size(); ++c) {
      CompareColumn(cols[c], Brute(v, cols[c].first, cols[c].end), c);
      // Together with the front and back checks, this shows the columns cover [a, b) with no gap
      // and no overlap.
      if (c) QCOMPARE(cols[c].first, cols[c - 1].end);
    }
  }

  // A 40-60 mA current reads as a band from 40 to 60 with its mean.
  void bandOfACurrent() {
    std::vector<double> v;
    // Alternates 40 and 60, so each of the 10 columns of 100 records holds 50 of each and has mean
    // 50.
    for (int i = 0; i < 1000; ++i) v.push_back(i % 2 ? 60 : 40);
    ValuePyramid p;
    p.Build(v);
    const auto cols = ReduceByRecords(p, 0, v.size(), 10);
    for (const ColumnStats& c : cols) {
      QCOMPARE(c.min, 40.0);
      QCOMPARE(c.max, 60.0);
      QCOMPARE(c.mean, 50.0);
      QCOMPARE(c.count, std::size_t{100});
    }
  }

  // --- Time index: places never go back; records without a time count nowhere.
  void timeIndex() {
    // Keys are the running maximum of the times seen so far: record 3 at t+500 takes t+1000, and
    // untimed record 4 keeps t+1000. Record 0 has no time before it, so its key is None.
    const std::int64_t t = Ms("2026-12-13 08:00:00");
    const Times times = {std::nullopt, t,        t + 1000, t + 500 /* goes back */,
                         std::nullopt, t + 3000, t + 3000, t + 90000};
    const StampTimeIndex idx = IndexOf(times);
    // Six of the eight records have their own time.
    QCOMPARE(idx.Timed(), std::size_t{6});
    QCOMPARE(idx.FirstTime(), t);
    QCOMPARE(idx.LastTime(), t + 90000);
    // IsTimed reports the record's own stamp, not its key: record 4 has a key but no time.
    QVERIFY(!idx.IsTimed(0) && idx.IsTimed(1) && !idx.IsTimed(4));
    const std::int64_t keys[] = {StampTimeIndex::None, t, t + 1000, t + 1000, t + 1000, t + 3000, t + 3000, t + 90000};
    for (std::size_t i = 0; i < times.size(); ++i) QCOMPARE(idx.KeyAt(i), keys[i]);
    struct Case {
      std::int64_t at;
      std::size_t first;
    };
    for (const Case& c : {Case{t - 1, 1}, Case{t, 1}, Case{t + 1, 2}, Case{t + 1000, 2}, Case{t + 1001, 5},
                          Case{t + 3000, 5}, Case{t + 3001, 7}, Case{t + 90001, 8}})
      QCOMPARE(idx.LowerBound(c.at), c.first);
  }

  // The pass around a record: a gap of exactly ten minutes stays in the
  // pass, a millisecond more starts a new one; records without a time go
  // with the place before them; none before the first time.
  void passAround() {
    // gap is ten minutes in milliseconds. Record 4 is exactly gap after record 3's key t+5000
    // (taken from record 2), so it stays in the pass. Record 5 is gap+1 after record 4, so a new
    // pass [5, 7) begins.
    const std::int64_t t = Ms("2026-12-13 08:00:00"), gap = 10 * 60000;
    const Times times = {std::nullopt,
                         t,
                         t + 5000,
                         std::nullopt,
                         t + 5000 + gap,
                         t + 5000 + 2 * gap + 1,
                         t + 2 * gap + 9000 /* goes back */,
                         t + 8 * gap};
    const StampTimeIndex idx = IndexOf(times);
    // Record 0 has no time before it, and 8 lies past the last record, so neither has a pass.
    QVERIFY(!PassAround(idx, 0));
    QVERIFY(!PassAround(idx, 8));
    struct Case {
      std::size_t record, first, end;
    };
    for (const Case& c : {Case{1, 1, 5}, Case{3, 1, 5}, Case{4, 1, 5}, Case{5, 5, 7}, Case{6, 5, 7}, Case{7, 7, 8}}) {
      // Passes are half-open [first, end) ranges of zero-based records.
      const auto pass = PassAround(idx, c.record);
      QVERIFY(pass);
      QCOMPARE(pass->first, c.first);
      QCOMPARE(pass->end, c.end);
    }
  }

  // Across many groups of 16, LowerBound agrees with a plain search.
  void timeIndexAcrossGroups() {
    Times times;
    for (int i = 0; i < 1000; ++i)
      times.push_back(i % 7 == 3 ? std::nullopt
                                 : std::optional<std::int64_t>(i / 3 * 1000 + (i % 11 == 0 ? -5000 : 0)));
    const StampTimeIndex idx = IndexOf(times);
    // A step of 777 from below the first time lands before, on, between and past the keys.
    for (std::int64_t at = -6000; at < 340000; at += 777) {
      std::size_t want = times.size();
      for (std::size_t i = 0; i < times.size(); ++i)
        if (idx.KeyAt(i) != StampTimeIndex::None && idx.KeyAt(i) >= at) {
          want = i;
          break;
        }
      QCOMPARE(idx.LowerBound(at), want);
    }
  }

  // Columns by time: records fall in the column of their own time (also
  // where stamps go back), records without a time are left out, and a gap
  // stays empty.
  void columnsByTime() {
    // Span [0, 110) in 11 columns gives 10 ms a column: times 0 and 0 go to column 0, 10 to column
    // 1, 20 to column 2, 100 to column 10; the untimed 99 goes nowhere.
    const Times times = {0, 0, 10, 20, std::nullopt, 100};
    const std::vector<double> v = {1, 2, 3, 4, 99, 5};
    const StampTimeIndex idx = IndexOf(times);
    ValuePyramid timed;
    // Building over TimeOrder lays the values out in time order, so each time column is a
    // contiguous run.
    timed.Build(v, nullptr, idx.TimeOrder());
    const auto cols = ReduceByTime(timed, idx, 0, 110, 11);
    QCOMPARE(cols[0].count, std::size_t{2});
    QCOMPARE(cols[0].min, 1.0);
    QCOMPARE(cols[0].max, 2.0);
    QCOMPARE(cols[0].mean, 1.5);
    QCOMPARE(cols[1].count, std::size_t{1});
    QCOMPARE(cols[1].mean, 3.0);
    QCOMPARE(cols[2].count, std::size_t{1});
    QCOMPARE(cols[2].max, 4.0);  // not the 99 of the record without a time
    for (int c = 3; c < 10; ++c) QCOMPARE(cols[static_cast<std::size_t>(c)].count, std::size_t{0});
    QCOMPARE(cols[10].count, std::size_t{1});
    QCOMPARE(cols[10].mean, 5.0);
    // A later file read first: each record in the column of its own time,
    // not stacked at the latest time read before it.
    const StampTimeIndex back = IndexOf({100, 0, 50});
    const std::vector<double> bv = {1, 2, 3};
    ValuePyramid backTimed;
    backTimed.Build(bv, nullptr, back.TimeOrder());
    const auto backCols = ReduceByTime(backTimed, back, 0, 110, 11);
    QCOMPARE(backCols[0].mean, 2.0);
    QCOMPARE(backCols[5].mean, 3.0);
    QCOMPARE(backCols[10].mean, 1.0);
    // The 1-based record number: column 5 holds the third record, time 50.
    QCOMPARE(RecordAtColumn(backCols, back, 5, 0), std::size_t{3});
    // Large: equal to a plain pass over each column's records.
    Times many;
    std::vector<double> w;
    for (int i = 0; i < 20000; ++i) {
      many.push_back(i % 5 == 0 ? std::nullopt
                                : std::optional<std::int64_t>((i / 50) * 7000 + i % 50 - (i % 97 == 1 ? 90000 : 0)));
      w.push_back(static_cast<double>((i * 37) % 101));
    }
    const StampTimeIndex big = IndexOf(many);
    ValuePyramid bigTimed;
    bigTimed.Build(w, nullptr, big.TimeOrder());
    // A range from 100000 to 2500000 ms over 333 columns, cutting through blocks and gaps.
    const auto wide = ReduceByTime(bigTimed, big, 100000, 2500000, 333);
    std::vector<double> inTimeOrder;  // columns hold positions of the time order
    // RecordAtPosition maps each time-order position back to its record, so Brute over this list
    // gives what each column should hold.
    for (std::size_t k = 0; k < big.Timed(); ++k) inTimeOrder.push_back(w[big.RecordAtPosition(k)]);
    for (std::size_t c = 0; c < wide.size(); ++c)
      CompareColumn(wide[c], Brute(inTimeOrder, wide[c].first, wide[c].end), c);
  }

  // --- Value axis.
  void valueAxis_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("any");
    QTest::addColumn<int>("form");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    // Bars and lines share the axis: close readings far from 0 fill the strip.
    QTest::newRow("battery near 10 V") << 9810.0 << 9990.0 << true << int(Form::I) << 9800.0 << 10000.0;
    QTest::newRow("line fits") << 40.0 << 60.0 << true << int(Form::I) << 40.0 << 60.0;
    QTest::newRow("all negative") << -5.0 << -2.0 << true << int(Form::D1) << -5.0 << -2.0;
    // Mixed signs round outward: -3 to 7 becomes -4 to 8.
    QTest::newRow("both signs") << -3.0 << 7.0 << true << int(Form::I) << -4.0 << 8.0;
    // A flat reading gets one unit each side; no data gives -1 to 1.
    QTest::newRow("flat line") << 5.0 << 5.0 << true << int(Form::I) << 4.0 << 6.0;
    QTest::newRow("nothing") << 0.0 << 0.0 << false << int(Form::I) << -1.0 << 1.0;
    // The modes axis keeps its exact range.
    QTest::newRow("modes") << 0.0 << 7.0 << true << int(Form::M) << 0.0 << 7.0;
    // Both ends round outward to multiples of 1800.
    QTest::newRow("dates") << 1797150000.0 << 1797160000.0 << true << int(Form::DT) << 1797148800.0 << 1797161400.0;
  }
  void valueAxis() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, any);
    QFETCH(int, form);
    QFETCH(double, lo);
    QFETCH(double, hi);
    const ValueAxis axis = FitValueAxis(min, max, any, static_cast<Form>(form));
    QCOMPARE(axis.lo, lo);
    QCOMPARE(axis.hi, hi);
  }

  void valueAxisTexts() {
    // Mode 2 prints as a name and mode 9 as a number; a date axis shows day and time at an hourly
    // step and the date with its year at a two-day step; a tiny D1 value prints as "0".
    QCOMPARE(ValueAxisText(2.0, 1, Form::M), QStringLiteral("Beacon"));
    QCOMPARE(ValueAxisText(9.0, 1, Form::M), QStringLiteral("9"));
    QCOMPARE(ValueAxisText(1797148800.0, 3600, Form::DT), QStringLiteral("13 Dec 08:00"));
    QCOMPARE(ValueAxisText(1797148800.0, 86400 * 2, Form::DT), QStringLiteral("13 Dec 2026"));
    QCOMPARE(ValueAxisText(1e-17, 0.5, Form::D1), QStringLiteral("0"));
  }

  // --- Time labels: the date where the span crosses a day, never two equal texts.
  void timeLabels_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("maxTicks");
    QTest::addColumn<QStringList>("texts");
    // Ticks fall on round steps inside the span; the date is added where the span crosses a day,
    // and the year where it crosses a year.
    QTest::newRow("hours in a day") << "2026-12-13 08:31:00"
                                    << "2026-12-13 12:10:00" << 5 << QStringList{"09:00", "10:00", "11:00", "12:00"};
    QTest::newRow("across midnight") << "2026-12-12 22:10:00"
                                     << "2026-12-13 01:00:00" << 4
                                     << QStringList{"12 Dec 23:00", "13 Dec 00:00", "13 Dec 01:00"};
    QTest::newRow("seconds") << "2026-12-13 08:31:07"
                             << "2026-12-13 08:31:40" << 4
                             << QStringList{"08:31:10", "08:31:20", "08:31:30", "08:31:40"};
    QTest::newRow("below a second") << "2026-12-13 08:31:07.100"
                                    << "2026-12-13 08:31:07.700" << 3
                                    << QStringList{"08:31:07.200", "08:31:07.400", "08:31:07.600"};
    QTest::newRow("days") << "2026-12-10 05:00:00"
                          << "2026-12-14 00:00:00" << 5 << QStringList{"11 Dec", "12 Dec", "13 Dec", "14 Dec"};
    QTest::newRow("across a year") << "2026-12-30 12:00:00"
                                   << "2027-01-02 00:00:00" << 4
                                   << QStringList{"31 Dec 2026", "1 Jan 2027", "2 Jan 2027"};
    // Over nineteen days with at most 12 ticks the step is two days; ticks fall on midnights, so
    // neither 10:00 end gets one and nine labels remain.
    QTest::newRow("ten at 10:00 on other days")
        << "2026-12-01 10:00:00"
        << "2026-12-20 10:00:00" << 12
        << QStringList{"3 Dec", "5 Dec", "7 Dec", "9 Dec", "11 Dec", "13 Dec", "15 Dec", "17 Dec", "19 Dec"};
  }
  void timeLabels() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, maxTicks);
    QFETCH(QStringList, texts);
    // Ms wants a C string, so the row's text goes through Latin-1.
    const auto ticks = TimeTicks(Ms(from.toLatin1().constData()), Ms(to.toLatin1().constData()), maxTicks);
    QStringList got;
    for (const TimeTick& t : ticks) got << t.text;
    QCOMPARE(got, texts);
    // No text may appear twice.
    QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), got.size());
  }

  void distinctLabels() {
    const std::vector<QString> texts = {"10:00", "10:00", "10:05", "10:00", "10:00", ""};
    // Keeps index 0 and each index whose text differs from the one before: the second 10:00 is
    // dropped, the 10:00 after 10:05 stays, and the empty last text differs, so it stays too.
    QCOMPARE(DistinctLabels(texts), (std::vector<std::size_t>{0, 2, 3, 5}));
    QVERIFY(DistinctLabels({}).empty());
  }

  // --- Zoomed labels: the label rule applied to the shown rows.
  void zoomedLabels_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // LabelRows gives the 1-based labelled rows of [a, b), starting at a + 1 and stepping by the
    // axis rule for b - a rows: 120 rows step 3 (40 labels), 100 rows step 2 (50 labels), 1000000
    // rows step 25000.
    QTest::newRow("40 shown: every row") << 500 << 540 << 40 << 501 << 502;
    QTest::newRow("41 shown") << 0 << 41 << 41 << 1 << 2;
    QTest::newRow("120 shown: every 3rd") << 1000 << 1120 << 40 << 1001 << 1004;
    QTest::newRow("100 shown: every 2nd") << 7 << 107 << 50 << 8 << 10;
    QTest::newRow("1,000,000") << 0 << 1000000 << 40 << 1 << 25001;
  }
  void zoomedLabels() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, second);
    const auto rows = LabelRows(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
    QCOMPARE(rows.size(), static_cast<std::size_t>(count));
    QCOMPARE(rows[0], static_cast<std::size_t>(first));
    QCOMPARE(rows[1], static_cast<std::size_t>(second));
  }

  // --- Hit testing: pixel to record and back.
  void hitTest_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("record");
    // Plot from x = 44, 600 pixels wide.
    QTest::newRow("left edge") << 0 << 3 << 44.0 << 1;
    QTest::newRow("first third") << 0 << 3 << 243.9 << 1;
    QTest::newRow("second third") << 0 << 3 << 244.0 << 2;
    QTest::newRow("right edge") << 0 << 3 << 643.9 << 3;
    QTest::newRow("outside left") << 0 << 3 << 43.9 << 0;
    QTest::newRow("outside right") << 0 << 3 << 644.0 << 0;
    QTest::newRow("zoomed") << 1000 << 1600 << 44.5 << 1001;
    // 1000000 records over 600 pixels; x = 344 is 300 pixels in, so 500000 records pass and the
    // hit is record 500001.
    QTest::newRow("many per pixel") << 0 << 1000000 << 344.0 << 500001;
    // An empty range hits nothing.
    QTest::newRow("nothing shown") << 5 << 5 << 100.0 << 0;
  }
  void hitTest() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(double, x);
    QFETCH(int, record);
    const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
    QCOMPARE(RecordAtX(ua, ub, 44, 600, x), static_cast<std::size_t>(record));
    // XOfRecord and RecordAtX must round-trip for each hit record.
    if (record)
      QCOMPARE(RecordAtX(ua, ub, 44, 600, XOfRecord(ua, ub, 44, 600, static_cast<std::size_t>(record))),
               static_cast<std::size_t>(record));
  }

  // --- Viewport: zoom keeps what lies under the pointer, within bounds.
  void viewportZoom_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("wantA");
    QTest::addColumn<int>("wantB");
    // Plot: 600 pixels from x = 44.
    QTest::newRow("in at the centre") << 1000 << 0 << 1000 << 0.8 << 344.0 << 100 << 900;
    QTest::newRow("in at the left edge") << 1000 << 0 << 1000 << 0.5 << 44.0 << 0 << 500;
    QTest::newRow("in at the right edge") << 1000 << 0 << 1000 << 0.5 << 644.0 << 500 << 1000;
    // A pointer left of the plot acts as the left edge, so the first record stays and the span
    // halves to [200, 300).
    QTest::newRow("pointer left of the plot") << 1000 << 200 << 400 << 0.5 << 0.0 << 200 << 300;
    // A span of 5 times 0.1 is raised to 4; around the centre record that gives [501, 505).
    QTest::newRow("no narrower than 4 rows") << 1000 << 500 << 505 << 0.1 << 344.0 << 501 << 505;
    // With fewer than 4 rows all of them stay shown.
    QTest::newRow("3 rows: all of them") << 3 << 0 << 3 << 0.1 << 344.0 << 0 << 3;
    QTest::newRow("out past the end") << 1000 << 900 << 1000 << 1.25 << 644.0 << 875 << 1000;
    // A span wider than all rows clamps to [0, 1000), no longer zoomed.
    QTest::newRow("out to everything") << 1000 << 400 << 600 << 100.0 << 344.0 << 0 << 1000;
  }
  void viewportZoom() {
    QFETCH(int, rows);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(double, factor);
    QFETCH(double, x);
    QFETCH(int, wantA);
    QFETCH(int, wantB);
    ChartViewport view;
    view.SetPlot(44, 600);
    view.SetRecords(static_cast<std::size_t>(rows), nullptr, false, false);
    // Zooms from the whole view to span b - a placed at a: holding the pointer's fraction f of the
    // plot gives first = f * (rows - span), so x is chosen to make that a. For [200, 400) of 1000,
    // x = 44 + 600 * 200 / 800 = 194.
    view.ZoomAt(static_cast<double>(b - a) / rows, 44 + 600.0 * a / std::max(1, rows - (b - a)));
    QCOMPARE(view.First(), static_cast<std::size_t>(a));
    QCOMPARE(view.End(), static_cast<std::size_t>(b));
    view.ZoomAt(factor, x);
    QCOMPARE(view.First(), static_cast<std::size_t>(wantA));
    QCOMPARE(view.End(), static_cast<std::size_t>(wantB));
    QCOMPARE(view.Zoomed(), wantA > 0 || wantB < rows);
  }

  // Panning moves by the span's share of a pixel and stops at either end;
  // a zoomed view scrolls to a marker out of view, centring it.
  void viewportPanAndMarker_data() {
    QTest::addColumn<double>("pixels");
    QTest::addColumn<int>("marker");
    QTest::addColumn<int>("wantA");
    QTest::addColumn<int>("wantB");
    // Records [300, 400) of 1000 over 600 pixels.
    QTest::newRow("pan right") << 60.0 << 0 << 290 << 390;
    QTest::newRow("pan left") << -60.0 << 0 << 310 << 410;
    // A pan is clamped at either end, keeping the 100-record span.
    QTest::newRow("pan past the start") << 6000.0 << 0 << 0 << 100;
    QTest::newRow("pan past the end") << -60000.0 << 0 << 900 << 1000;
    QTest::newRow("marker in view stays") << 0.0 << 350 << 300 << 400;
    // Marker 701 is zero-based record 700, centred in a 100-record span: [650, 750).
    QTest::newRow("marker later") << 0.0 << 701 << 650 << 750;
    // Centring is clamped at the ends: marker 1000 gives [900, 1000), marker 3 gives [0, 100).
    QTest::newRow("marker near the end") << 0.0 << 1000 << 900 << 1000;
    QTest::newRow("marker near the start") << 0.0 << 3 << 0 << 100;
  }
  void viewportPanAndMarker() {
    QFETCH(double, pixels);
    QFETCH(int, marker);
    QFETCH(int, wantA);
    QFETCH(int, wantB);
    ChartViewport view;
    view.SetPlot(44, 600);
    view.SetRecords(1000, nullptr, false, false);
    // Takes the whole view to [300, 400) by the placement rule: x = 44 + 600 * 300 / 900 = 244.
    view.ZoomAt(0.1, 44 + 600 * 300.0 / 900);
    QCOMPARE(view.First(), std::size_t{300});
    if (pixels != 0) view.PanBy(pixels);
    const bool moved = view.KeepInView(static_cast<std::size_t>(marker));
    QCOMPARE(view.First(), static_cast<std::size_t>(wantA));
    QCOMPARE(view.End(), static_cast<std::size_t>(wantB));
    // A marker moves the view only when it is set and outside records 301 to 400 as 1-based
    // numbers; 0 means no marker.
    QCOMPARE(moved, marker != 0 && (marker <= 300 || marker > 400));
    if (marker) QVERIFY(!std::isnan(view.MarkerX(static_cast<std::size_t>(marker))));
    if (marker)
      QCOMPARE(view.RecordAt(view.MarkerX(static_cast<std::size_t>(marker)), {}), static_cast<std::size_t>(marker));
  }

  // Switching the time axis keeps the shown records in view both ways; the
  // time axis never narrows below its shortest span, and records without a
  // time are never shown as first or last.
  void viewportTimeAxis() {
    Times times;
    for (int i = 0; i < 1000; ++i)
      times.push_back(i % 10 == 9 ? std::nullopt : std::optional<std::int64_t>(1000000 + i * 1000));
    const StampTimeIndex idx = IndexOf(times);
    ChartViewport view;
    view.SetPlot(44, 600);
    view.SetRecords(times.size(), &idx, false, false);
    view.ZoomAt(0.1, 44 + 600 * 300.0 / 900);  // records [300, 400)
    view.SetTimeAxis(true);
    QVERIFY(view.TimeAxis() && view.Zoomed());
    QCOMPARE(view.T0(), 1300000.0);
    // The time span is end-exclusive: record 399 is untimed, so it takes record 398's 1398000,
    // plus 1.
    QCOMPARE(view.T1(), 1398001.0);  // record 399 has no time: the place of 398
    QCOMPARE(view.ShownFirst(), std::size_t{300});
    QCOMPARE(view.ShownEnd(), std::size_t{400});
    // Turning the time axis off restores the same record range.
    view.SetTimeAxis(false);
    QCOMPARE(view.First(), std::size_t{300});
    QCOMPARE(view.End(), std::size_t{400});
    view.SetTimeAxis(true);
    // A tiny factor tries to zoom far below one record; the span stops at ShortestSpan.
    view.ZoomAt(0.0001, 344);
    QCOMPARE(view.T1() - view.T0(), ChartViewport::ShortestSpan);
    view.ShowAll();
    QVERIFY(!view.Zoomed());
    QCOMPARE(view.WholeT0(), std::int64_t{1000000});
    // The last timed record is 998, so the whole span ends at its time plus 1.
    QCOMPARE(view.WholeT1(), std::int64_t{1000000 + 998 * 1000 + 1});
    // No times: the time axis cannot be switched on.
    const StampTimeIndex none = IndexOf(Times(5, std::nullopt));
    // With no timed records the time axis is refused, both when records are set and when asked for
    // later.
    view.SetRecords(5, &none, true, false);
    QVERIFY(!view.TimeAxis());
    view.SetTimeAxis(true);
    QVERIFY(!view.TimeAxis());
  }

  // On the time axis a click next to a lone record still finds it.
  void hitTestByTime() {
    const Times times = {0, 50, 51, 100};
    const StampTimeIndex idx = IndexOf(times);
    ValuePyramid timed;
    const std::vector<double> v = {1, 2, 3, 4};
    timed.Build(v, nullptr, idx.TimeOrder());
    // 101 columns over [0, 101) give one ms a column, so each time is its own column.
    const auto cols = ReduceByTime(timed, idx, 0, 101, 101);
    // Results are 1-based records, 0 for none; the last argument acts as a reach in columns.
    // Column 52 is nearer 51 (record 3) than 50; column 25 is 25 from anything, too far.
    QCOMPARE(RecordAtColumn(cols, idx, 50, 2), std::size_t{2});
    QCOMPARE(RecordAtColumn(cols, idx, 52, 2), std::size_t{3});  // the nearer column
    QCOMPARE(RecordAtColumn(cols, idx, 98, 2), std::size_t{4});
    QCOMPARE(RecordAtColumn(cols, idx, 25, 2), std::size_t{0});
  }

  // With all records shown and no more records than pixels, the chart draws
  // the fill's labels and says nothing more.
  void wholeRangeIsUnchanged() {
    RecordStore store;
    std::uint8_t body[Type1BodyLen] = {};
    // Ten records share each minute from 10:10 to 10:21.
    for (int i = 0; i < 120; ++i) store.AddType1(body, "2015-12-12 10:" + std::to_string(10 + i / 10) + ":00");
    ChartWidget chart;
    chart.resize(641, 289);
    chart.SetContent(ChartFill(store, 0, true));
    chart.grab();
    QVERIFY(!chart.Zoomed());
    QVERIFY(chart.Caption().isEmpty());
    QCOMPARE(chart.PaintedLabels().front(), std::size_t{1});
    // 120 rows step by 3, so labels fall on rows 1, 4, 7 and on.
    for (std::size_t i : chart.PaintedLabels()) QCOMPARE((i - 1) % 3, std::size_t{0});
    // The first label carries the date; a label equal to the one before is
    // left out.
    QCOMPARE(chart.PaintedLabelTexts().front(), QStringLiteral("12 Dec 2015 10:10"));
    const QStringList& texts = chart.PaintedLabelTexts();
    QVERIFY(texts.size() > 2);
    // Rows 4, 7 and 10 share the 10:10 minute with row 1, so they are dropped as equal to the
    // label before.
    QVERIFY(!texts.mid(1).contains(QStringLiteral("10:10")));
    for (qsizetype k = 2; k < texts.size(); ++k) QVERIFY(texts[k] != texts[k - 1]);
  }

  void overlappingLabelsAreSkipped() {
    RecordStore store;
    std::uint8_t body[Type1BodyLen] = {};
    // Each stamp has its own minute, so any labels dropped are dropped because they overlap in 200
    // pixels, not because they repeat.
    for (int i = 0; i < 40; ++i) store.AddType1(body, "2015-12-12 10:" + std::to_string(10 + i) + ":45");
    ChartWidget chart;
    chart.resize(200, 120);
    chart.SetContent(ChartFill(store, 0, true));
    chart.grab();
    const auto& painted = chart.PaintedLabels();
    QVERIFY(painted.size() > 1 && painted.size() < 40);
    // A cleared chart paints no labels at all.
    chart.Clear();
    chart.grab();
    QVERIFY(chart.PaintedLabels().empty());
  }
};

// Runs every private slot under a QApplication; each _data slot supplies the rows for the test of
// the same name.
QTEST_MAIN(ChartTest)
#include "chart_test.moc"
