// Painting the chart, one part of the picture per function: the value axis,
// the series (bars, line or column bands) and the category axis (row labels
// or time labels). The widget decides what is shown; these only draw it.
#pragma once

#include <QPainter>
#include <QRect>
#include <QStringList>
#include <vector>

#include "ui/chart/chartview.h"
#include "ui/chart/chartviewport.h"
#include "ui/model/chartfill.h"

namespace kestrova {

// The colours of strip `strip` (0: the first, the single-channel chart's):
// the series and the light band of each column's range.
QColor StripColour(std::size_t strip);
QColor StripBandColour(std::size_t strip);

// What one paint of one strip draws; `plot` is the strip's rectangle.
struct ChartFrame {
  QRect plot;
  Form form = Form::I;
  const ChartContent& content;
  const ChartViewport& view;
  const std::vector<ColumnStats>& columns;  // empty when Exact()
  const StampTimeIndex* times = nullptr;    // the records' times, when known
  std::size_t strip = 0;                    // which strip: its colours
};

// Whether the line from record i to record j (0-based) would cross more than
// five minutes without records: both have a time and they lie further apart.
bool GapBetween(const StampTimeIndex* times, std::size_t i, std::size_t j);

// An axis' first label with the date in front: "13 Dec 2026 14:20" for
// "14:20" or "13 Dec 14:20" at `ms`; "13 Dec 2026" for a date alone; a label
// that carries the year already stays.
QString DatedLabel(const QString& text, std::int64_t ms);

// The labels the category axis drew: rows (1-based, record axis only), texts
// and boxes.
struct ChartLabels {
  std::vector<std::size_t> rows;
  QStringList texts;
  std::vector<QRect> rects;
};

// Fits the value axis to what is shown and draws its grid, texts and the two
// axis lines.
ValueAxis PaintValueAxis(QPainter& p, const ChartFrame& f);
// Bars or the line; with more records than pixels, each column's band.
void PaintSeries(QPainter& p, const ChartFrame& f, const ValueAxis& axis);
// One strip: its value axis and its series, in f.plot; returns the axis it
// fitted (for what is drawn over the strip afterwards).
ValueAxis PaintStrip(QPainter& p, const ChartFrame& f);
// A stacked strip's name ("Battery 1 Temp (°C)") in its colour, at the strip's
// top right.
void PaintStripName(QPainter& p, const ChartFrame& f, const QString& name);
// Row labels on the record axis, round times on the time axis.
void PaintCategoryAxis(QPainter& p, const ChartFrame& f, ChartLabels& painted);

}  // namespace kestrova
