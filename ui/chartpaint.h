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

// What one paint draws.
struct ChartFrame {
  QRect plot;
  Form form = Form::I;
  const ChartContent& content;
  const ChartViewport& view;
  const std::vector<ColumnStats>& columns;  // empty when Exact()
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
// Row labels on the record axis, round times on the time axis.
void PaintCategoryAxis(QPainter& p, const ChartFrame& f, ChartLabels& painted);

}  // namespace kestrova
