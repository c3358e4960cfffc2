/*
 * Draws the limit lines and violation marks on a chart strip and builds the hover text that names
 * the limit crossed. Each record's severity byte keeps its severity in the low two bits and the
 * side in HighBit, so `b & 3` being nonzero means a violation. LimitMarks turns these bytes into
 * marks: one per violating record when the viewport is exact, else one per pixel column, placed at
 * its worst record. PaintChartLimits maps values to y with the axis the strip fitted and hands the
 * lines and marks to PaintStripLimits. PositionIndex tells LimitMarks and LimitsHoverText when
 * column ranges are time-order positions that must go through RecordAtPosition.
 */
#include "ui/chart/chartlimits.h"

#include <QLocale>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "present/recordtexts.h"
#include "ui/limits/limitslook.h"

namespace kestrova {

namespace {

// Whether byte `b` is worse than `w`: more severe (the side breaks no tie).
bool Worse(std::uint8_t b, std::uint8_t w) { return (b & 3) > (w & 3); }

}  // namespace

// save/restore keeps the clip and render hints from leaking into later painting. The clip reaches
// 2 px past the strip so that a dashed line at its top or bottom edge is not cut in half.
void PaintStripLimits(QPainter& p, const QRect& strip, const std::function<double(double)>& yOf, double lo, double hi,
                      const ChannelLimits& limits, const std::vector<LimitMark>& marks) {
  p.save();
  p.setClipRect(strip.adjusted(0, -2, 0, 2));
  p.setRenderHint(QPainter::Antialiasing, false);
  auto line = [&](const std::optional<double>& at, const QColor& colour) {
    // An unset limit, or one outside [lo, hi], draws nothing, so a line never sits pinned to an
    // edge of the strip.
    if (!at || *at < lo || *at > hi) return;
    QPen pen(colour, 1.5, Qt::DashLine);
    pen.setDashPattern({6, 4});
    p.setPen(pen);
    const double y = yOf(*at);
    p.drawLine(QPointF(strip.left(), y), QPointF(strip.right(), y));
  };
  line(limits.yellowLow, WarningLine);
  line(limits.yellowHigh, WarningLine);
  line(limits.redLow, CriticalLine);
  line(limits.redHigh, CriticalLine);

  // A triangle pointing to the side crossed: filled for critical, hollow
  // for warning; and a tick along the strip's top edge, so that a column
  // shows its violation whatever the scale.
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const LimitMark& m : marks) {
    const bool critical = m.severity == Severity::Critical;
    const QColor colour = critical ? CriticalLine : WarningLine;
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(m.x - 0.5, strip.top(), 1.0, 4.0), colour);
    // The value is kept between the top edge plus 4 px (below the tick) and the bottom edge, so an
    // off-scale violation still shows its triangle at the edge.
    const double y =
        std::clamp(yOf(m.value), static_cast<double>(strip.top()) + 4, static_cast<double>(strip.bottom()));
    const double d = m.high ? -1 : 1;  // the tip points away from the limit
    QPolygonF tri;
    // For a high mark at y = 50 the tip lies at 43 and the base at 49, so the triangle points
    // upward.
    tri << QPointF(m.x, y + d * 7) << QPointF(m.x - 4, y + d * 1) << QPointF(m.x + 4, y + d * 1);
    p.setPen(QPen(colour, 1.2));
    p.setBrush(critical ? QBrush(colour) : QBrush(Qt::white));
    p.drawPolygon(tri);
  }
  p.restore();
}

std::vector<LimitMark> LimitMarks(const ChartFrame& f, const ChartLimits& limits) {
  std::vector<LimitMark> marks;
  const std::vector<double>& v = *f.content.values;
  const auto& sev = limits.severities;
  if (sev.size() != v.size()) return marks;  // not of these records
  const ChartViewport& view = f.view;
  if (view.Exact()) {
    const std::size_t a = view.First(), n = view.End() - a;
    // The max with 1 avoids dividing by zero. Example: a plot 400 px wide holding 8 records gives
    // 50 px slots, and record i = 2 is centred at left + 125.
    const double colWidth = static_cast<double>(f.plot.width()) / static_cast<double>(std::max<std::size_t>(1, n));
    for (std::size_t i = 0; i < n; ++i)
      if (const std::uint8_t b = sev[a + i]; b & 3)
        marks.push_back({f.plot.left() + (static_cast<double>(i) + 0.5) * colWidth, v[a + i],
                         ChartLimits::SeverityOf(b), ChartLimits::High(b)});
    return marks;
  }
  // On the time axis a column holds positions of the time order.
  const StampTimeIndex* order = PositionIndex(f);
  // Columns are one pixel wide, so column c is centred at plot.left() + c + 0.5.
  for (std::size_t c = 0; c < f.columns.size(); ++c) {
    const ColumnStats& s = f.columns[c];
    if (s.count == 0) continue;
    std::uint8_t worst = 0;
    std::size_t at = order ? order->RecordAtPosition(s.first) : s.first;
    for (std::size_t k = s.first; k < s.end; ++k)
      if (const std::size_t i = order ? order->RecordAtPosition(k) : k; i < sev.size() && Worse(sev[i], worst)) {
        worst = sev[i];
        at = i;
        // Nothing is worse than critical, so the scan stops at the first critical record.
        if ((worst & 3) == static_cast<int>(Severity::Critical)) break;
      }
    if (worst & 3)
      marks.push_back({f.plot.left() + static_cast<double>(c) + 0.5, v[at], ChartLimits::SeverityOf(worst),
                       ChartLimits::High(worst)});
  }
  return marks;
}

void PaintChartLimits(QPainter& p, const ChartFrame& f, const ValueAxis& axis, const ChartLimits& limits) {
  if (limits.channel != f.content.channel) return;
  const QRect& plot = f.plot;
  const auto yOf = [&](double value) {
    // This mapping does not clamp: limit lines are already filtered by lo and hi, and marks are
    // clamped in PaintStripLimits. Example: lo 0, hi 100, height 101, bottom 200 puts the value 50
    // at y 150.
    return plot.bottom() - (value - axis.lo) / (axis.hi - axis.lo) * (plot.height() - 1);
  };
  PaintStripLimits(p, plot, yOf, axis.lo, axis.hi, limits.limits, LimitMarks(f, limits));
}

const StampTimeIndex* PositionIndex(const ChartFrame& f) {
  // Returns null when the axis counts records, when no times are known, or when time positions
  // already equal record numbers.
  return f.view.TimeAxis() && f.times && !f.times->PositionsAreRecords() ? f.times : nullptr;
}

QString LimitsHoverText(const ChartLimits& limits, std::size_t first, std::size_t end, const StampTimeIndex* order) {
  const auto& sev = limits.severities;
  std::uint8_t worst = 0;
  std::size_t count = 0;
  for (std::size_t k = first; k < end; ++k) {
    const std::size_t i = order ? order->RecordAtPosition(k) : k;
    if (i >= sev.size() || !(sev[i] & 3)) continue;
    ++count;
    // The first violation sets `worst`; a later one replaces it only when it is more severe, so
    // the side reported is the side of that record.
    if (Worse(sev[i], worst) || (worst & 3) == 0) worst = sev[i];
  }
  if (count == 0) return {};
  const ChannelLimits& l = limits.limits;
  const bool high = ChartLimits::High(worst);
  const bool critical = ChartLimits::SeverityOf(worst) == Severity::Critical;
  // The limit is picked by severity and side. If it is unset, the text leaves out the value and
  // unit.
  const std::optional<double>& limit = critical ? (high ? l.redHigh : l.redLow) : (high ? l.yellowHigh : l.yellowLow);
  const QString unit = Unit(limits.channel);
  QString text = QStringLiteral("%1: %2 %3 %4")
                     .arg(QLatin1String(SeverityName(ChartLimits::SeverityOf(worst))),
                          high ? QStringLiteral("\u25B2 above") : QStringLiteral("\u25BC below"),
                          critical ? (high ? QStringLiteral("red high") : QStringLiteral("red low"))
                                   : (high ? QStringLiteral("yellow high") : QStringLiteral("yellow low")),
                          limit ? LimitText(*limit) + (unit.isEmpty() ? QString() : ' ' + unit) : QString());
  // A range of a single record gets no count.
  if (end - first > 1) text += QStringLiteral(" (%1 of these records outside limits)").arg(count);
  return text;
}

}  // namespace kestrova
