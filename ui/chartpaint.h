// Painting the chart, one part of the picture per function: the value axis,
// the series (bars, line or column bands) and the category axis (row labels
// or time labels). The widget decides what is shown; these only draw it.
#pragma once

#include <QPainter>
#include <QRect>
#include <QStringList>
#include <vector>

#include "ui/chartfill.h"
#include "ui/chartview.h"
#include "ui/chartviewport.h"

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
  std::size_t strip = 0;                    // which strip: its colours
};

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
