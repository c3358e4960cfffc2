/*
 * Holds the chart's visible range in one of two forms: records [a_, b_) or milliseconds [t0_,
 * t1_). It converts between the two when the time axis is switched. SetRecords comes first and
 * sets the row count and time index; zoom, pan and keep-in-view calls then move the range, clamped
 * to the whole data. ShownFirst, ShownEnd, MarkerX and RecordAt read the range back as records and
 * pixels, with left_ and width_ as the plot geometry.
 */
#include "ui/chart/chartviewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova {

void ChartViewport::SetRecords(std::size_t rows, const StampTimeIndex* times, bool timeAxis, bool keep) {
  rows_ = rows;
  times_ = times;
  // The time axis needs at least one timed record; otherwise the chart stays on records whatever
  // was asked.
  timeAxis_ = timeAxis && times_ && times_->Timed() > 0;
  if (!keep) ShowAll();
}

std::int64_t ChartViewport::WholeT0() const { return times_ && times_->Timed() ? times_->EarliestTime() : 0; }

std::int64_t ChartViewport::WholeT1() const {
  if (!times_ || !times_->Timed()) return 1;
  // The end is exclusive, one past the latest time, and at least ShortestSpan after the earliest,
  // so a single time still gets a width.
  return std::max(times_->LastTime() + 1, times_->EarliestTime() + static_cast<std::int64_t>(ShortestSpan));
}

void ChartViewport::SetTimeAxis(bool on) {
  on = on && times_ && times_->Timed() > 0;
  if (on == timeAxis_) return;
  // Read before the flag changes, because Zoomed tests the range of the axis in use.
  const bool zoomed = Zoomed();
  timeAxis_ = on;
  if (on) {
    // Keep the shown records in view.
    const std::size_t a = a_, b = b_;
    const double lo = static_cast<double>(WholeT0()), hi = static_cast<double>(WholeT1());
    t0_ = lo;
    t1_ = hi;
    // Only a zoomed record range is carried over; otherwise the whole time span shows.
    if (a > 0 || b < rows_) {
      t0_ = static_cast<double>(std::max(WholeT0(), times_->KeyAt(a)));
      t1_ = std::max(t0_ + ShortestSpan, static_cast<double>(times_->KeyAt(b ? b - 1 : 0)) + 1);
      t1_ = std::min(t1_, hi);
      t0_ = std::clamp(t0_, lo, std::max(lo, t1_ - ShortestSpan));
    }
  } else {
    // Show the records that were in view.
    a_ = 0;
    b_ = rows_;
    if (zoomed) {
      // The first records at or after each time bound, capped at rows and kept at least FewestRows
      // apart where the rows allow.
      a_ = std::min(times_->LowerBound(static_cast<std::int64_t>(std::ceil(t0_))), rows_);
      b_ = std::clamp(times_->LowerBound(static_cast<std::int64_t>(std::ceil(t1_))), std::min(rows_, a_ + FewestRows),
                      rows_);
      // Pulls a_ back when b_ has hit the end, so the range still spans FewestRows.
      a_ = std::min(a_, b_ - std::min(b_, FewestRows));
    }
  }
}

bool ChartViewport::Zoomed() const {
  if (timeAxis_) return t0_ > static_cast<double>(WholeT0()) || t1_ < static_cast<double>(WholeT1());
  return a_ > 0 || b_ < rows_;
}

void ChartViewport::ShowAll() {
  a_ = 0;
  b_ = rows_;
  t0_ = static_cast<double>(WholeT0());
  t1_ = static_cast<double>(WholeT1());
}

void ChartViewport::ZoomAt(double factor, double x) {
  if (rows_ == 0 || !(factor > 0)) return;
  // f is x's share of the plot, clamped to [0, 1]; the point under x keeps its place.
  const double f = std::clamp((x - left_) / width_, 0.0, 1.0);
  if (timeAxis_) {
    const double lo = static_cast<double>(WholeT0()), hi = static_cast<double>(WholeT1());
    const double span = std::clamp((t1_ - t0_) * factor, std::min(ShortestSpan, hi - lo), hi - lo);
    const double at = t0_ + f * (t1_ - t0_);
    t0_ = std::clamp(at - f * span, lo, hi - span);
    t1_ = t0_ + span;
  } else {
    const double n = static_cast<double>(rows_);
    const double span =
        std::clamp(std::round(static_cast<double>(b_ - a_) * factor), std::min(static_cast<double>(FewestRows), n), n);
    // For example, with 1000 rows all shown, factor 0.5 at the middle gives span 500 and at 500,
    // so a is 250 and the range becomes [250, 750).
    const double at = static_cast<double>(a_) + f * static_cast<double>(b_ - a_);
    const double a = std::clamp(std::round(at - f * span), 0.0, n - span);
    a_ = static_cast<std::size_t>(a);
    b_ = a_ + static_cast<std::size_t>(span);
  }
}

void ChartViewport::PanBy(double pixels) {
  if (rows_ == 0) return;
  if (timeAxis_) {
    const double span = t1_ - t0_;
    // Positive pixels move the range earlier by that many pixels' worth of span, and the span
    // stays the same. With 200 rows over 400 pixels, 100 pixels move a_ back by 50.
    t0_ =
        std::clamp(t0_ - pixels * span / width_, static_cast<double>(WholeT0()), static_cast<double>(WholeT1()) - span);
    t1_ = t0_ + span;
  } else {
    const double span = static_cast<double>(b_ - a_);
    const double a = std::clamp(std::round(static_cast<double>(a_) - pixels * span / width_), 0.0,
                                static_cast<double>(rows_) - span);
    a_ = static_cast<std::size_t>(a);
    b_ = a_ + static_cast<std::size_t>(span);
  }
}

void ChartViewport::ZoomToX(double x0, double x1) {
  if (rows_ == 0) return;
  const double f0 = std::clamp((std::min(x0, x1) - left_) / width_, 0.0, 1.0);
  const double f1 = std::clamp((std::max(x0, x1) - left_) / width_, 0.0, 1.0);
  if (timeAxis_) {
    const double lo = static_cast<double>(WholeT0()), hi = static_cast<double>(WholeT1());
    const double span = t1_ - t0_;
    const double a = t0_ + f0 * span, b = t0_ + f1 * span;
    // The selection keeps its centre and is widened to ShortestSpan, or cut down to the whole
    // span.
    const double want = std::clamp(b - a, std::min(ShortestSpan, hi - lo), hi - lo);
    const double mid = (a + b) / 2;
    t0_ = std::clamp(mid - want / 2, lo, hi - want);
    t1_ = t0_ + want;
    return;
  }
  const double span = static_cast<double>(b_ - a_);
  // Floor and ceil take in records that lie only partly under the selection.
  const auto a = static_cast<std::size_t>(std::floor(static_cast<double>(a_) + f0 * span));
  const auto b = static_cast<std::size_t>(std::ceil(static_cast<double>(a_) + f1 * span));
  ZoomToRecords(a, b);
}

void ChartViewport::ZoomToRecords(std::size_t first, std::size_t end) {
  if (rows_ == 0) return;
  end = std::min(end, rows_);
  first = std::min(first, end);
  if (timeAxis_) {
    const double lo = static_cast<double>(WholeT0()), hi = static_cast<double>(WholeT1());
    std::int64_t k0 = end > first ? times_->KeyAt(first) : StampTimeIndex::None;
    const std::int64_t k1 = end > first ? times_->KeyAt(end - 1) : StampTimeIndex::None;
    // A missing first key falls back to the earliest time.
    if (k1 == StampTimeIndex::None) return;  // no time among them
    if (k0 == StampTimeIndex::None) k0 = WholeT0();
    double a = static_cast<double>(k0), b = static_cast<double>(k1) + 1;
    if (b - a < ShortestSpan) {
      const double mid = (a + b) / 2;
      a = mid - ShortestSpan / 2;
      b = mid + ShortestSpan / 2;
    }
    const double want = std::min(b - a, hi - lo);
    t0_ = std::clamp(a, lo, hi - want);
    t1_ = t0_ + want;
    return;
  }
  const std::size_t fewest = std::min(rows_, FewestRows);
  // A short range grows to fewest records, with about half of the shortfall added before it, then
  // shifts back inside the rows. With fewest 10, [500, 504) becomes [497, 507).
  if (end - first < fewest) {
    const std::size_t grow = fewest - (end - first);
    first -= std::min(first, grow / 2);
    end = std::min(rows_, first + fewest);
    first = end - fewest;
  }
  a_ = first;
  b_ = end;
}

bool ChartViewport::KeepInView(std::size_t record) {
  // Returns whether the range moved. Nothing moves for a record out of range, when not zoomed, or
  // on the time axis for a record without its own time.
  if (record < 1 || record > rows_ || !Zoomed()) return false;
  if (timeAxis_) {
    // Each record at its own time.
    const std::optional<std::int64_t> own = times_->TimeOf(record - 1);
    const double t = own ? static_cast<double>(*own) : 0;
    if (!own || (t >= t0_ && t < t1_)) return false;
    const double span = t1_ - t0_;
    t0_ = std::clamp(t - span / 2, static_cast<double>(WholeT0()), static_cast<double>(WholeT1()) - span);
    t1_ = t0_ + span;
    return true;
  }
  if (record - 1 >= a_ && record - 1 < b_) return false;
  const std::size_t span = b_ - a_;
  const std::size_t centre = record - 1;
  // Centres on the record, clamped so the range ends by rows_, with its span unchanged.
  a_ = std::min(centre > span / 2 ? centre - span / 2 : 0, rows_ - span);
  b_ = a_ + span;
  return true;
}

std::size_t ChartViewport::ShownFirst() const {
  if (!timeAxis_) return a_;
  // Looks up the start of the time range, rounded up to a whole millisecond, and caps the result
  // at rows.
  return std::min(rows_, times_->LowerBound(static_cast<std::int64_t>(std::ceil(t0_))));
}

std::size_t ChartViewport::ShownEnd() const {
  if (!timeAxis_) return b_;
  return std::min(rows_, times_->LowerBound(static_cast<std::int64_t>(std::ceil(t1_))));
}

double ChartViewport::MarkerX(std::size_t record) const {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (record < 1 || record > rows_) return none;
  if (timeAxis_) {
    const std::optional<std::int64_t> own = times_->TimeOf(record - 1);
    if (!own || static_cast<double>(*own) < t0_ || static_cast<double>(*own) >= t1_) return none;
    // The right edge of the plot is its last pixel column.
    return std::min(XOfTime(static_cast<double>(*own)), left_ + width_ - 1);
  }
  if (record - 1 < a_ || record - 1 >= b_) return none;
  return XOfRecord(a_, b_, left_, width_, record);
}

std::size_t ChartViewport::RecordAt(double x, const std::vector<ColumnStats>& timeColumns) const {
  if (rows_ == 0 || x < left_ || x >= left_ + width_) return 0;
  if (timeAxis_) {
    // The pixel column relative to the plot, taking a record from up to 2 columns away when that
    // column is empty; a result past rows counts as none.
    const std::size_t r = RecordAtColumn(timeColumns, *times_, static_cast<int>(x - left_), 2);
    return r <= rows_ ? r : 0;
  }
  // x is moved half a pixel before it is mapped to a record.
  return RecordAtX(a_, b_, left_, width_, x + 0.5);
}

}  // namespace kestrova
