// The chart's viewport: which records or which time span the plot shows, and
// how zooming, panning and a marker move it. Plain data and arithmetic, no
// widgets, so every rule can be checked directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "telemetry/timeindex.h"
#include "ui/chart/chartview.h"

namespace kestrova {

// On the record axis the viewport shows records [First(), End()) (0-based);
// on the time axis the span [T0(), T1()) in ms since 1970 UTC, placed by a
// StampTimeIndex. The plot spans `width` pixels from `left`.
class ChartViewport {
 public:
  static constexpr std::size_t FewestRows = 4;  // the narrowest zoom on the record axis
  static constexpr double ShortestSpan = 2000;  // ms, the narrowest zoom on the time axis

  // New records: `times` places them (may be null; it must outlive its use),
  // on the time axis when `timeAxis` and any record has a time. Shows all
  // records unless `keep`.
  void SetRecords(std::size_t rows, const StampTimeIndex* times, bool timeAxis, bool keep);
  void SetPlot(double left, double width) {
    left_ = left;
    width_ = width > 0 ? width : 1;
  }
  double PlotLeft() const { return left_; }
  double PlotWidth() const { return width_; }

  std::size_t Rows() const { return rows_; }
  bool TimeAxis() const { return timeAxis_; }
  // Switches the axis, keeping what was shown in view. `on` needs a times
  // index with at least one time.
  void SetTimeAxis(bool on);

  std::size_t First() const { return a_; }
  std::size_t End() const { return b_; }
  double T0() const { return t0_; }
  double T1() const { return t1_; }
  // The whole span of the time axis.
  std::int64_t WholeT0() const;
  std::int64_t WholeT1() const;

  bool Zoomed() const;
  void ShowAll();
  // `factor` < 1 narrows the shown span, keeping what lies under x.
  void ZoomAt(double factor, double x);
  void PanBy(double pixels);  // positive: earlier records come into view
  // Shows what lies between x0 and x1 (either order), at least the narrowest
  // zoom.
  void ZoomToX(double x0, double x1);
  // Shows records [first, end) (0-based): on the time axis the span from the
  // first one's place to the last one's, at least the narrowest zoom.
  void ZoomToRecords(std::size_t first, std::size_t end);
  // Scrolls a zoomed view to bring record (1-based) into view; true if it moved.
  bool KeepInView(std::size_t record);

  // Shown records, 0-based [ShownFirst, ShownEnd), on either axis.
  std::size_t ShownFirst() const;
  std::size_t ShownEnd() const;
  // One slot per record: the record axis with no more records than pixels.
  bool Exact() const { return !timeAxis_ && b_ - a_ <= static_cast<std::size_t>(width_); }

  double XOfTime(double t) const { return left_ + (t - t0_) / (t1_ - t0_) * width_; }
  // Where the marker on `record` (1-based) stands; NaN when not in view.
  double MarkerX(std::size_t record) const;
  // The record (1-based) under x, or 0; on the time axis, from the columns
  // the plot shows (a click next to a lone record still finds it).
  std::size_t RecordAt(double x, const std::vector<ColumnStats>& timeColumns) const;

  // The whole state, to pan from where a drag started.
  struct State {
    std::size_t a = 0, b = 0;
    double t0 = 0, t1 = 1;
  };
  State Save() const { return {a_, b_, t0_, t1_}; }
  void Restore(const State& s) {
    a_ = s.a;
    b_ = s.b;
    t0_ = s.t0;
    t1_ = s.t1;
  }

 private:
  std::size_t rows_ = 0;
  const StampTimeIndex* times_ = nullptr;
  bool timeAxis_ = false;
  double left_ = 0, width_ = 1;
  std::size_t a_ = 0, b_ = 0;
  double t0_ = 0, t1_ = 1;
};

}  // namespace kestrova
