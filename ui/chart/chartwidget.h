// The channel chart: one data column over many rows, drawn with QPainter.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ui/chart/chartview.h"
#include "ui/chart/chartviewport.h"
#include "ui/model/chartfill.h"

class QKeyEvent;
class QMenu;
class QPainter;

namespace kestrova {

struct ChartLimits;

// Bars or a line over the rows of a ChartContent, with row labels on the
// category axis. The content's stacked channels are drawn as strips under
// the first, one over the other, sharing the category axis and the viewport,
// each with its own value axis, name and colour.
//
// With all records shown and no more records than pixel columns it draws one
// bar or point per record with the row labels of the fill. With more records
// than pixel columns each column shows the range of its records: a band from
// the column minimum to its maximum with the line through the column means,
// or bars up to the maximum with the band from the minimum marked.
//
// The operator zooms with the wheel or +/-, to a dragged range by dragging
// with Shift or the right button, to the shown record's pass with P, pans by
// dragging or with Shift+Left/Right, and shows all records again with a
// double-click, Esc or Home; a click on a record asks the window to show it
// (recordClicked) unless it only gave the chart the focus, and a thin marker
// shows the record the window shows. With the time axis on, the
// records are placed by the time their Stamps read as; records without one
// are left out and counted in the caption.
//
// Memory: the fill's 8 bytes per record, plus 0.125 bytes per record of
// block summaries; with the time axis another 0.125 bytes per record, and
// the time index's time order (4 bytes per record) where stamps go back.
// The Menu key or Shift+F10: a context menu asked for from the keyboard.
bool IsMenuKey(const QKeyEvent& e);

class ChartWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ChartWidget(QWidget* parent = nullptr);

  void SetContent(ChartContent content);
  const ChartContent& Content() const { return content_; }
  void Clear();

  // The plot rectangle inside the widget (axes excluded), all strips.
  QRect PlotRect() const;
  // Strips: one per charted channel; the rectangle of strip i in the plot.
  std::size_t StripCount() const { return strips_.size(); }
  QRect StripRect(std::size_t i) const;
  const ChartContent& StripContent(std::size_t i) const { return *strips_[i].content; }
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
  // Shows what lies between x0 and x1; shows the pass of the marked record
  // (false, and the status line says why, when it has none).
  void ZoomToX(double x0, double x1);
  bool ZoomToPass();
  // The chart's keys (+, -, Shift+Left/Right, T, P; Esc when zoomed): true
  // when `key` was one and has been acted on. The window passes them on from
  // every control.
  bool ChartKey(int key, Qt::KeyboardModifiers modifiers);
  // Shown records, 0-based [first, end), and what the caption says.
  std::size_t ShownFirst() const;
  std::size_t ShownEnd() const;
  QString Caption() const;

  // The record (1-based) under x, or 0; the hover text at a point.
  std::size_t RecordAt(QPoint pos) const;
  QString ToolTipAt(QPoint pos) const;

  // The chart as a picture under a title line (channels, units and what is
  // shown); written atomically to a PNG file.
  QImage Picture();
  QString PictureTitle() const;
  bool SavePng(const QString& path, QString* error);
  // The capture's name without folder and extension, for the suggested file
  // name "<capture>-<channel>.png".
  void SetCaptureName(const QString& name) { captureName_ = name; }
  QString SuggestedFileName() const;
  // The context menu: time axis, show all, save and copy; menuBuilt lets the
  // window add its own items (the strips) before it opens.
  QMenu* MakeContextMenu(QWidget* parent);
  void SaveChartAs();  // asks for a file name (SavePathChooser), then SavePng
  void CopyChart();
  // The save dialog, offered `suggested`; tests replace it. An empty name
  // cancels; a name without an extension gets ".png".
  std::function<QString(QWidget* parent, const QString& suggested)> SavePathChooser;

 signals:
  void recordClicked(std::size_t record);
  void timeAxisChanged(bool on);
  void timeAxisAvailableChanged(bool available);  // after every SetContent
  void statusMessage(const QString& text);
  void menuBuilt(QMenu* menu);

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
  void focusInEvent(QFocusEvent* e) override;

 private:
  // One charted channel: its content (content_ or one of its stacked), the
  // summaries of its values and the columns of the last view.
  struct Strip {
    const ChartContent* content = nullptr;
    const std::vector<double>* values = nullptr;  // what pyramid was made from
    ValuePyramid pyramid, timedPyramid;
    const std::vector<double>* timedValues = nullptr;  // what timedPyramid was made from
    std::vector<ColumnStats> columns;
  };

  std::size_t Rows() const { return content_.Rows(); }
  int LeftMargin() const;
  void HideHover();
  ChartViewport& View() const;                      // the viewport, its plot synchronised with PlotRect()
  void UseTimes();                                  // picks the time index for content_
  void BuildTimes();                                // the time axis' mask and summaries
  void Changed();                                   // the view moved: columns are made again at the next paint
  const std::vector<ColumnStats>& Columns() const;  // the first strip's; makes every strip's
  QString RecordText(std::size_t record) const;
  QString StripName(std::size_t i) const;
  static constexpr int FocusFrameWidth = 2;
  int StripNameBand() const;  // the height of the band over each stacked strip that holds its name
  void PaintFocusFrame(QPainter& p) const;
  QString UnitSuffix(std::size_t strip) const;  // " mA", or empty for a channel without a unit
  QString StampOf(std::size_t record) const;    // the record's Stamp as received, or empty
  QString HoverText(QPoint pos) const;          // the record's or the column's text, without the limits

  ChartContent content_;
  std::shared_ptr<const ChartLimits> limits_;
  mutable std::vector<Strip> strips_;
  StampTimeIndex ownTimes_;  // read here when the content brings no index
  const StampTimeIndex* times_ = nullptr;
  const StampTimeIndex* maskTimes_ = nullptr;  // what the strips' timedPyramid was made from
  std::size_t maskRows_ = 0;
  QString captureName_;
  bool timeAvailable_ = false;

  mutable ChartViewport view_;
  std::size_t marker_ = 0;

  mutable bool columnsValid_ = false;

  bool pressed_ = false, dragged_ = false;
  bool banding_ = false;  // a press with Shift or the right button: zooms to the dragged range
  Qt::MouseButton pressButton_ = Qt::NoButton;
  bool focusClick_ = false;  // the press that gave the chart the focus: no record is shown
  bool hoverShown_ = false;  // a hover text of the chart is up
  QPoint pressPos_, bandEnd_;
  ChartViewport::State pressView_;

  std::vector<std::size_t> paintedLabels_;
  QStringList paintedTexts_;
  std::vector<QRect> paintedRects_;
};

}  // namespace kestrova
