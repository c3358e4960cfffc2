// What the chart shows of a visible range: column summaries, the value axis,
// time and row labels, and the mapping between pixels and records. Plain
// functions and small indexes, no painting, so every rule can be checked
// directly.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "telemetry/channels.h"
#include "telemetry/timeindex.h"

namespace kestrova {

// Summary of the records that fall in one pixel column. `first` and `end`
// (0-based, end exclusive) bound the column's records; `count` is how many of
// them are counted (on the time axis only records with a time count).
struct ColumnStats {
  std::size_t first = 0, end = 0, count = 0;
  double min = 0, max = 0, mean = 0;
};

// Bits of a per-record flag, 64 records to a word.
using RecordMask = std::vector<std::uint64_t>;
inline bool MaskBit(const RecordMask& m, std::size_t i) { return (m[i >> 6] >> (i & 63)) & 1u; }

// Minimum, maximum, sum and count of the values per block of 256 records, so
// that summarising a range reads at most 2 x 255 values plus one entry per
// block. 32 bytes per block: 0.125 bytes per record.
class ValuePyramid {
 public:
  static constexpr std::size_t Block = 256;
  // With `mask`, only records whose bit is set are summarised. With `order`,
  // entry k summarised is values[order[k]] (records in time order), k < the
  // order's size.
  void Build(const std::vector<double>& values, const RecordMask* mask = nullptr,
             const std::vector<std::uint32_t>* order = nullptr);
  void Clear() { blocks_.clear(); }
  // Adds records [a, b) to `s` (whose first/end are left alone).
  void Accumulate(std::size_t a, std::size_t b, ColumnStats& s, double& sum) const;
  std::size_t MemoryBytes() const { return blocks_.capacity() * sizeof(Summary); }

 private:
  struct Summary {
    double min, max, sum;
    std::uint64_t count;
  };
  // An order made anew for more records than the values may name records
  // past them: those count as no value.
  double At(std::size_t k) const {
    const std::size_t i = order_ ? (*order_)[k] : k;
    return i < values_->size() ? (*values_)[i] : std::numeric_limits<double>::quiet_NaN();
  }
  std::size_t Size() const { return size_; }
  std::size_t size_ = 0;  // entries summarised, as of Build
  const std::vector<double>* values_ = nullptr;
  const RecordMask* mask_ = nullptr;
  const std::vector<std::uint32_t>* order_ = nullptr;
  std::vector<Summary> blocks_;
};

// The records of `times` (the first `records`) that have a time.
RecordMask TimedMask(const StampTimeIndex& times, std::size_t records);

// Columns of `width` pixels over records [a, b): column c holds records
// [a + (b - a) * c / width, a + (b - a) * (c + 1) / width).
std::vector<ColumnStats> ReduceByRecords(const ValuePyramid& p, std::size_t a, std::size_t b, int width);
// Columns of `width` pixels over times [t0, t1): column c holds the records
// whose own time lies in its share of the span, as positions of the time
// order [first, end) (see StampTimeIndex); `timedOnly` summarises the values
// in time order (ValuePyramid::Build with times.TimeOrder()).
std::vector<ColumnStats> ReduceByTime(const ValuePyramid& timedOnly, const StampTimeIndex& times, double t0, double t1,
                                      int width);

// Value axis: the bounds and grid step for values from `min` to `max`.
// Bars keep 0 in range (dates excepted: 0 is 1970); an empty or flat range
// is widened. Dates step in whole time units, modes in 1.
struct ValueAxis {
  double lo = 0, hi = 1, step = 1;
};
ValueAxis FitValueAxis(double min, double max, bool any, Form form);
// Texts of the value axis grid lines lo, lo + step, ... hi.
QString ValueAxisText(double value, double step, Form form);

// A step of 1, 2 or 5 times a power of ten that splits `span` into about
// `parts` parts.
double NiceStep(double span, int parts);

// Time axis labels: about `maxTicks` round times in [t0, t1] (ms since 1970
// UTC). Texts are "HH:mm" ("HH:mm:ss" below a minute, "HH:mm:ss.zzz" below a
// second), with "d MMM " in front when the span crosses a day (the date alone
// at day steps) and the year too when it crosses a year; never two equal
// texts.
struct TimeTick {
  std::int64_t ms;
  QString text;
};
std::vector<TimeTick> TimeTicks(std::int64_t t0, std::int64_t t1, int maxTicks);
// The step TimeTicks uses: the smallest round step that gives at most
// maxTicks ticks.
std::int64_t TimeStep(std::int64_t span, int maxTicks);
// One time as a date and time label: "13 Dec 2026 08:31:07".
QString TimeText(std::int64_t ms);

// Rows (1-based) the category axis labels when records [a, b) are shown:
// every row up to 40 rows, otherwise every round-half-even((b - a) / 40)
// rows, from the first shown row.
std::vector<std::size_t> LabelRows(std::size_t a, std::size_t b);
// Drops every label equal to the label kept before it.
std::vector<std::size_t> DistinctLabels(const std::vector<QString>& texts);

// Pixel <-> record on the record axis with records [a, b) over `plotWidth`
// pixels from `plotLeft`: the record (1-based) under x, or 0 outside; the
// centre of a record's share.
std::size_t RecordAtX(std::size_t a, std::size_t b, double plotLeft, double plotWidth, double x);
double XOfRecord(std::size_t a, std::size_t b, double plotLeft, double plotWidth, std::size_t record);
// On the time axis: the first record (1-based) in time order of column
// `column`, or of the nearest column with records within `reach` columns; 0
// if none.
std::size_t RecordAtColumn(const std::vector<ColumnStats>& columns, const StampTimeIndex& times, int column, int reach);

}  // namespace kestrova
