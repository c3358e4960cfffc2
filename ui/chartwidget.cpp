#include "ui/chartwidget.h"

#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

constexpr int LeftMargin = 44;
constexpr int RightMargin = 32;  // room for the "B" check box over the corner
constexpr int TopMargin = 8;
constexpr int BottomMargin = 18;

const QColor SeriesColour(40, 90, 170);
const QColor GridColour(225, 225, 225);

// A step of 1, 2 or 5 times a power of ten that splits `span` into about
// `parts` parts.
double NiceStep(double span, int parts) {
  if (!(span > 0) || !std::isfinite(span)) return 1;
  const double raw = span / parts;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
  return nice * mag;
}

}  // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartWidget::SetContent(ChartContent content) {
  content_ = std::move(content);
  summarisedWidth_ = -1;
  Summarise();
  update();
}

void ChartWidget::Clear() { SetContent(ChartContent{}); }

QRect ChartWidget::PlotRect() const {
  return QRect(LeftMargin, TopMargin, std::max(1, width() - LeftMargin - RightMargin),
               std::max(1, height() - TopMargin - BottomMargin));
}

void ChartWidget::resizeEvent(QResizeEvent*) { Summarise(); }

void ChartWidget::Summarise() {
  const int w = PlotRect().width();
  if (summarisedWidth_ == w) return;
  summarisedWidth_ = w;
  columns_.clear();
  const std::vector<double>& v = *content_.values;
  const std::size_t n = v.size();
  double mn = 0, mx = 0;
  bool any = false;
  for (double x : v) {
    if (!std::isfinite(x)) continue;
    if (!any) {
      mn = mx = x;
      any = true;
    } else {
      mn = std::min(mn, x);
      mx = std::max(mx, x);
    }
  }
  if (content_.bars || !any) {
    mn = std::min(mn, 0.0);
    mx = std::max(mx, 0.0);
  }
  if (mx - mn < 1e-12) {
    mn -= 1;
    mx += 1;
  }
  const double step = NiceStep(mx - mn, 5);
  lo_ = std::floor(mn / step) * step;
  hi_ = std::ceil(mx / step) * step;

  if (n > static_cast<std::size_t>(w)) {
    columns_.resize(static_cast<std::size_t>(w));
    for (int c = 0; c < w; ++c) {
      const std::size_t a = n * static_cast<std::size_t>(c) / static_cast<std::size_t>(w);
      const std::size_t b = std::max(a + 1, n * static_cast<std::size_t>(c + 1) / static_cast<std::size_t>(w));
      Column col{v[a], v[a], v[a], v[b - 1]};
      for (std::size_t i = a + 1; i < b; ++i) {
        col.min = std::min(col.min, v[i]);
        col.max = std::max(col.max, v[i]);
      }
      columns_[static_cast<std::size_t>(c)] = col;
    }
  }
}

void ChartWidget::paintEvent(QPaintEvent*) {
  Summarise();
  paintedLabels_.clear();
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QRect plot = PlotRect();
  const QFontMetrics fm = p.fontMetrics();
  const double span = hi_ - lo_;
  auto yOf = [&](double value) {
    const double t = (value - lo_) / span;
    return plot.bottom() - std::clamp(t, -0.01, 1.01) * (plot.height() - 1);
  };

  // Value axis: grid lines and labels.
  const double step = NiceStep(span, 5);
  p.setPen(GridColour);
  for (double y = lo_; y <= hi_ + step / 2; y += step) {
    const int py = static_cast<int>(std::lround(yOf(y)));
    p.setPen(GridColour);
    p.drawLine(plot.left(), py, plot.right(), py);
    p.setPen(Qt::black);
    const QString text = QString::number(std::abs(y) < step / 1e6 ? 0.0 : y, 'g', 6);
    p.drawText(QRect(0, py - fm.height() / 2, LeftMargin - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter, text);
  }
  p.setPen(Qt::black);
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());

  const std::vector<double>& v = *content_.values;
  const std::size_t n = v.size();
  if (content_.channel < 0 || n == 0) return;

  const double colWidth = static_cast<double>(plot.width()) / static_cast<double>(n);
  auto centreOf = [&](std::size_t i0) { return plot.left() + (static_cast<double>(i0) + 0.5) * colWidth; };
  const double base = yOf(std::clamp(0.0, lo_, hi_));

  p.setRenderHint(QPainter::Antialiasing, false);
  if (!columns_.empty()) {
    // More rows than pixels: one segment per pixel column.
    p.setPen(SeriesColour);
    double prevLast = 0;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const Column& col = columns_[c];
      const double x = plot.left() + static_cast<double>(c);
      if (content_.bars) {
        p.drawLine(QPointF(x, yOf(std::max(col.max, 0.0))), QPointF(x, yOf(std::min(col.min, 0.0))));
      } else {
        const double top = std::max(col.max, c ? prevLast : col.max);
        const double bottom = std::min(col.min, c ? prevLast : col.min);
        p.drawLine(QPointF(x, yOf(top)), QPointF(x, yOf(bottom)));
      }
      prevLast = col.last;
    }
  } else if (content_.bars) {
    const double barWidth = std::max(1.0, colWidth * 0.7);
    for (std::size_t i = 0; i < n; ++i) {
      const double y = yOf(v[i]);
      const double cx = centreOf(i);
      p.fillRect(QRectF(cx - barWidth / 2, std::min(y, base), barWidth, std::max(1.0, std::abs(base - y))),
                 SeriesColour);
    }
  } else {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(SeriesColour, 1.5));
    QPointF prev(centreOf(0), yOf(v[0]));
    if (n == 1) p.drawPoint(prev);
    for (std::size_t i = 1; i < n; ++i) {
      const QPointF pt(centreOf(i), yOf(v[i]));
      p.drawLine(prev, pt);
      prev = pt;
    }
    p.setRenderHint(QPainter::Antialiasing, false);
  }

  // Category axis: ticks and labels every `every` rows (every row when the
  // labelling is automatic); a label that would overlap the one before it is
  // left out.
  p.setPen(Qt::black);
  const std::size_t every = content_.axis.automatic ? 1 : std::max<std::size_t>(1, content_.axis.every);
  int lastRight = plot.left() - 1000;
  for (std::size_t i = 1; i <= n; i += every) {
    const int cx = static_cast<int>(std::lround(centreOf(i - 1)));
    if (!content_.axis.automatic || n <= static_cast<std::size_t>(plot.width() / 3))
      p.drawLine(cx, plot.bottom(), cx, plot.bottom() + 3);
    // Only rows whose label could start after the previous one need a text.
    if (cx - 2 <= lastRight) continue;
    const QString label = content_.Label(i);
    if (label.isEmpty()) continue;
    const int w = fm.horizontalAdvance(label);
    int left = cx - w / 2;
    left = std::clamp(left, 0, std::max(0, plot.right() + 6 - w));
    if (left <= lastRight + 3) continue;
    p.drawText(QRect(left, plot.bottom() + 4, w, fm.height()), Qt::AlignLeft | Qt::AlignTop, label);
    lastRight = left + w;
    paintedLabels_.push_back(i);
  }
}

}  // namespace kestrova
