// The channel chart: one data column over many rows, drawn with QPainter.
#pragma once

#include <QWidget>
#include <vector>

#include "ui/chartfill.h"

namespace kestrova {

// Bars or a line over the rows of a ChartContent, with row labels on the
// category axis. When there are more rows than pixel columns, each pixel
// column draws one segment from the minimum to the maximum of the rows that
// fall in it, so painting costs the same for 100 rows and for 1,000,000.
class ChartWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ChartWidget(QWidget* parent = nullptr);

  void SetContent(ChartContent content);
  const ChartContent& Content() const { return content_; }
  void Clear();

  // The plot rectangle inside the widget (axes excluded).
  QRect PlotRect() const;
  // Indices (1-based) of the rows whose labels the last paint drew.
  const std::vector<std::size_t>& PaintedLabels() const { return paintedLabels_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  struct Column {
    double min, max, first, last;
  };
  void Summarise();  // per-column min/max and the value range

  ChartContent content_;
  std::vector<Column> columns_;  // one per pixel column when rows > plot width
  int summarisedWidth_ = -1;
  double lo_ = 0, hi_ = 1;
  std::vector<std::size_t> paintedLabels_;
};

}  // namespace kestrova
