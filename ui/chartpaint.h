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
  const StampTimeIndex* times = nullptr;    // the records' times, when known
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
// Row labels on the record axis, round times on the time axis.
void PaintCategoryAxis(QPainter& p, const ChartFrame& f, ChartLabels& painted);

}  // namespace kestrova
