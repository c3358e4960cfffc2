// The limits on the chart: dashed lines at each limit that lies in the
// value range (yellow for warning, red for critical), and a mark on every
// violating record or pixel column (a column holding any violation shows
// its worst), with the limit crossed named in the hover text.
#pragma once

#include <QPainter>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "limits/limits.h"
#include "telemetry/timeindex.h"
#include "ui/chart/chartpaint.h"

namespace kestrova {

// The limits of the charted channel and each record's verdict.
struct ChartLimits {
  int channel = -1;
  ChannelLimits limits;
  // One byte per record of the channel's type: Severity | HighBit (as
  // LimitsMonitor::Severities).
  std::vector<std::uint8_t> severities;
  static constexpr std::uint8_t HighBit = 4;
  static Severity SeverityOf(std::uint8_t b) { return static_cast<Severity>(b & 3); }
  static bool High(std::uint8_t b) { return (b & HighBit) != 0; }
};

// A violating record or column: where, at which value, and how.
struct LimitMark {
  double x = 0;
  double value = 0;
  Severity severity = Severity::None;
  bool high = false;
};

// Paints one strip's limits: the lines of `limits` that lie in [lo, hi] and
// `marks`, in `strip`, with `yOf` mapping a value to a y coordinate.
void PaintStripLimits(QPainter& p, const QRect& strip, const std::function<double(double)>& yOf, double lo, double hi,
                      const ChannelLimits& limits, const std::vector<LimitMark>& marks);

// The marks of what a chart frame shows: one per violating record when
// each record has its slot, else one per violating column (its worst).
std::vector<LimitMark> LimitMarks(const ChartFrame& f, const ChartLimits& limits);

// The frame's limits on its plot (the chart's one strip).
void PaintChartLimits(QPainter& p, const ChartFrame& f, const ValueAxis& axis, const ChartLimits& limits);

// The time index whose positions a frame's columns hold (the time axis when
// its order is not the records'), else null: columns hold records.
const StampTimeIndex* PositionIndex(const ChartFrame& f);

// For the hover text over records [first, end) (0-based; positions of
// `order`'s time order when given): the worst limit crossed ("critical:
// above red high 45 C", with how many records), empty when none is.
QString LimitsHoverText(const ChartLimits& limits, std::size_t first, std::size_t end,
                        const StampTimeIndex* order = nullptr);

}  // namespace kestrova
