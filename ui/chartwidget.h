// The channel chart: one data column over many rows, drawn with QPainter.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ui/chartfill.h"
#include "ui/chartview.h"
#include "ui/chartviewport.h"

class QMenu;

namespace kestrova {

struct ChartLimits;

// Bars or a line over the rows of a ChartContent, with row labels on the
// category axis.
//
// With all records shown and no more records than pixel columns it draws one
// bar or point per record with the row labels of the fill. With more records
// than pixel columns each column shows the range of its records: a band from
// the column minimum to its maximum with the line through the column means,
// or bars up to the maximum with the band from the minimum marked.
//
// The operator zooms with the wheel or +/-, pans by dragging or with
// Shift+Left/Right, and shows all records again with a double-click, Esc or
// Home; a click on a record asks the window to show it (recordClicked), and a
// thin marker shows the record the window shows. With the time axis on, the
// records are placed by the time their Stamps read as; records without one
// are left out and counted in the caption.
//
// Memory: the fill's 8 bytes per record, plus 0.125 bytes per record of
// block summaries; with the time axis another 0.75 bytes per record.
class ChartWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ChartWidget(QWidget* parent = nullptr);

  void SetContent(ChartContent content);
  const ChartContent& Content() const { return content_; }
  void Clear();

  // The plot rectangle inside the widget (axes excluded).
  QRect PlotRect() const;
  // Indices (1-based) of the rows whose labels the last paint drew (record
  // axis), and the texts of the category labels it drew (either axis).
  const std::vector<std::size_t>& PaintedLabels() const { return paintedLabels_; }
  const QStringList& PaintedLabelTexts() const { return paintedTexts_; }
  const std::vector<QRect>& PaintedLabelRects() const { return paintedRects_; }

  // Bytes the chart holds beyond the fill's values: block summaries and the
  // time index.
  std::size_t IndexBytes() const;

  // The record the window shows (1-based; 0: none). A zoomed chart scrolls
  // to keep it in view.
  void SetMarker(std::size_t record);
  std::size_t Marker() const { return marker_; }

  // The charted channel's limits and verdicts (nullptr: none).
  void SetLimits(std::shared_ptr<const ChartLimits> limits);
  // Shows records [first, end) (0-based), or on the time axis the span
  // [t0, t1] ms when t1 > t0 (a pass).
  void ShowRecords(std::size_t first, std::size_t end, double t0, double t1);

  // Time axis: available when at least one Stamp reads as a time.
  void SetTimeAxis(bool on);
  bool TimeAxis() const { return view_.TimeAxis(); }
  bool TimeAxisAvailable() const { return timeAvailable_; }
  QString TimeAxisReason() const;  // why it is not available

  // What the plot shows (the plot's geometry as of the last call that used it).
  const ChartViewport& Viewport() const { return View(); }

  // Zoom: `factor` < 1 narrows the shown span, keeping what lies under x.
  void ZoomAt(double factor, double x);
  void PanBy(double pixels);  // positive: earlier records come into view
  void ShowAll();
  bool Zoomed() const;
  // Shown records, 0-based [first, end), and what the caption says.
  std::size_t ShownFirst() const;
  std::size_t ShownEnd() const;
  QString Caption() const;

  // The record (1-based) under x, or 0; the hover text at a point.
  std::size_t RecordAt(QPoint pos) const;
  QString ToolTipAt(QPoint pos) const;

  // The chart as a picture; written atomically to a PNG file.
  QImage Picture();
  bool SavePng(const QString& path, QString* error);
  // The context menu: time axis, show all, save and copy.
  QMenu* MakeContextMenu(QWidget* parent);
  void SaveChartAs();  // asks for a file name (SavePathChooser), then SavePng
  void CopyChart();
  // The save dialog; tests replace it. An empty name cancels.
  std::function<QString(QWidget* parent)> SavePathChooser;

 signals:
  void recordClicked(std::size_t record);
  void timeAxisChanged(bool on);
  void timeAxisAvailableChanged(bool available);  // after every SetContent
  void statusMessage(const QString& text);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  std::size_t Rows() const { return content_.Rows(); }
  int LeftMargin() const;
  ChartViewport& View() const;  // the viewport, its plot synchronised with PlotRect()
  void UseTimes();              // picks the time index for content_
  void BuildTimes();            // the time axis' mask and summaries
  void Changed();               // the view moved: columns are made again at the next paint
  const std::vector<ColumnStats>& Columns() const;
  QString RecordText(std::size_t record) const;
  QString HoverText(QPoint pos) const;  // the record's or the column's text, without the limits

  ChartContent content_;
  std::shared_ptr<const ChartLimits> limits_;
  ValuePyramid pyramid_, timedPyramid_;
  StampTimeIndex ownTimes_;  // read here when the content brings no index
  const StampTimeIndex* times_ = nullptr;
  RecordMask timedMask_;
  const StampTimeIndex* maskTimes_ = nullptr;  // what timedMask_ was made from
  const std::vector<double>* maskValues_ = nullptr;
  std::size_t maskRows_ = 0;
  bool timeAvailable_ = false;

  mutable ChartViewport view_;
  std::size_t marker_ = 0;

  mutable std::vector<ColumnStats> columns_;
  mutable bool columnsValid_ = false;

  bool pressed_ = false, dragged_ = false;
  QPoint pressPos_;
  ChartViewport::State pressView_;

  std::vector<std::size_t> paintedLabels_;
  QStringList paintedTexts_;
  std::vector<QRect> paintedRects_;
};

}  // namespace kestrova
