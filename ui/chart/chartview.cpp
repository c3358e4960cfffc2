/*
 * Turns a visible range of records or times into what the chart draws. ValuePyramid keeps a
 * summary for each block of 256 entries, so ReduceByRecords and ReduceByTime can fill each pixel
 * column's min, max and mean without reading every value. ReduceByTime needs a pyramid built in
 * time order, and it uses the time index to turn each column's share of the span into positions.
 * The axis functions pick round steps and label texts, and the hit-testing functions map pixels
 * back to 1-based records, with 0 meaning none.
 */
#include "ui/chart/chartview.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "present/format.h"
#include "ui/model/chartfill.h"

namespace kestrova {

namespace {

// These are millisecond units, used for TimeStep's table and for choosing the tick format.
constexpr std::int64_t Second = 1000;
constexpr std::int64_t Minute = 60 * Second;
constexpr std::int64_t Hour = 60 * Minute;
constexpr std::int64_t Day = 24 * Hour;

// Merges one run into s. An empty run is skipped, so its infinite min and max never reach s. The
// first run with values sets min and max outright instead of comparing them with s's zero
// defaults.
void Add(ColumnStats& s, double& sum, double min, double max, double part, std::uint64_t count) {
  if (count == 0) return;
  if (s.count == 0) {
    s.min = min;
    s.max = max;
  } else {
    s.min = std::min(s.min, min);
    s.max = std::max(s.max, max);
  }
  s.count += count;
  sum += part;
}

// The mean covers counted records only; a column with none gets 0.
void Finish(ColumnStats& s, double sum) { s.mean = s.count ? sum / static_cast<double>(s.count) : 0; }

QDateTime Utc(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

}  // namespace

// --- ValuePyramid -----------------------------------------------------------

void ValuePyramid::Build(const std::vector<double>& values, const RecordMask* mask,
                         const std::vector<std::uint32_t>* order) {
  // Only pointers are kept, so values, mask and order must outlive the pyramid, and the pyramid
  // must be rebuilt after any of them changes.
  values_ = &values;
  mask_ = mask;
  order_ = order;
  size_ = order ? order->size() : values.size();
  const std::size_t n = size_;
  // Rounds up: 600 entries give 3 blocks, and the last holds 88.
  blocks_.assign((n + Block - 1) / Block, Summary{0, 0, 0, 0});
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    // Starting at +inf and -inf lets the first value set both bounds; a block with nothing counted
    // keeps count 0, and Add skips it.
    Summary s{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0, 0};
    const std::size_t end = std::min(n, (b + 1) * Block);
    for (std::size_t i = b * Block; i < end; ++i) {
      const double v = At(i);
      // NaN, infinite and masked-out entries are not counted, so a block's count can fall short of
      // its length.
      if (!std::isfinite(v) || (mask && !MaskBit(*mask, i))) continue;
      s.min = std::min(s.min, v);
      s.max = std::max(s.max, v);
      s.sum += v;
      ++s.count;
    }
    blocks_[b] = s;
  }
}

void ValuePyramid::Accumulate(std::size_t a, std::size_t b, ColumnStats& s, double& sum) const {
  if (!values_) return;
  b = std::min(b, Size());
  // Records one by one: the parts of blocks at either end.
  auto run = [&](std::size_t from, std::size_t to) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, part = 0;
    std::uint64_t count = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double x = At(i);
      if ((mask_ && !MaskBit(*mask_, i)) || !std::isfinite(x)) continue;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
      part += x;
      ++count;
    }
    Add(s, sum, lo, hi, part, count);
  };
  if (a >= b) return;
  // Rounds a up to a block boundary. With a = 100 and b = 1000, entries 100-255 are read one by
  // one, blocks 256-511 and 512-767 come from their summaries, and 768-999 are read one by one
  // because 768 + 256 passes 1000.
  const std::size_t firstFull = (a + Block - 1) / Block * Block;
  // The range lies inside one partial block, so no block summary applies.
  if (firstFull >= b) return run(a, b);
  run(a, firstFull);
  std::size_t i = firstFull;
  for (; i + Block <= b; i += Block) {
    const Summary& sm = blocks_[i / Block];
    Add(s, sum, sm.min, sm.max, sm.sum, sm.count);
  }
  run(i, b);
}

// --- Time mask -------------------------------------------------------------

RecordMask TimedMask(const StampTimeIndex& times, std::size_t records) {
  RecordMask mask((records + 63) / 64, 0);
  times.ForEachTimedRun([&](std::size_t first, std::size_t end) {
    end = std::min(end, records);
    for (std::size_t i = first; i < end;) {
      // When i is word-aligned and the run covers all 64 records of the word, the whole word is
      // set at once; otherwise single bits are set.
      if ((i & 63) == 0 && i + 64 <= end) {
        mask[i >> 6] = ~std::uint64_t{0};
        i += 64;
      } else {
        mask[i >> 6] |= std::uint64_t{1} << (i & 63);
        ++i;
      }
    }
  });
  return mask;
}

// --- Column reduction -------------------------------------------------------

std::vector<ColumnStats> ReduceByRecords(const ValuePyramid& p, std::size_t a, std::size_t b, int width) {
  std::vector<ColumnStats> columns(static_cast<std::size_t>(std::max(0, width)));
  const std::size_t n = b > a ? b - a : 0;
  const std::size_t w = columns.size();
  for (std::size_t c = 0; c < w; ++c) {
    ColumnStats& s = columns[c];
    // Integer division splits the records: 10 records over 4 columns give [a, a+2), [a+2, a+5),
    // [a+5, a+7) and [a+7, a+10). Neighbours share bounds, so each record lands in exactly one
    // column.
    s.first = a + n * c / w;
    s.end = a + n * (c + 1) / w;
    double sum = 0;
    p.Accumulate(s.first, s.end, s, sum);
    Finish(s, sum);
  }
  return columns;
}

std::vector<ColumnStats> ReduceByTime(const ValuePyramid& timedOnly, const StampTimeIndex& times, double t0, double t1,
                                      int width) {
  std::vector<ColumnStats> columns(static_cast<std::size_t>(std::max(0, width)));
  const std::size_t w = columns.size();
  if (w == 0) return columns;
  const double span = t1 - t0;
  auto bound = [&](std::size_t c) {
    // Column bound c as a time, rounded up to a whole millisecond before the lookup; with t0 = 0,
    // t1 = 1000 and width 4, the bounds are 0, 250, 500, 750 and 1000.
    const double t = t0 + span * static_cast<double>(c) / static_cast<double>(w);
    return times.PositionLowerBound(static_cast<std::int64_t>(std::ceil(t)));
  };
  std::size_t start = bound(0);
  for (std::size_t c = 0; c < w; ++c) {
    const std::size_t end = bound(c + 1);
    ColumnStats& s = columns[c];
    s.first = start;
    // Keeping end at least start means no column has a negative range, and each column starts
    // where the one before it ended.
    s.end = std::max(start, end);
    double sum = 0;
    timedOnly.Accumulate(s.first, s.end, s, sum);
    Finish(s, sum);
    start = s.end;
  }
  return columns;
}

// --- Value axis -------------------------------------------------------------

double NiceStep(double span, int parts) {
  // An empty, negative, NaN or infinite span gives a step of 1.
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / parts;
  // mag is the power of ten at or below raw, so f lies in [1, 10). A span of 37 in 5 parts gives
  // raw 7.4, which rounds up to a step of 10; a span of 0.3 gives raw 0.06, mag 0.01 and f 6, so
  // the step is 0.1.
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
  return nice * mag;
}

ValueAxis FitValueAxis(double mn, double mx, bool any, Form form) {
  // Bars fit the data as lines do: a voltage near 10,000 mV fills the strip
  // instead of a sliver over a 0-10,000 axis; they rise from 0 when 0 is in
  // view and from the axis's bottom otherwise.
  if (!any) mn = mx = 0;
  if (!any) {
    mn = std::min(mn, 0.0);
    mx = std::max(mx, 0.0);
  }
  ValueAxis axis;
  // In the DT form, values times 1000 are TimeStep's milliseconds. A span under 60 is widened by
  // 30 on each side, and the step is at least 1.
  if (form == Form::DT) {
    if (mx - mn < 60) {
      mn -= 30;
      mx += 30;
    }
    const double step = static_cast<double>(TimeStep(static_cast<std::int64_t>((mx - mn) * 1000), 5)) / 1000;
    axis.step = std::max(1.0, step);
  } else if (form == Form::M) {
    // Whole steps of at least 1, about 8 of them across the span.
    axis.step = std::max(1.0, std::ceil((mx - mn) / 8));
  } else {
    // A flat range is widened by 1 on each side so NiceStep gets a positive span.
    if (mx - mn < 1e-12) {
      mn -= 1;
      mx += 1;
    }
    axis.step = NiceStep(mx - mn, 5);
  }
  // The bounds snap outward to multiples of the step: values from 3 to 37 with step 10 give an
  // axis from 0 to 40.
  axis.lo = std::floor(mn / axis.step) * axis.step;
  axis.hi = std::ceil(mx / axis.step) * axis.step;
  // Keeps hi above lo when both snap to the same multiple, for example when every value is 0.
  if (axis.hi <= axis.lo) axis.hi = axis.lo + axis.step;
  return axis;
}

QString ValueAxisText(double value, double step, Form form) {
  if (form == Form::DT) {
    const auto ms = static_cast<std::int64_t>(std::llround(value * 1000));
    const QDateTime t = Utc(ms);
    // The step is compared in the same units as the values: a step of a day or more shows the date
    // only, and a step under 60 adds seconds.
    if (step >= static_cast<double>(Day) / 1000) return QLocale::c().toString(t, QStringLiteral("d MMM yyyy"));
    return QLocale::c().toString(t, step < 60 ? QStringLiteral("d MMM HH:mm:ss") : QStringLiteral("d MMM HH:mm"));
  }
  if (form == Form::M) {
    const double r = std::round(value);
    // Only whole values from 0 to 7 get a ModeName; any other value prints as a number.
    if (r >= 0 && r <= 7 && std::abs(r - value) < 1e-9) return ModeName(static_cast<int>(r));
    return QString::number(value, 'g', 6);
  }
  // A value smaller than a millionth of the step prints as 0, so a grid line a rounding error from
  // zero reads as 0.
  return QString::number(std::abs(value) < step / 1e6 ? 0.0 : value, 'g', 6);
}

// --- Time labels ------------------------------------------------------------

std::int64_t TimeStep(std::int64_t span, int maxTicks) {
  static constexpr std::int64_t Steps[] = {
      1,           2,           5,           10,          20,          50,          100,      200,        500,
      Second,      2 * Second,  5 * Second,  10 * Second, 15 * Second, 30 * Second, Minute,   2 * Minute, 5 * Minute,
      10 * Minute, 15 * Minute, 30 * Minute, Hour,        2 * Hour,    3 * Hour,    6 * Hour, 12 * Hour,  Day,
      2 * Day,     7 * Day,     14 * Day,    30 * Day,    91 * Day,    182 * Day,   365 * Day};
  maxTicks = std::max(1, maxTicks);
  // Takes the first step that fits at most maxTicks whole steps into the span. For an hour
  // (3,600,000 ms) with 5 ticks, 10 minutes gives 6 and is skipped, and 15 minutes gives 4.
  for (std::int64_t s : Steps)
    if (span / s <= maxTicks) return s;
  std::int64_t s = 365 * Day;
  while (span / s > maxTicks) s *= 2;
  return s;
}

QString TimeText(std::int64_t ms) { return QLocale::c().toString(Utc(ms), QStringLiteral("d MMM yyyy HH:mm:ss")); }

std::vector<TimeTick> TimeTicks(std::int64_t t0, std::int64_t t1, int maxTicks) {
  std::vector<TimeTick> ticks;
  if (t1 < t0) return ticks;
  const std::int64_t step = TimeStep(t1 - t0, maxTicks);
  const QDateTime d0 = Utc(t0), d1 = Utc(t1);
  const bool crossesDay = d0.date() != d1.date();
  const bool crossesYear = d0.date().year() != d1.date().year();
  QString format = step < Second   ? QStringLiteral("HH:mm:ss.zzz")
                   : step < Minute ? QStringLiteral("HH:mm:ss")
                                   : QStringLiteral("HH:mm");
  if (step >= Day)
    format = crossesYear ? QStringLiteral("d MMM yyyy") : QStringLiteral("d MMM");
  else if (crossesYear)
    format = QStringLiteral("d MMM yyyy ") + format;
  else if (crossesDay)
    format = QStringLiteral("d MMM ") + format;
  // Round times: multiples of the step since 1970 UTC, so day steps and
  // longer fall on midnights.
  auto floorDiv = [](std::int64_t x, std::int64_t y) { return x / y - ((x % y != 0) && ((x < 0) != (y < 0))); };
  // The first multiple of the step at or after t0: t0 = 1,000,500 with step 1000 gives 1,001,000.
  const std::int64_t first = floorDiv(t0 + step - 1, step) * step;
  std::vector<QString> texts;
  for (std::int64_t t = first; t <= t1; t += step) {
    ticks.push_back({t, QLocale::c().toString(Utc(t), format)});
    texts.push_back(ticks.back().text);
  }
  // Of neighbouring ticks with equal text, only the first is kept.
  const std::vector<std::size_t> keep = DistinctLabels(texts);
  std::vector<TimeTick> distinct;
  distinct.reserve(keep.size());
  for (std::size_t k : keep) distinct.push_back(std::move(ticks[k]));
  return distinct;
}

// --- Row labels -------------------------------------------------------------

std::vector<std::size_t> LabelRows(std::size_t a, std::size_t b) {
  std::vector<std::size_t> rows;
  if (b <= a) return rows;
  const ChartAxis axis = ChartAxisFor(b - a);
  const std::size_t every = axis.automatic ? 1 : std::max<std::size_t>(1, axis.every);
  // Rows are 1-based, so labels run from a + 1 up to b.
  for (std::size_t i = a + 1; i <= b; i += every) rows.push_back(i);
  return rows;
}

std::vector<std::size_t> DistinctLabels(const std::vector<QString>& texts) {
  std::vector<std::size_t> keep;
  const QString* last = nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each text is compared only with the last one kept, so equal texts that are not neighbours
    // both stay.
    if (last && *last == texts[i]) continue;
    keep.push_back(i);
    last = &texts[i];
  }
  return keep;
}

// --- Hit testing ------------------------------------------------------------

std::size_t RecordAtX(std::size_t a, std::size_t b, double plotLeft, double plotWidth, double x) {
  if (b <= a || plotWidth <= 0) return 0;
  const double t = (x - plotLeft) / plotWidth;
  if (t < 0 || t >= 1) return 0;
  // k is the 0-based offset. The min keeps it in range at the right edge, and + 1 makes it
  // 1-based. With a = 10, b = 20 over 100 pixels, x 55 pixels from the left gives t 0.55, k 5 and
  // record 16.
  const auto k = static_cast<std::size_t>(t * static_cast<double>(b - a));
  return a + std::min(k, b - a - 1) + 1;
}

double XOfRecord(std::size_t a, std::size_t b, double plotLeft, double plotWidth, std::size_t record) {
  if (b <= a) return plotLeft;
  // The middle of a record's share, matching RecordAtX: record 16 in that range gives (16 - 1 - 10
  // + 0.5) x 10 = 55.
  return plotLeft +
         (static_cast<double>(record) - 1 - static_cast<double>(a) + 0.5) * plotWidth / static_cast<double>(b - a);
}

std::size_t RecordAtColumn(const std::vector<ColumnStats>& columns, const StampTimeIndex& times, int column,
                           int reach) {
  const int w = static_cast<int>(columns.size());
  for (int d = 0; d <= reach; ++d) {
    // Searches outward, trying the left neighbour before the right one at each distance; at d = 0
    // both tries are the column itself.
    for (int c : {column - d, column + d}) {
      if (c < 0 || c >= w) continue;
      const ColumnStats& s = columns[static_cast<std::size_t>(c)];
      if (s.count == 0) continue;
      // s.first is a position in time order; RecordAtPosition turns it into a record index, which
      // + 1 makes 1-based.
      return times.RecordAtPosition(s.first) + 1;
    }
  }
  return 0;
}

}  // namespace kestrova
