/*
 * Draws one or more stacked strips of channel values over one shared ChartViewport, laid out
 * either by record or by time, and turns mouse, wheel and key input into changes of that view.
 * SetContent builds a summary pyramid for each strip and reuses any strip whose values object is
 * unchanged. UseTimes picks the time index, and BuildTimes builds time-ordered pyramids only while
 * the time axis is on. Columns() reduces every strip to per-pixel-column statistics and caches
 * them until Changed() clears the cache; painting, hover text and hit tests all read these
 * columns. Picture, SavePng and CopyChart render the widget with a title band on top.
 */
#include "ui/chart/chartwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QImageWriter>
#include <QLocale>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "files/nativepath.h"
#include "files/savefile.h"
#include "present/cp1252.h"
#include "present/format.h"
#include "present/recordtexts.h"
#include "ui/chart/chartlimits.h"
#include "ui/chart/chartpaint.h"
#include "ui/chart/chartpass.h"
#include "ui/chart/charttime.h"
#include "ui/common/plaintext.h"

namespace kestrova {

namespace {

// The least room left of the plot for value-axis numbers; LeftMargin widens it for date and mode
// channels.
constexpr int NumberMargin = 44;
constexpr int RightMargin = 32;  // room for the "B" and "T" check boxes over the corner
constexpr int TopMargin = 8;
constexpr int BottomMargin = 18;

// Applied through pow with the notch count, so two notches up give a span of 0.64 and one notch
// down gives 1/0.8.
constexpr double WheelStep = 0.8;  // span after one wheel notch
constexpr double KeyStep = 0.5;    // span after "+": each key press halves or doubles it
// Only the horizontal distance counts, so a purely vertical move never starts a pan or a band.
constexpr int DragThreshold = 4;   // pixels a press moves before it pans

const QColor MarkerColour(210, 40, 40);

// A negative or out-of-range channel falls back to Form::I, so callers can pass any channel
// without checking it first.
Form FormOfChannel(int channel) {
  return channel >= 0 && channel < ChannelCount ? ChannelTable[static_cast<std::size_t>(channel)].display : Form::I;
}

}  // namespace

// Opaque painting is valid because paintEvent fills the whole rectangle. StrongFocus lets keys
// reach ChartKey. With tracking off, moves arrive only while a button is held.
ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
}

// sameRecords must be computed before content_ is replaced. The viewport keeps its span only when
// the records are the same and the axis does not switch.
void ChartWidget::SetContent(ChartContent content) {
  // The same records again (the bar style changed): the view stays.
  const bool sameRecords = content.channel >= 0 && content.channel == content_.channel &&
                           content.store == content_.store && content.Rows() == Rows();
  // The summaries of values charted before are kept (a strip added or taken
  // off leaves the others' as they are).
  std::vector<Strip> before = std::move(strips_);
  content_ = std::move(content);
  // Gives a known empty vector after the move, before the strips are rebuilt.
  strips_.clear();
  std::vector<const ChartContent*> contents{&content_};
  // A stacked content with a different row count is skipped, because every strip shares one
  // viewport and one record numbering.
  for (const ChartContent& more : content_.stacked)
    if (more.channel >= 0 && more.Rows() == content_.Rows()) contents.push_back(&more);
  for (const ChartContent* c : contents) {
    // Strips are matched by their values pointer (never a null one). A match moves its pyramid,
    // columns and timed summaries over unchanged.
    const auto same = std::find_if(before.begin(), before.end(),
                                   [&](const Strip& s) { return s.values && s.values == c->values.get(); });
    Strip& strip = strips_.emplace_back();
    if (same != before.end()) strip = std::move(*same);
    strip.content = c;
    // Only new values pay for a pyramid: adding one stacked strip to two existing ones builds just
    // one.
    if (strip.values != c->values.get()) {
      strip.pyramid.Build(*c->values);
      strip.values = c->values.get();
    }
  }
  // Must run after the strips exist, because it may clear their timed summaries.
  UseTimes();
  const bool available = times_ && times_->AnyTime();
  const bool wasOn = view_.TimeAxis();
  // The time axis stays on only if it was on and the new records have a time; a content change
  // never turns it on.
  const bool on = wasOn && available;
  timeAvailable_ = available;
  // Built before SetRecords, so the timed pyramids are ready when Columns next reads them.
  if (on) BuildTimes();
  view_.SetRecords(Rows(), times_, on, sameRecords && wasOn == on);
  Changed();
  // Emitted once the state is final: availability on every call, the axis signal only when it
  // actually switched.
  emit timeAxisAvailableChanged(available);
  if (wasOn != on) emit timeAxisChanged(on);
}

void ChartWidget::Clear() { SetContent(ChartContent{}); }

void ChartWidget::SetLimits(std::shared_ptr<const ChartLimits> limits) {
  limits_ = std::move(limits);
  update();
}

// On the time axis the span is padded by 2% on each side plus half of ShortestSpan: t0=10000 and
// t1=20000 give 8800 to 21200. Otherwise the span is widened to at least FewestRows records, for
// example first=98, end=99 with 100 rows gives records 96 to 100. Restore writes the result
// without going through the viewport's own zoom methods.
void ChartWidget::ShowRecords(std::size_t first, std::size_t end, double t0, double t1) {
  if (Rows() == 0) return;
  ChartViewport::State s = view_.Save();
  if (view_.TimeAxis() && t1 > t0) {
    s.t0 = t0 - 0.02 * (t1 - t0) - ChartViewport::ShortestSpan / 2;
    s.t1 = t1 + 0.02 * (t1 - t0) + ChartViewport::ShortestSpan / 2;
  } else {
    end = std::min(std::max(end, first + ChartViewport::FewestRows), Rows());
    s.a = end >= ChartViewport::FewestRows ? std::min(first, end - ChartViewport::FewestRows) : 0;
    s.b = end;
  }
  view_.Restore(s);
  Changed();
}

// Prefers the owner's index when it places exactly the charted rows. Otherwise it builds its own
// from the store for the channel's type, and accepts that only if it covers every row.
void ChartWidget::UseTimes() {
  const StampTimeIndex* before = times_;
  const std::size_t rows = Rows();
  if (content_.times && content_.times->Indexed() == rows) {
    times_ = content_.times;
    ownTimes_.Clear();
  } else if (content_.store && content_.channel >= 0 && rows > 0) {
    // No index of the owner's: read the stamps here.
    ownTimes_.Build(*content_.store, TypeOf(content_.channel));
    times_ = ownTimes_.Indexed() == rows ? &ownTimes_ : nullptr;
  } else {
    ownTimes_.Clear();
    times_ = nullptr;
  }
  // The mask stays valid while the same index places the same records (the
  // owner clears the chart before its store is reset).
  if (times_ != before || times_ == &ownTimes_ || maskRows_ != rows) maskTimes_ = nullptr;
  if (maskTimes_) return;  // the timed summaries stay valid too
  for (Strip& strip : strips_) {
    strip.timedPyramid.Clear();
    strip.timedValues = nullptr;
  }
}

// Requires times_ to be non-null; both callers reach it only when a time is available.
void ChartWidget::BuildTimes() {
  // The values in time order: the index makes its order when first asked.
  const std::vector<std::uint32_t>* order = times_->TimeOrder();
  // Ties the timed summaries to this index and row count; any change forces every strip to
  // rebuild.
  if (maskTimes_ != times_ || maskRows_ != Rows()) {
    maskTimes_ = times_;
    maskRows_ = Rows();
    for (Strip& strip : strips_) strip.timedValues = nullptr;
  }
  for (Strip& strip : strips_) {
    if (strip.timedValues == strip.content->values.get()) continue;
    // Builds the pyramid over the values taken in time order, so its columns count positions in
    // that order rather than record numbers.
    strip.timedPyramid.Build(*strip.content->values, nullptr, order);
    strip.timedValues = strip.content->values.get();
  }
}

// Counts the index and both pyramids of each strip; the cached columns are not included.
std::size_t ChartWidget::IndexBytes() const {
  std::size_t bytes = times_ ? times_->MemoryBytes() : 0;
  for (const Strip& strip : strips_) bytes += strip.pyramid.MemoryBytes() + strip.timedPyramid.MemoryBytes();
  return bytes;
}

QString ChartWidget::TimeAxisReason() const {
  if (timeAvailable_) return QString();
  if (Rows() == 0) return QStringLiteral("Time axis: no records are charted");
  return QStringLiteral("Time axis: no Stamp of these records reads as a date and time");
}

// A request that cannot be met is turned into off. The signal is still emitted, so the asker
// learns the real state.
void ChartWidget::SetTimeAxis(bool on) {
  on = on && timeAvailable_;
  if (on != view_.TimeAxis()) {
    if (on) BuildTimes();
    // Uses View() rather than view_ so the viewport has the current plot geometry before it
    // converts the span.
    View().SetTimeAxis(on);
    Changed();
  }
  emit timeAxisChanged(on);  // also lets a check box that asked for the impossible go back
}

// The loop runs at least once, so with no strips the main content's channel still sizes the
// margin. The result is the widest of the number margin, a sample date plus 4, and the widest mode
// name plus 8.
int ChartWidget::LeftMargin() const {
  const QFontMetrics fm = fontMetrics();
  int margin = NumberMargin;
  for (std::size_t i = 0; i < std::max<std::size_t>(1, strips_.size()); ++i) {
    const Form form = FormOfChannel(i < strips_.size() ? strips_[i].content->channel : content_.channel);
    if (form == Form::DT) margin = std::max(margin, fm.horizontalAdvance(QStringLiteral("30 Dec 2026 ")) + 4);
    if (form == Form::M) {
      int w = 0;
      for (int m = 0; m < 8; ++m) w = std::max(w, fm.horizontalAdvance(ModeName(m)));
      margin = std::max(margin, w + 8);
    }
  }
  return margin;
}

// Both sizes are kept at 1 or more, so the viewport never divides by a zero width.
QRect ChartWidget::PlotRect() const {
  const int left = LeftMargin();
  return QRect(left, TopMargin, std::max(1, width() - left - RightMargin),
               std::max(1, height() - TopMargin - BottomMargin));
}

// For a plot 300 high, two strips and a font 14 high: gap=9, name=16, h=(300-9)/2-16=129. Strip 0
// starts 16 down and strip 1 starts 170 down. The last strip takes what is left to the bottom, 130
// here, so rounding never leaves an unused row.
QRect ChartWidget::StripRect(std::size_t i) const {
  const QRect plot = PlotRect();
  const int n = static_cast<int>(std::max<std::size_t>(1, strips_.size()));
  if (n == 1) return plot;
  // Each strip: a band for its name over its data, so the name never covers
  // a value; between strips room for the top text of the value axis below.
  const int name = StripNameBand();
  const int gap = fontMetrics().height() / 2 + 2;
  const int h = std::max(1, (plot.height() - (n - 1) * gap) / n - name);
  const int k = static_cast<int>(i);
  const int top = plot.top() + k * (name + h + gap) + name;
  return QRect(plot.left(), top, plot.width(), k == n - 1 ? std::max(1, plot.bottom() - top + 1) : h);
}

// The band appears only with several strips, so a single strip gets the whole plot.
int ChartWidget::StripNameBand() const { return strips_.size() > 1 ? fontMetrics().height() + 2 : 0; }

// Though const, it writes the current plot rectangle into the viewport, so every caller's pixel
// conversions match the widget's present size.
ChartViewport& ChartWidget::View() const {
  const QRect plot = PlotRect();
  view_.SetPlot(plot.left(), plot.width());
  return view_;
}

void ChartWidget::resizeEvent(QResizeEvent*) { Changed(); }

// Every view change goes through here: it drops the cached columns, hides a tooltip that may now
// name the wrong thing, and schedules a repaint.
void ChartWidget::Changed() {
  columnsValid_ = false;
  HideHover();  // what it named has moved
  update();
}

void ChartWidget::HideHover() {
  if (!hoverShown_) return;
  hoverShown_ = false;
  QToolTip::hideText();
}

// Recomputes the columns of every strip in one pass but returns only the first strip's; the others
// are read from strips_[i].columns after this call. In the exact one-slot-per-record case the
// columns are empty, and callers go by record instead.
const std::vector<ColumnStats>& ChartWidget::Columns() const {
  static const std::vector<ColumnStats> none;
  if (strips_.empty()) return none;
  if (!columnsValid_) {
    const ChartViewport& view = View();
    // Truncated to whole pixels: one column per pixel of plot width.
    const int w = static_cast<int>(view.PlotWidth());
    for (Strip& strip : strips_) {
      if (view.TimeAxis())
        strip.columns = ReduceByTime(strip.timedPyramid, *times_, view.T0(), view.T1(), w);
      else if (!view.Exact())
        strip.columns = ReduceByRecords(strip.pyramid, view.First(), view.End(), w);
      else
        strip.columns.clear();
    }
    columnsValid_ = true;
  }
  return strips_[0].columns;
}

// --- View -------------------------------------------------------------------

bool ChartWidget::Zoomed() const { return view_.Zoomed(); }

void ChartWidget::ShowAll() {
  view_.ShowAll();
  Changed();
}

void ChartWidget::ZoomAt(double factor, double x) {
  // The test !(factor > 0) rejects zero, negative values and NaN alike.
  if (Rows() == 0 || !(factor > 0)) return;
  View().ZoomAt(factor, x);
  Changed();
}

void ChartWidget::ZoomToX(double x0, double x1) {
  if (Rows() == 0) return;
  View().ZoomToX(x0, x1);
  Changed();
}

bool ChartWidget::ZoomToPass() {
  if (Rows() == 0) return false;
  // marker_ is 1-based and PassAround takes a 0-based record. No pass is found when there is no
  // marker, no index, or PassAround returns none.
  const std::optional<RecordSpan> pass =
      marker_ >= 1 && marker_ <= Rows() && times_ ? PassAround(*times_, marker_ - 1) : std::nullopt;
  if (!pass) {
    emit statusMessage(QStringLiteral("The shown record has no time, so it belongs to no pass"));
    return false;
  }
  View().ZoomToRecords(pass->first, pass->end);
  Changed();
  return true;
}

void ChartWidget::PanBy(double pixels) {
  if (Rows() == 0) return;
  View().PanBy(pixels);
  Changed();
}

std::size_t ChartWidget::ShownFirst() const { return view_.ShownFirst(); }
std::size_t ChartWidget::ShownEnd() const { return view_.ShownEnd(); }

QString ChartWidget::Caption() const {
  // Empty when every record is shown on the record axis; on the time axis there is always a
  // caption.
  if (Rows() == 0 || (!Zoomed() && !view_.TimeAxis())) return QString();
  QLocale loc = locale();
  loc.setNumberOptions(QLocale::DefaultNumberOptions);
  const std::size_t first = ShownFirst(), end = ShownEnd();
  // Stamps that go back: the shown records are no one stretch of the file.
  if (view_.TimeAxis() && !times_->InOrder()) return TimeAxisCaption(*times_, view_.T0(), view_.T1(), Rows(), loc);
  // With first=10 and end=20 this reads "records 11–20 of …".
  QString text =
      end > first ? QStringLiteral("records %1\u2013%2 of %3")
                        .arg(loc.toString(static_cast<qulonglong>(first + 1)),
                             loc.toString(static_cast<qulonglong>(end)), loc.toString(static_cast<qulonglong>(Rows())))
                  : QStringLiteral("no records here of %1").arg(loc.toString(static_cast<qulonglong>(Rows())));
  // Records without a time have no place on the time axis, so the caption counts them.
  if (view_.TimeAxis() && times_->Timed() < Rows())
    text += QStringLiteral("; %1 without a time left out")
                .arg(loc.toString(static_cast<qulonglong>(Rows() - times_->Timed())));
  return text;
}

// Only a scroll made by KeepInView invalidates the columns; a marker move alone repaints without
// hiding the tooltip.
void ChartWidget::SetMarker(std::size_t record) {
  if (record == marker_) return;
  marker_ = record;
  if (view_.KeepInView(record)) columnsValid_ = false;
  update();
}

// --- Hit testing and hover ----------------------------------------------------

std::size_t ChartWidget::RecordAt(QPoint pos) const {
  const QRect plot = PlotRect();
  // Returns 0 outside the plot or when nothing is charted. On the time axis, Columns() is called
  // to refresh the columns; on the record axis the first strip's cached columns are passed.
  if (Rows() == 0 || !plot.contains(pos)) return 0;
  const ChartViewport& view = View();
  return view.RecordAt(pos.x(), view.TimeAxis() ? Columns() : strips_[0].columns);
}

QString ChartWidget::StripName(std::size_t i) const {
  // Built once and shared by every call. The result is "caption (unit)", or the caption alone when
  // the unit is empty.
  static const ChannelTexts captions = Captions(), units = Units();
  const int channel = strips_[i].content->channel;
  if (channel < 0 || channel >= ChannelCount) return QString();
  const auto c = static_cast<std::size_t>(channel);
  return units[c].isEmpty() ? captions[c] : QStringLiteral("%1 (%2)").arg(captions[c], units[c]);
}

QString ChartWidget::UnitSuffix(std::size_t i) const {
  static const ChannelTexts units = Units();
  const int channel = strips_[i].content->channel;
  if (channel < 0 || channel >= ChannelCount || units[static_cast<std::size_t>(channel)].isEmpty()) return QString();
  return QLatin1Char(' ') + units[static_cast<std::size_t>(channel)];
}

QString ChartWidget::StampOf(std::size_t record) const {
  const int type = TypeOf(content_.channel);
  // Records are 1-based and are bounded by the store's count for the channel's type; the stamp is
  // decoded from Cp1252.
  if (!content_.store || record < 1 || record > content_.store->Count(type)) return QString();
  return FromCp1252(content_.store->Stamp(type, record));
}

QString ChartWidget::RecordText(std::size_t record) const {
  QString text = QStringLiteral("#%1").arg(record);
  // Values are indexed with record-1. A single strip shows the value with its unit; stacked strips
  // label each value with the strip name.
  if (record < 1 || record > Rows()) return QString();
  if (const QString stamp = StampOf(record); !stamp.isEmpty()) text += QStringLiteral("  ") + stamp;
  // Stacked strips: every strip's value, by name.
  for (std::size_t i = 0; i < strips_.size(); ++i) {
    const ChartContent& c = *strips_[i].content;
    const QString value = FormatValue((*c.values)[record - 1], FormOfChannel(c.channel), locale());
    text +=
        QLatin1Char('\n') + (strips_.size() > 1 ? StripName(i) + QStringLiteral(": ") + value : value + UnitSuffix(i));
  }
  return text;
}

QString ChartWidget::ToolTipAt(QPoint pos) const {
  const QRect plot = PlotRect();
  if (Rows() == 0 || !plot.contains(pos)) return QString();
  QString text = HoverText(pos);
  // Limits are added only when they belong to the main channel and there is already hover text to
  // add to.
  if (limits_ && limits_->channel == content_.channel && !text.isEmpty()) {
    std::size_t first = 0, end = 0;
    // The exact case turns 1-based record r into the 0-based range [r-1, r); otherwise the column
    // under the pointer gives the range.
    if (View().Exact()) {
      end = RecordAt(pos);
      first = end ? end - 1 : 0;
    } else if (const auto c = static_cast<std::size_t>(pos.x() - plot.left()); c < Columns().size()) {
      first = Columns()[c].first;
      end = Columns()[c].end;
    }
    // When the index's positions are not record numbers, the index is passed so LimitsHoverText
    // can map positions back to records.
    const StampTimeIndex* order = View().TimeAxis() && times_ && !times_->PositionsAreRecords() ? times_ : nullptr;
    if (const QString crossed = LimitsHoverText(*limits_, first, end, order); !crossed.isEmpty())
      text += QLatin1Char('\n') + crossed;
  }
  return text;
}

QString ChartWidget::HoverText(QPoint pos) const {
  const QRect plot = PlotRect();
  if (View().Exact()) {
    const std::size_t r = RecordAt(pos);
    return r ? RecordText(r) : QString();
  }
  const auto& columns = Columns();
  // The column is the pixel offset into the plot; the pointer lies inside the plot, so the offset
  // is not negative.
  const auto c = static_cast<std::size_t>(pos.x() - plot.left());
  if (c >= columns.size() || columns[c].count == 0) return QString();
  const ColumnStats& s = columns[c];
  // On the time axis a column's records are positions of the time order.
  const bool byTime = view_.TimeAxis();
  // On the time axis these are the earliest and latest records in time, not the lowest and highest
  // record numbers.
  const std::size_t first = byTime ? times_->RecordAtPosition(s.first) : s.first;
  const std::size_t last = byTime ? times_->RecordAtPosition(s.end - 1) : s.end - 1;
  // A column holding one record gets that record's full text instead of a range.
  if (s.count == 1) return RecordText(first + 1);
  QLocale loc = locale();
  loc.setNumberOptions(QLocale::DefaultNumberOptions);
  QString text = QStringLiteral("#%1\u2013#%2: %3 records")
                     .arg(first + 1)
                     .arg(last + 1)
                     .arg(loc.toString(static_cast<qulonglong>(s.count)));
  // When the column's records were received: its first and last Stamps.
  const QString from = StampOf(first + 1), to = StampOf(last + 1);
  // A single stamp is shown when both are equal or only one exists.
  if (!from.isEmpty() || !to.isEmpty())
    text += QLatin1Char('\n') + (from == to || to.isEmpty() ? from
                                 : from.isEmpty()           ? to
                                                            : QStringLiteral("%1 \u2013 %2").arg(from, to));
  for (std::size_t i = 0; i < strips_.size(); ++i) {
    const Form form = FormOfChannel(strips_[i].content->channel);
    // Each strip's column c is current, because Columns() above refreshed all strips together.
    const ColumnStats& own = strips_[i].columns[c];
    if (strips_.size() == 1)
      text += QStringLiteral("\nmin %1%3\nmax %2%3")
                  .arg(FormatValue(own.min, form, locale()), FormatValue(own.max, form, locale()), UnitSuffix(i));
    else
      text += QStringLiteral("\n%1: %2 \u2013 %3")
                  .arg(StripName(i), FormatValue(own.min, form, locale()), FormatValue(own.max, form, locale()));
  }
  return text;
}

bool ChartWidget::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QString text = PlainToolTip(ToolTipAt(help->pos()));
    // Over the plot only a record's or a column's text; the chart's own
    // tooltip over its axes.
    const QString shown = !text.isEmpty() || PlotRect().contains(help->pos()) ? text : toolTip();
    if (shown.isEmpty()) {
      HideHover();
      QToolTip::hideText();
      e->ignore();
    } else {
      // The text belongs to the pixel column under the pointer: leaving it
      // hides the text, and the next column brings its own.
      const QRect plot = PlotRect();
      // Qt hides the text once the pointer leaves this 3-pixel band. An axis tooltip gets an empty
      // rectangle and no such limit.
      const QRect column = text.isEmpty() ? QRect() : QRect(help->pos().x() - 1, plot.top(), 3, plot.height());
      QToolTip::showText(help->globalPos(), shown, this, column);
      hoverShown_ = true;
    }
    return true;
  }
  return QWidget::event(e);
}

// --- Mouse and keys -----------------------------------------------------------

void ChartWidget::wheelEvent(QWheelEvent* e) {
  // angleDelta is in eighths of a degree, 120 per standard notch; fine wheels give fractions.
  // Positive notches give a factor below 1, which zooms in.
  const double notches = e->angleDelta().y() / 120.0;
  if (notches == 0 || Rows() == 0) return e->ignore();
  ZoomAt(std::pow(WheelStep, notches), e->position().x());
  e->accept();
}

void ChartWidget::focusInEvent(QFocusEvent* e) {
  // A click that gives the chart the focus does not also browse.
  focusClick_ = e->reason() == Qt::MouseFocusReason;
  QWidget::focusInEvent(e);
}

// The right button, or Shift with the left, starts a zoom band; the left alone starts a pan or a
// click. The view is saved so a pan can start from it.
void ChartWidget::mousePressEvent(QMouseEvent* e) {
  const bool band =
      e->button() == Qt::RightButton || (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier));
  if (e->button() != Qt::LeftButton && !band) return QWidget::mousePressEvent(e);
  pressed_ = true;
  dragged_ = false;
  banding_ = band;
  pressButton_ = e->button();
  pressPos_ = bandEnd_ = e->position().toPoint();
  pressView_ = view_.Save();
}

void ChartWidget::mouseMoveEvent(QMouseEvent* e) {
  // Any move while held ends the focus-click exemption, so a press that moved, even less than the
  // threshold, browses on release.
  focusClick_ = false;
  if (!pressed_) return QWidget::mouseMoveEvent(e);
  const int dx = e->position().toPoint().x() - pressPos_.x();
  // The threshold applies only until the drag begins; after that every move counts, even one back
  // near the start.
  if (!dragged_ && std::abs(dx) < DragThreshold) return;
  dragged_ = true;
  if (banding_) {
    bandEnd_ = e->position().toPoint();
    HideHover();
    update();
    return;
  }
  if (cursor().shape() != Qt::ClosedHandCursor) setCursor(Qt::ClosedHandCursor);
  // Pan from where the press started, so that rounding never accumulates.
  view_.Restore(pressView_);
  // Moves of 5, 10 and 15 pixels pan 15 from the saved view in total, not 30.
  PanBy(dx);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* e) {
  // Only the release of the button that started the press ends it.
  if (!pressed_ || e->button() != pressButton_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  const bool focusClick = std::exchange(focusClick_, false);
  if (banding_) {
    banding_ = false;
    if (dragged_) {
      dragged_ = false;
      const QRect plot = PlotRect();
      // Clamped to right()+1 so a band dragged to the edge includes the last pixel column; equal
      // ends are ignored so no zero-width zoom happens.
      const double x0 = std::clamp(pressPos_.x(), plot.left(), plot.right() + 1);
      const double x1 = std::clamp(e->position().toPoint().x(), plot.left(), plot.right() + 1);
      if (x0 != x1) ZoomToX(x0, x1);
      update();
      return;
    }
    // The right button without a drag: the context menu.
    if (pressButton_ == Qt::RightButton) {
      QMenu* menu = MakeContextMenu(this);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->popup(e->globalPosition().toPoint());
    }
    return;
  }
  if (dragged_) {
    unsetCursor();
    dragged_ = false;
    return;
  }
  // A click that only gave the chart focus does not emit recordClicked.
  if (focusClick) return;
  if (const std::size_t r = RecordAt(e->position().toPoint())) emit recordClicked(r);
}

void ChartWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
  ShowAll();
}

// Returns false for anything unhandled so the key reaches the base class. Zooms centre on the
// marker when it is in view, otherwise on the plot's centre.
bool ChartWidget::ChartKey(int key, Qt::KeyboardModifiers modifiers) {
  modifiers &= ~Qt::KeypadModifier;
  if (key == Qt::Key_Plus) modifiers &= ~Qt::ShiftModifier;  // "+" is a shifted key on many keyboards
  const QRect plot = PlotRect();
  const double mx = View().MarkerX(marker_);
  const double at = std::isnan(mx) ? plot.center().x() : mx;
  const bool plain = modifiers == Qt::NoModifier;
  switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (!plain) return false;
      ZoomAt(KeyStep, at);
      return true;
    case Qt::Key_Minus:
      if (!plain) return false;
      ZoomAt(1 / KeyStep, at);
      return true;
    case Qt::Key_Escape:  // Home and End browse to the first and last record
      if (!plain || !Zoomed()) return false;
      ShowAll();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (modifiers != Qt::ShiftModifier) return false;
      // Shift+Left pans by an eighth of the plot width; the positive amount brings earlier records
      // into view.
      PanBy((key == Qt::Key_Left ? 1 : -1) * plot.width() / 8.0);
      return true;
    case Qt::Key_T:
      // When no time is available T stays unhandled and passes on.
      if (!plain || !timeAvailable_) return false;
      SetTimeAxis(!view_.TimeAxis());
      return true;
    case Qt::Key_P:
      if (!plain) return false;
      ZoomToPass();
      return true;
    default: return false;
  }
}

bool IsMenuKey(const QKeyEvent& e) {
  const auto modifiers = e.modifiers() & ~Qt::KeypadModifier;
  return (e.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
         (e.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

// A menu opened from the keyboard pops up over the plot's centre.
void ChartWidget::keyPressEvent(QKeyEvent* e) {
  if (IsMenuKey(*e)) {
    QMenu* menu = MakeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(PlotRect().center()));
    return;
  }
  if (!ChartKey(e->key(), e->modifiers())) QWidget::keyPressEvent(e);
}

// --- Menu, picture, files ---------------------------------------------------

QMenu* ChartWidget::MakeContextMenu(QWidget* parent) {
  // A fresh menu is built on each open, so every action reflects the current state. Callers set
  // WA_DeleteOnClose, and menuBuilt lets listeners add their own actions.
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("ChartMenu"));
  QAction* time = menu->addAction(QStringLiteral("&Time axis (T)"));
  time->setObjectName(QStringLiteral("ChartTimeAxis"));
  time->setCheckable(true);
  time->setChecked(view_.TimeAxis());
  time->setEnabled(timeAvailable_);
  if (!timeAvailable_) time->setToolTip(TimeAxisReason());
  connect(time, &QAction::toggled, this, &ChartWidget::SetTimeAxis);
  QAction* all = menu->addAction(QStringLiteral("Show &all records"), this, &ChartWidget::ShowAll);
  all->setObjectName(QStringLiteral("ChartShowAll"));
  all->setEnabled(Zoomed());
  QAction* pass =
      menu->addAction(QStringLiteral("Zoom to the shown record's &pass (P)"), this, &ChartWidget::ZoomToPass);
  pass->setObjectName(QStringLiteral("ChartZoomToPass"));
  // The action is enabled with any marker, but ZoomToPass can still fail and report why in the
  // status bar.
  pass->setEnabled(Rows() > 0 && marker_ >= 1);
  menu->addSeparator();
  QAction* save = menu->addAction(QStringLiteral("&Save chart as PNG\u2026"), this, &ChartWidget::SaveChartAs);
  save->setObjectName(QStringLiteral("ChartSave"));
  QAction* copy = menu->addAction(QStringLiteral("&Copy chart"), this, &ChartWidget::CopyChart);
  copy->setObjectName(QStringLiteral("ChartCopy"));
  emit menuBuilt(menu);
  return menu;
}

// Accepting and doing nothing here means a platform's context-menu event never adds a second menu.
void ChartWidget::contextMenuEvent(QContextMenuEvent* e) {
  // The right button drags a zoom range, its release without a drag opens
  // the menu; the Menu key and Shift+F10 open it in keyPressEvent (some
  // platforms also send a context-menu event for the Menu key: one menu).
  e->accept();
}

// Without strips, with an unnamed first strip or with no rows, only the joined names are returned,
// which may be empty.
QString ChartWidget::PictureTitle() const {
  QStringList names;
  for (std::size_t i = 0; i < strips_.size(); ++i) names << StripName(i);
  if (names.isEmpty() || names.front().isEmpty() || Rows() == 0) return names.join(QStringLiteral(", "));
  QLocale loc = locale();
  loc.setNumberOptions(QLocale::DefaultNumberOptions);
  QString shown;
  if (view_.TimeAxis()) {
    // The span is half-open in ms, so its last shown moment is T1-1. For example T0=1000.4 and
    // T1=5000 become 1001 and 4999.
    shown = QStringLiteral("%1 \u2013 %2 UTC")
                .arg(TimeText(static_cast<std::int64_t>(std::ceil(view_.T0()))),
                     TimeText(static_cast<std::int64_t>(view_.T1()) - 1));
  } else {
    shown = QStringLiteral("records %1\u2013%2 of %3")
                .arg(loc.toString(static_cast<qulonglong>(view_.First() + 1)),
                     loc.toString(static_cast<qulonglong>(view_.End())), loc.toString(static_cast<qulonglong>(Rows())));
  }
  return names.join(QStringLiteral(", ")) + QStringLiteral(" \u2014 ") + shown;
}

QImage ChartWidget::Picture() {
  const QImage chart = grab().toImage();
  const QString title = PictureTitle();
  if (title.isEmpty()) return chart;
  // The band is measured in logical pixels, the image in device pixels: at a ratio of 2, a band of
  // 22 adds 44 image rows.
  const qreal dpr = chart.devicePixelRatio();
  const QFontMetrics fm(font());
  const int band = fm.height() + 8;
  QImage picture(chart.width(), chart.height() + static_cast<int>(std::lround(band * dpr)), chart.format());
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setFont(font());
  p.setPen(Qt::black);
  const int w = static_cast<int>(chart.width() / dpr);
  p.drawText(QRect(6, 0, w - 12, band), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(title, Qt::ElideMiddle, w - 12));
  // The painter works in logical units because the picture's ratio is set, so the chart is drawn
  // just below the band.
  p.drawImage(QPointF(0, band), chart);
  return picture;
}

// For example a capture "run 7/a" charting one channel captioned Speed gives "run_7_a-Speed.png";
// channel captions are joined with "+", parts with "-".
QString ChartWidget::SuggestedFileName() const {
  // Letters, digits and "._-" stay; every other run of characters becomes one "_".
  auto safe = [](const QString& text) {
    QString out;
    for (const QChar c : text) {
      const bool keep = c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
      if (keep)
        out += c;
      else if (!out.endsWith(QLatin1Char('_')))
        out += QLatin1Char('_');
    }
    while (out.startsWith(QLatin1Char('_')) || out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
    while (out.endsWith(QLatin1Char('_'))) out.chop(1);
    return out;
  };
  static const ChannelTexts captions = Captions();
  QStringList parts;
  if (const QString capture = safe(captureName_); !capture.isEmpty()) parts << capture;
  QStringList channels;
  for (const Strip& strip : strips_)
    if (strip.content->channel >= 0) channels << safe(captions[static_cast<std::size_t>(strip.content->channel)]);
  if (!channels.isEmpty()) parts << channels.join(QLatin1Char('+'));
  if (parts.isEmpty()) parts << QStringLiteral("chart");
  return parts.join(QLatin1Char('-')) + QStringLiteral(".png");
}

bool ChartWidget::SavePng(const QString& path, QString* error) {
  const QImage picture = Picture();
  QString writerError;
  const WriteResult written = WriteFileAtomically(path, [&](QIODevice& out) {
    QImageWriter writer(&out, "png");
    if (writer.write(picture)) return true;
    writerError = writer.errorString();
    return false;
  });
  // The writer's message is preferred when the file helper's message is empty or only "Unknown
  // error".
  if (!written && error)
    *error = written.error.isEmpty() || written.error == QStringLiteral("Unknown error") ? writerError : written.error;
  return bool(written);
}

void ChartWidget::SaveChartAs() {
  const QString suggested = SuggestedFileName();
  // SavePathChooser, when set, takes the place of the file dialog.
  QString chosen = SavePathChooser ? SavePathChooser(this, suggested)
                                   : QFileDialog::getSaveFileName(this, QStringLiteral("Save chart as PNG"), suggested,
                                                                  QStringLiteral("PNG images (*.png)"));
  if (chosen.isEmpty()) return;
  // Adds ".png" only when the chosen name has no suffix at all.
  if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".png");
  const std::optional<QString> path = ChosenPath(chosen);
  if (!path) {
    emit statusMessage(QStringLiteral("%1: the name cannot be carried; choose another").arg(ShownPath(chosen)));
    return;
  }
  QString error;
  emit statusMessage(SavePng(*path, &error) ? ShownPath(*path) + QStringLiteral(" has been written")
                                            : QStringLiteral("%1: %2").arg(ShownPath(*path), error));
}

void ChartWidget::CopyChart() { QGuiApplication::clipboard()->setImage(Picture()); }

// --- Painting -----------------------------------------------------------------

void ChartWidget::paintEvent(QPaintEvent*) {
  // Cleared first so no hit test sees labels left over from an earlier paint.
  paintedLabels_.clear();
  paintedRects_.clear();
  paintedTexts_.clear();
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QRect plot = PlotRect();
  const ChartViewport& view = View();
  // Called before the strips are painted, so every strip's columns are current.
  const std::vector<ColumnStats>& columns = Columns();
  if (strips_.empty()) {
    PaintValueAxis(p, ChartFrame{plot, FormOfChannel(content_.channel), content_, view, columns, times_});
    return;
  }
  // Each strip: its value axis and series in its own rectangle. What is drawn
  // over a strip takes the same frame and the axis PaintStrip fitted.
  const std::size_t n = strips_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ChartFrame frame{StripRect(i),
                           FormOfChannel(strips_[i].content->channel),
                           *strips_[i].content,
                           view,
                           strips_[i].columns,
                           times_,
                           i};
    const ValueAxis axis = PaintStrip(p, frame);
    if (limits_) PaintChartLimits(p, frame, axis, *limits_);
    if (n > 1) PaintStripName(p, frame, StripName(i));
  }
  if (content_.channel < 0 || Rows() == 0) return;
  ChartLabels painted;
  // The category axis sits under the last strip and uses the first strip's columns.
  PaintCategoryAxis(p, ChartFrame{StripRect(n - 1), FormOfChannel(content_.channel), content_, view, columns, times_},
                    painted);
  paintedLabels_ = std::move(painted.rows);
  paintedTexts_ = std::move(painted.texts);
  paintedRects_ = std::move(painted.rects);

  // The shown record, across every strip.
  const double markerX = view.MarkerX(marker_);
  if (!std::isnan(markerX)) {
    p.setPen(QPen(MarkerColour, 1));
    const int x = static_cast<int>(std::lround(markerX));
    p.drawLine(x, plot.top(), x, plot.bottom());
  }

  // The range being dragged to zoom to.
  if (pressed_ && banding_ && dragged_) {
    // Drawing clamps to right(), while the release clamps to right()+1: the drawn band stays
    // inside the plot.
    const int x0 = std::clamp(pressPos_.x(), plot.left(), plot.right());
    const int x1 = std::clamp(bandEnd_.x(), plot.left(), plot.right());
    const QRect band(std::min(x0, x1), plot.top(), std::abs(x1 - x0) + 1, plot.height());
    p.fillRect(band, QColor(40, 90, 170, 50));
    p.setPen(QColor(40, 90, 170));
    p.drawRect(band.adjusted(0, 0, -1, -1));
  }

  // What is shown, when it is not simply every record.
  const QString caption = Caption();
  if (!caption.isEmpty()) {
    QFont small = font();
    // Uses one pixel less than the font but no less than 8; a point-sized font, whose pixel size
    // is -1, gets 10.
    small.setPixelSize(std::max(8, font().pixelSize() > 0 ? font().pixelSize() - 1 : 10));
    p.setFont(small);
    const QFontMetrics sfm(small);
    const QRect box(plot.left() + 4, plot.top() + 2, sfm.horizontalAdvance(caption) + 6, sfm.height() + 2);
    p.fillRect(box, QColor(255, 255, 255, 220));
    p.setPen(QColor(70, 70, 70));
    p.drawText(box, Qt::AlignCenter, caption);
  }
  PaintFocusFrame(p);
}

void ChartWidget::PaintFocusFrame(QPainter& p) const {
  // The keys +, -, T, P and the Menu key act on the chart: a frame in the
  // highlight colour round its margins says it has the focus.
  if (!hasFocus()) return;
  // The pen is centred on the path, so the rectangle is inset by half the width to keep the whole
  // frame inside the widget.
  p.setPen(QPen(palette().color(QPalette::Highlight), FocusFrameWidth));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(rect()).adjusted(FocusFrameWidth / 2.0, FocusFrameWidth / 2.0, -FocusFrameWidth / 2.0,
                                     -FocusFrameWidth / 2.0));
}

}  // namespace kestrova
