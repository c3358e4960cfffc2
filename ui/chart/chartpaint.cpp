/*
 * Paints one chart strip and its category axis. PaintStrip first fits the value axis and draws its
 * grid (PaintValueAxis), then draws the series with that same axis, so both always share one
 * scale. The viewport chooses the mode. In exact mode each record gets a slot of plot width / n.
 * Otherwise each pixel column gets one ColumnStats with its min, max and mean. Lines break
 * wherever neighbouring records lie more than PassGap apart. PaintCategoryAxis draws labels under
 * the plot, skips any that would collide, and records what it drew in ChartLabels for later hit
 * testing.
 */
#include "ui/chart/chartpaint.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <optional>

#include "telemetry/stamptime.h"

namespace kestrova {

namespace {

// 5 × 60000 = 300000 ms.
constexpr double PassGap = 5 * 60000.0;  // ms without records that breaks the line

// Blue (the single-channel chart's), orange, green, purple.
const QColor SeriesColours[] = {QColor(40, 90, 170), QColor(205, 95, 20), QColor(30, 135, 60), QColor(140, 60, 160)};
// Paired by index with SeriesColours: a lighter shade of the same hue, used for each column's
// range.
const QColor BandColours[] = {QColor(160, 185, 225), QColor(240, 195, 160), QColor(160, 215, 170),
                              QColor(215, 180, 225)};
const QColor GridColour(225, 225, 225);

QDateTime UtcOf(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// Clamping t to [-0.01, 1.01] draws off-axis values just past the edge instead of far outside the
// plot. Example: lo 0, hi 10, height 101, bottom 200: the value 5 lands at 150 and the value 20 at
// 99.
double YOf(const ValueAxis& axis, const QRect& plot, double value) {
  const double t = (value - axis.lo) / (axis.hi - axis.lo);
  return plot.bottom() - std::clamp(t, -0.01, 1.01) * (plot.height() - 1);
}

}  // namespace

// Without times, or when either record has no time, there is no gap, so the line stays unbroken.
// abs makes the order of i and j irrelevant.
bool GapBetween(const StampTimeIndex* times, std::size_t i, std::size_t j) {
  if (!times) return false;
  const std::optional<std::int64_t> a = times->TimeOf(i), b = times->TimeOf(j);
  return a && b && std::abs(static_cast<double>(*b - *a)) > PassGap;
}

// A label containing the year number is returned as it is. A label without ':' is a date alone and
// is replaced by the full date. Otherwise the full date comes first, followed by the label's last
// space-separated word, the time.
QString DatedLabel(const QString& text, std::int64_t ms) {
  const QString date = QLocale::c().toString(UtcOf(ms), QStringLiteral("d MMM yyyy"));
  if (text.contains(QString::number(UtcOf(ms).date().year()))) return text;
  if (!text.contains(QLatin1Char(':'))) return date;
  return date + QLatin1Char(' ') + text.section(QLatin1Char(' '), -1);
}

// The modulo cycles through the four colours: strip 5 takes colour 1.
QColor StripColour(std::size_t strip) { return SeriesColours[strip % std::size(SeriesColours)]; }
QColor StripBandColour(std::size_t strip) { return BandColours[strip % std::size(BandColours)]; }

ValueAxis PaintStrip(QPainter& p, const ChartFrame& f) {
  const ValueAxis axis = PaintValueAxis(p, f);
  // The axis is always drawn; the series only when a channel is set and has rows.
  if (f.content.channel >= 0 && f.content.Rows() > 0) PaintSeries(p, f, axis);
  return axis;
}

void PaintStripName(QPainter& p, const ChartFrame& f, const QString& name) {
  const QFontMetrics fm = p.fontMetrics();
  const int w = fm.horizontalAdvance(name) + 6;
  // In the band over the strip's data (ChartWidget::StripRect leaves it free).
  const QRect box(std::max(f.plot.left() + 1, f.plot.right() - w - 2), f.plot.top() - fm.height() - 2, w,
                  fm.height() + 1);
  // The translucent white box keeps the name readable over the grid and the series. The box's left
  // edge is held at plot.left() + 1, so a long name does not spill left.
  p.fillRect(box, QColor(255, 255, 255, 220));
  p.setPen(StripColour(f.strip));
  p.drawText(box, Qt::AlignCenter, name);
}

ValueAxis PaintValueAxis(QPainter& p, const ChartFrame& f) {
  const QRect& plot = f.plot;
  const std::vector<double>& v = *f.content.values;
  double mn = 0, mx = 0;
  bool any = false;
  auto take = [&](double lo, double hi) {
    if (!any) {
      mn = lo;
      mx = hi;
      any = true;
    } else {
      mn = std::min(mn, lo);
      mx = std::max(mx, hi);
    }
  };
  // Exact mode fits only the finite values in view. Column mode fits each non-empty column's min
  // and max. If nothing is taken, `any` stays false for FitValueAxis.
  if (f.view.Exact()) {
    for (std::size_t i = f.view.First(); i < f.view.End(); ++i)
      if (std::isfinite(v[i])) take(v[i], v[i]);
  } else {
    for (const ColumnStats& s : f.columns)
      if (s.count) take(s.min, s.max);
  }
  const ValueAxis axis = FitValueAxis(mn, mx, any, f.form);
  const QFontMetrics fm = p.fontMetrics();
  const int margin = plot.left();
  int lastText = INT_MAX;  // the top of the last text drawn; a short strip leaves out texts that would touch it
  // The half-step tolerance keeps floating-point drift from dropping the last grid line.
  for (double y = axis.lo; y <= axis.hi + axis.step / 2; y += axis.step) {
    const int py = static_cast<int>(std::lround(YOf(axis, plot, y)));
    p.setPen(GridColour);
    p.drawLine(plot.left(), py, plot.right(), py);
    p.setPen(Qt::black);
    const QRect text(0, py - fm.height() / 2, margin - 4, fm.height());
    // Values rise as y falls, so each text lies above the one before. A text whose bottom reaches
    // the previous text's top is skipped, but its grid line is still drawn.
    if (text.bottom() >= lastText) continue;
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter, ValueAxisText(y, axis.step, f.form));
    lastText = text.top();
  }
  p.setPen(Qt::black);
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());
  return axis;
}

void PaintSeries(QPainter& p, const ChartFrame& f, const ValueAxis& axis) {
  const QRect& plot = f.plot;
  const std::vector<double>& v = *f.content.values;
  const bool bars = f.content.bars;
  const std::size_t a = f.view.First(), n = f.view.End() - f.view.First();
  auto yOf = [&](double value) { return YOf(axis, plot, value); };
  // Zero is clamped into the axis, so bars grow from zero or from the nearest axis end. Example:
  // on an axis from 10 to 20, bars grow from the bottom.
  const double base = yOf(std::clamp(0.0, axis.lo, axis.hi));
  const QColor seriesColour = StripColour(f.strip), bandColour = StripBandColour(f.strip);

  p.setRenderHint(QPainter::Antialiasing, false);
  if (f.view.Exact()) {
    const double colWidth = static_cast<double>(plot.width()) / static_cast<double>(n);
    auto centreOf = [&](std::size_t i0) { return plot.left() + (static_cast<double>(i0) + 0.5) * colWidth; };
    if (bars) {
      // A bar fills 70% of its slot and is at least 1 px wide. Its height is also at least 1 px,
      // so a value at the base still shows.
      const double barWidth = std::max(1.0, colWidth * 0.7);
      for (std::size_t i = 0; i < n; ++i) {
        const double y = yOf(v[a + i]);
        const double cx = centreOf(i);
        p.fillRect(QRectF(cx - barWidth / 2, std::min(y, base), barWidth, std::max(1.0, std::abs(base - y))),
                   seriesColour);
      }
    } else {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(seriesColour, 1.5));
      QPointF prev(centreOf(0), yOf(v[a]));
      // A single record cannot make a line, so it is drawn as a point.
      if (n == 1) p.drawPoint(prev);
      for (std::size_t i = 1; i < n; ++i) {
        const QPointF pt(centreOf(i), yOf(v[a + i]));
        if (GapBetween(f.times, a + i - 1, a + i)) {
          // Between passes: no line, each side's end still shows.
          p.drawPoint(prev);
          p.drawPoint(pt);
        } else {
          p.drawLine(prev, pt);
        }
        prev = pt;
      }
      p.setRenderHint(QPainter::Antialiasing, false);
    }
    return;
  }
  // One column per pixel: the band of each column's records.
  const bool timeAxis = f.view.TimeAxis();
  // Example: 600000 ms over 600 px gives 1000 ms per column.
  const double msPerColumn = (f.view.T1() - f.view.T0()) / plot.width();
  std::vector<QLineF> band, lights;
  std::vector<std::vector<QPointF>> runs;  // the mean line, broken at gaps between passes
  int lastColumn = -1000000;
  for (std::size_t c = 0; c < f.columns.size(); ++c) {
    const ColumnStats& s = f.columns[c];
    if (s.count == 0) continue;
    const double x = plot.left() + static_cast<double>(c) + 0.5;
    const double top = yOf(s.max), bottom = yOf(s.min);
    if (bars) {
      // When a column lies wholly on one side of zero, a light line joins the base to its nearer
      // extreme, and the dark band covers min to max.
      if (s.min > 0 || s.max < 0) lights.emplace_back(x, base, x, s.min > 0 ? bottom : top);
      band.emplace_back(x, top, x, bottom);
    } else {
      // A column's min-to-max range is drawn light only when it spans more than one value.
      if (s.max > s.min) lights.emplace_back(x, top, x, bottom);
      const int ci = static_cast<int>(c);
      // On the time axis, the gap is the width of the empty columns skipped. Example: last column
      // 10, this one 20, 1000 ms per column gives 9000 ms, which is no gap. On the record axis,
      // the last record of the previous column is compared with the first record of this one.
      const bool gap = timeAxis ? (ci - lastColumn - 1) * msPerColumn > PassGap
                                : lastColumn >= 0 && GapBetween(f.times, f.columns[lastColumn].end - 1, s.first);
      if (runs.empty() || gap) runs.emplace_back();
      runs.back().emplace_back(x, yOf(s.mean));
      lastColumn = ci;
    }
  }
  // Light lines first, so the dark band is drawn over them.
  p.setPen(bandColour);
  p.drawLines(lights.data(), static_cast<int>(lights.size()));
  p.setPen(seriesColour);
  p.drawLines(band.data(), static_cast<int>(band.size()));
  if (runs.empty()) return;
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(seriesColour, 1);
  // A cosmetic pen stays 1 px wide whatever the painter's transform.
  pen.setCosmetic(true);
  p.setPen(pen);
  std::size_t points = 0;
  for (const auto& run : runs) points += run.size();
  // Few records in view: each one also gets a dot.
  const bool dots = points < f.columns.size() / 4;
  for (const auto& run : runs) {
    if (run.size() > 1) p.drawPolyline(run.data(), static_cast<int>(run.size()));
    if (dots || run.size() == 1) {
      p.setBrush(seriesColour);
      for (const QPointF& pt : run) p.drawEllipse(pt, 2.0, 2.0);
      p.setBrush(Qt::NoBrush);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, false);
}

// `lastRight` holds the right edge of the last label drawn. The `label` helper skips a label whose
// centre lies within 2 px of that edge, or whose left edge lies within 3 px of it, and returns
// false. The first label drawn, found by `painted.texts` being empty, gets the date.
void PaintCategoryAxis(QPainter& p, const ChartFrame& f, ChartLabels& painted) {
  const QRect& plot = f.plot;
  const QFontMetrics fm = p.fontMetrics();
  const ChartContent& content = f.content;
  const ChartViewport& view = f.view;
  p.setPen(Qt::black);
  int lastRight = plot.left() - 1000;
  auto label = [&](double x, const QString& text, bool tick) {
    const int cx = static_cast<int>(std::lround(x));
    if (tick) p.drawLine(cx, plot.bottom(), cx, plot.bottom() + 3);
    if (text.isEmpty() || cx - 2 <= lastRight) return false;
    const int w = fm.horizontalAdvance(text);
    // The "B" and "T" check boxes sit right of the plot, level with the labels.
    const int left = std::clamp(cx - w / 2, 0, std::max(0, plot.right() - w));
    if (left <= lastRight + 3) return false;
    const QRect box(left, plot.bottom() + 4, w, fm.height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    painted.rects.push_back(box);
    lastRight = left + w;
    painted.texts << text;
    return true;
  };
  if (view.TimeAxis()) {
    const int widest = fm.horizontalAdvance(QStringLiteral("30 Dec 2026 00:00:00"));
    // The tick count starts at the width divided by half the widest label plus 16, then halves
    // until the labels fit. Example: 800 px and a 160 px label give 8, 4, 2, 1. At 1 the ticks are
    // drawn even if they do not fit.
    for (int maxTicks = std::max(2, plot.width() / (widest / 2 + 16)); maxTicks >= 1; maxTicks /= 2) {
      const auto ticks =
          TimeTicks(static_cast<std::int64_t>(std::ceil(view.T0())), static_cast<std::int64_t>(view.T1()), maxTicks);
      int need = 0;
      for (const TimeTick& t : ticks) need += fm.horizontalAdvance(t.text) + 8;
      // The extra width the date adds to the first label counts too.
      if (!ticks.empty())
        need += fm.horizontalAdvance(DatedLabel(ticks.front().text, ticks.front().ms)) -
                fm.horizontalAdvance(ticks.front().text);
      if (need > plot.width() && maxTicks > 1) continue;
      // The first label carries the date, so a zoomed span still tells its day.
      for (const TimeTick& t : ticks)
        label(view.XOfTime(static_cast<double>(t.ms)), painted.texts.isEmpty() ? DatedLabel(t.text, t.ms) : t.text,
              true);
      break;
    }
    return;
  }
  const std::size_t a = view.First(), b = view.End(), n = b - a;
  // The content's own axis applies only when all rows are in view. An automatic axis offers every
  // row and lets the collision check thin them. Ticks are drawn for a fixed axis or when each row
  // has at least 3 px.
  const bool whole = a == 0 && b == view.Rows();
  const ChartAxis rowAxis = whole ? content.axis : ChartAxisFor(n);
  const std::size_t every = rowAxis.automatic ? 1 : std::max<std::size_t>(1, rowAxis.every);
  const bool ticks = !rowAxis.automatic || n <= static_cast<std::size_t>(plot.width() / 3);
  // Zoomed or with more rows than pixels, row labels carry the date when the
  // shown rows cross a day (and the year when they cross a year).
  QString dateFormat;
  const bool ownLabels = whole && view.Exact();  // the fill's labels, as they are
  const int type = TypeOf(content.channel);
  // The first and last rows in view (1-based a + 1 and b) have their stamps looked up. This
  // happens only when they lie within the store's count.
  if (!ownLabels && content.store && b <= content.store->Count(type)) {
    const auto first = StampTimeMs(content.store->Stamp(type, a + 1));
    const auto last = StampTimeMs(content.store->Stamp(type, b));
    if (first && last) {
      const QDate d0 = QDateTime::fromMSecsSinceEpoch(*first, Qt::UTC).date();
      const QDate d1 = QDateTime::fromMSecsSinceEpoch(*last, Qt::UTC).date();
      // Rows crossing a year show dates with the year. Rows crossing a day show day and time. Rows
      // within one day keep their own labels.
      if (d0.year() != d1.year())
        dateFormat = QStringLiteral("d MMM yyyy");
      else if (d0 != d1)
        dateFormat = QStringLiteral("d MMM HH:mm");
    }
  }
  auto tickAt = [&](double x) {
    if (ticks)
      p.drawLine(static_cast<int>(std::lround(x)), plot.bottom(), static_cast<int>(std::lround(x)), plot.bottom() + 3);
  };
  QString lastRowText;  // the last row label drawn, without the date put in front
  for (std::size_t i = a + 1; i <= b; i += every) {
    const double x = XOfRecord(a, b, plot.left(), plot.width(), i);
    // A label here would collide, so only the tick is drawn.
    if (static_cast<int>(std::lround(x)) - 2 <= lastRight) {
      tickAt(x);
      continue;
    }
    QString text = content.Label(i);
    std::optional<std::int64_t> t;
    if (content.store && i <= content.store->Count(type)) t = StampTimeMs(content.store->Stamp(type, i));
    if (!dateFormat.isEmpty() && t) text = QLocale::c().toString(UtcOf(*t), dateFormat);
    // A label equal to the one before is left out; the first carries the date.
    if (text == lastRowText && !painted.texts.isEmpty()) {
      tickAt(x);
      continue;
    }
    // The first label drawn carries the full date. lastRowText keeps the undated text, so the next
    // comparison uses the plain label.
    const QString shown = painted.texts.isEmpty() && t && !text.isEmpty() ? DatedLabel(text, *t) : text;
    if (label(x, shown, ticks)) {
      // A row is recorded only when its label was actually drawn.
      painted.rows.push_back(i);
      lastRowText = text;
    }
  }
}

}  // namespace kestrova
