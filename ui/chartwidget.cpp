/*
 * Charts one channel's values across its records and lets the operator zoom, pan, switch to a time
 * axis, hover, click and save the picture. SetContent takes a fill, builds the block summaries
 * (pyramid_) and picks a time index, building the time-ordered summaries only while the time axis
 * is on. Every change of view goes through Changed(), which marks columns_ stale and schedules a
 * repaint. The columns are rebuilt lazily in Columns(), on the record axis or the time axis.
 * View() copies the current plot geometry into the mutable viewport before every use, so even
 * const hit tests map pixels with the widget's present size.
 */
#include "ui/chartwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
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

#include "files/nativepath.h"
#include "files/savefile.h"
#include "present/cp1252.h"
#include "present/format.h"
#include "ui/chartpaint.h"
#include "ui/charttime.h"
#include "ui/plaintext.h"

namespace kestrova {

namespace {

// Minimum left margin for value-axis numbers; LeftMargin widens it for date and mode texts.
constexpr int NumberMargin = 44;
constexpr int RightMargin = 32;  // room for the "B" and "T" check boxes over the corner
constexpr int TopMargin = 8;
constexpr int BottomMargin = 18;

// Each notch multiplies the shown span by this: two notches give 0.8² = 0.64 of it, and one notch
// back gives 1/0.8 = 1.25 times it.
constexpr double WheelStep = 0.8;  // span after one wheel notch or "+"
// Below this horizontal distance a press-and-release still counts as a click on a record.
constexpr int DragThreshold = 4;   // pixels a press moves before it pans

const QColor MarkerColour(210, 40, 40);

// A channel outside the table, such as the -1 of empty content, is drawn as Form::I.
Form FormOfChannel(int channel) {
  return channel >= 0 && channel < ChannelCount ? ChannelTable[static_cast<std::size_t>(channel)].display : Form::I;
}

}  // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
  // Opaque paint is valid because paintEvent fills the whole rectangle white before drawing.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // With tracking off, mouseMoveEvent arrives only while a button is held, which is all the drag
  // needs.
  setMouseTracking(false);
}

void ChartWidget::SetContent(ChartContent content) {
  // The same records again (the bar style changed): the view stays.
  const bool sameRecords = content.channel >= 0 && content.channel == content_.channel &&
                           content.store == content_.store && content.Rows() == Rows();
  // sameRecords is worked out above before the move, because the move replaces content_. The view
  // keeps its span only when the records are the same and the time axis state does not change.
  content_ = std::move(content);
  pyramid_.Build(*content_.values);
  UseTimes();
  // The axis stays on only if it was on and the new records still have a time; otherwise
  // timeAxisChanged reports it turning off.
  const bool available = times_ && times_->AnyTime();
  const bool wasOn = view_.TimeAxis();
  const bool on = wasOn && available;
  timeAvailable_ = available;
  if (on) BuildTimes();
  view_.SetRecords(Rows(), times_, on, sameRecords && wasOn == on);
  Changed();
  emit timeAxisAvailableChanged(available);
  if (wasOn != on) emit timeAxisChanged(on);
}

void ChartWidget::Clear() { SetContent(ChartContent{}); }

// Prefers the content's own index when it covers every row; otherwise reads the stamps from the
// store, and keeps the result only if it also covers every row.
void ChartWidget::UseTimes() {
  const StampTimeIndex* before = times_;
  const std::size_t rows = Rows();
  if (content_.times && content_.times->Indexed() == rows) {
    times_ = content_.times;
    ownTimes_.Clear();
  } else if (content_.store && content_.channel >= 0 && rows > 0) {
    // No index of the owner's: read the stamps here.
    ownTimes_.Build(*content_.store, TypeOf(content_.channel));
    // An index that covers fewer rows than charted is not used, so the time axis becomes
    // unavailable.
    times_ = ownTimes_.Indexed() == rows ? &ownTimes_ : nullptr;
  } else {
    ownTimes_.Clear();
    times_ = nullptr;
  }
  // The mask stays valid while the same index places the same records (the
  // owner clears the chart before its store is reset).
  if (times_ != before || times_ == &ownTimes_ || maskRows_ != rows) maskTimes_ = nullptr;
  // Resetting maskValues_ and the timed summaries makes the next BuildTimes compare against no
  // earlier values.
  timedPyramid_.Clear();
  maskValues_ = nullptr;
}

void ChartWidget::BuildTimes() {
  // The values in time order: the index makes its order when first asked.
  const std::vector<std::uint32_t>* order = times_->TimeOrder();
  // TimeOrder is asked before the early return so the index's order exists whichever branch runs;
  // the rebuild is skipped only when the index, the row count and the values array are all
  // unchanged.
  if (maskTimes_ == times_ && maskRows_ == Rows() && maskValues_ == content_.values.get()) return;
  // The summaries are built over the values in time order, so ReduceByTime can read them by time
  // position.
  timedPyramid_.Build(*content_.values, nullptr, order);
  maskTimes_ = times_;
  maskRows_ = Rows();
  maskValues_ = content_.values.get();
}

std::size_t ChartWidget::IndexBytes() const {
  // Sums the two summary sizes and, when present, the time index, whether the index is owned here
  // or by the content.
  return pyramid_.MemoryBytes() + timedPyramid_.MemoryBytes() + (times_ ? times_->MemoryBytes() : 0);
}

QString ChartWidget::TimeAxisReason() const {
  // Empty when the axis can be used; otherwise it distinguishes an empty chart from records whose
  // stamps hold no time.
  if (timeAvailable_) return QString();
  if (Rows() == 0) return QStringLiteral("Time axis: no records are charted");
  return QStringLiteral("Time axis: no Stamp of these records reads as a date and time");
}

void ChartWidget::SetTimeAxis(bool on) {
  // A request for the axis when no stamp has a time is treated as a request to turn it off.
  on = on && timeAvailable_;
  if (on != view_.TimeAxis()) {
    if (on) BuildTimes();
    View().SetTimeAxis(on);
    Changed();
  }
  emit timeAxisChanged(on);  // also lets a check box that asked for the impossible go back
}

int ChartWidget::LeftMargin() const {
  const Form form = FormOfChannel(content_.channel);
  const QFontMetrics fm = fontMetrics();
  // A date label needs room for a sample date text plus 4 pixels, but never less than
  // NumberMargin.
  if (form == Form::DT) return std::max(NumberMargin, fm.horizontalAdvance(QStringLiteral("30 Dec 2026 ")) + 4);
  if (form == Form::M) {
    int w = 0;
    // Mode labels: the widest of the 8 mode names plus 8 pixels.
    for (int m = 0; m < 8; ++m) w = std::max(w, fm.horizontalAdvance(ModeName(m)));
    return std::max(NumberMargin, w + 8);
  }
  return NumberMargin;
}

QRect ChartWidget::PlotRect() const {
  const int left = LeftMargin();
  // Width and height never fall below 1; a 100-pixel-wide widget with a 44-pixel margin gets 100 −
  // 44 − 32 = 24 pixels of plot.
  return QRect(left, TopMargin, std::max(1, width() - left - RightMargin),
               std::max(1, height() - TopMargin - BottomMargin));
}

ChartViewport& ChartWidget::View() const {
  const QRect plot = PlotRect();
  // Without this step a resize would leave the viewport mapping x with the old plot width.
  view_.SetPlot(plot.left(), plot.width());
  return view_;
}

void ChartWidget::resizeEvent(QResizeEvent*) { Changed(); }

void ChartWidget::Changed() {
  // Only marks the columns stale; Columns() rebuilds them at most once per paint however many
  // changes come before it.
  columnsValid_ = false;
  update();
}

const std::vector<ColumnStats>& ChartWidget::Columns() const {
  if (!columnsValid_) {
    const ChartViewport& view = View();
    const int w = static_cast<int>(view.PlotWidth());
    // Time axis: columns reduced from the time-ordered summaries over [T0, T1]. Record axis with
    // more records than pixels: reduced from the block summaries. Exact view: no columns, one bar
    // per record.
    if (view.TimeAxis())
      columns_ = ReduceByTime(timedPyramid_, *times_, view.T0(), view.T1(), w);
    else if (!view.Exact())
      columns_ = ReduceByRecords(pyramid_, view.First(), view.End(), w);
    else
      columns_.clear();
    columnsValid_ = true;
  }
  return columns_;
}

// --- View -------------------------------------------------------------------

bool ChartWidget::Zoomed() const { return view_.Zoomed(); }

void ChartWidget::ShowAll() {
  view_.ShowAll();
  Changed();
}

void ChartWidget::ZoomAt(double factor, double x) {
  // The negated comparison also rejects a NaN factor, not just zero and negative ones.
  if (Rows() == 0 || !(factor > 0)) return;
  View().ZoomAt(factor, x);
  Changed();
}

void ChartWidget::PanBy(double pixels) {
  if (Rows() == 0) return;
  View().PanBy(pixels);
  Changed();
}

std::size_t ChartWidget::ShownFirst() const { return view_.ShownFirst(); }
std::size_t ChartWidget::ShownEnd() const { return view_.ShownEnd(); }

QString ChartWidget::Caption() const {
  // Nothing to say when every record is shown on the record axis.
  if (Rows() == 0 || (!Zoomed() && !view_.TimeAxis())) return QString();
  QLocale loc = locale();
  loc.setNumberOptions(QLocale::DefaultNumberOptions);
  const std::size_t first = ShownFirst(), end = ShownEnd();
  // Stamps that go back: the shown records are no one stretch of the file.
  if (view_.TimeAxis() && !times_->InOrder()) return TimeAxisCaption(*times_, view_.T0(), view_.T1(), Rows(), loc);
  // For example "records 1–500 of 2,000", with the locale's group separators; an empty span reads
  // "no records here of 2,000".
  QString text =
      end > first ? QStringLiteral("records %1\u2013%2 of %3")
                        .arg(loc.toString(static_cast<qulonglong>(first + 1)),
                             loc.toString(static_cast<qulonglong>(end)), loc.toString(static_cast<qulonglong>(Rows())))
                  : QStringLiteral("no records here of %1").arg(loc.toString(static_cast<qulonglong>(Rows())));
  // The records left out are those whose stamp gives no time: Rows() minus Timed().
  if (view_.TimeAxis() && times_->Timed() < Rows())
    text += QStringLiteral("; %1 without a time left out")
                .arg(loc.toString(static_cast<qulonglong>(Rows() - times_->Timed())));
  return text;
}

void ChartWidget::SetMarker(std::size_t record) {
  // Repeating the same record neither repaints nor scrolls the view.
  if (record == marker_) return;
  marker_ = record;
  // KeepInView returning true means the view moved to bring the record in, so the columns are
  // stale.
  if (view_.KeepInView(record)) columnsValid_ = false;
  update();
}

// --- Hit testing and hover ----------------------------------------------------

std::size_t ChartWidget::RecordAt(QPoint pos) const {
  // On the time axis Columns() is called so the columns match the current view; on the record axis
  // the cached columns_ is passed without a rebuild.
  const QRect plot = PlotRect();
  if (Rows() == 0 || !plot.contains(pos)) return 0;
  const ChartViewport& view = View();
  return view.RecordAt(pos.x(), view.TimeAxis() ? Columns() : columns_);
}

QString ChartWidget::RecordText(std::size_t record) const {
  const Form form = FormOfChannel(content_.channel);
  QString text = QStringLiteral("#%1").arg(record);
  const int type = TypeOf(content_.channel);
  // Out of range, including 0, gives an empty text, so no tooltip shows.
  if (record < 1 || record > Rows()) return QString();
  // The stamp is read only when the store holds that many records of the channel's type.
  if (content_.store && record <= content_.store->Count(type)) {
    const std::string_view stamp = content_.store->Stamp(type, record);
    if (!stamp.empty()) text += QStringLiteral("  ") + FromCp1252(stamp);
  }
  // The value index is record − 1 because records are 1-based.
  return text + QLatin1Char('\n') + FormatValue((*content_.values)[record - 1], form, locale());
}

QString ChartWidget::ToolTipAt(QPoint pos) const {
  const QRect plot = PlotRect();
  if (Rows() == 0 || !plot.contains(pos)) return QString();
  // In an exact view each record has its own bar, so the tooltip is that record's text.
  if (View().Exact()) {
    const std::size_t r = RecordAt(pos);
    return r ? RecordText(r) : QString();
  }
  const auto& columns = Columns();
  // The column index is the pixel offset from the plot's left edge; a column with no records has
  // no text.
  const auto c = static_cast<std::size_t>(pos.x() - plot.left());
  if (c >= columns.size() || columns[c].count == 0) return QString();
  const ColumnStats& s = columns[c];
  // On the time axis a column's records are positions of the time order.
  const bool byTime = view_.TimeAxis();
  // On the time axis s.first and s.end are positions in the time order, so they are turned into
  // record numbers first.
  const std::size_t first = byTime ? times_->RecordAtPosition(s.first) : s.first;
  const std::size_t last = byTime ? times_->RecordAtPosition(s.end - 1) : s.end - 1;
  if (s.count == 1) return RecordText(first + 1);
  const Form form = FormOfChannel(content_.channel);
  QLocale loc = locale();
  loc.setNumberOptions(QLocale::DefaultNumberOptions);
  // For a column spanning records 10 to 14 (0-based) with 5 records, this reads "#11–#15: 5
  // records", then the minimum and maximum.
  return QStringLiteral("#%1\u2013#%2: %3 records\nmin %4\nmax %5")
      .arg(first + 1)
      .arg(last + 1)
      .arg(loc.toString(static_cast<qulonglong>(s.count)), FormatValue(s.min, form, locale()),
           FormatValue(s.max, form, locale()));
}

bool ChartWidget::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QString text = PlainToolTip(ToolTipAt(help->pos()));
    // With neither a chart text nor a widget tooltip, the event is ignored and any shown text
    // hidden.
    if (text.isEmpty() && toolTip().isEmpty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      // The text belongs to the pixel column under the pointer: leaving it
      // hides the text, and the next column brings its own.
      const QRect plot = PlotRect();
      // A 3-pixel-wide rectangle around the pointer; the widget's own tooltip gets no rectangle
      // and so stays while the pointer moves.
      const QRect column = text.isEmpty() ? QRect() : QRect(help->pos().x() - 1, plot.top(), 3, plot.height());
      QToolTip::showText(help->globalPos(), text.isEmpty() ? toolTip() : text, this, column);
    }
    return true;
  }
  return QWidget::event(e);
}

// --- Mouse and keys -----------------------------------------------------------

void ChartWidget::wheelEvent(QWheelEvent* e) {
  // One notch is 120 units of angleDelta, and a positive delta narrows the span; horizontal-only
  // scrolling and an empty chart pass the event on.
  const double notches = e->angleDelta().y() / 120.0;
  if (notches == 0 || Rows() == 0) return e->ignore();
  ZoomAt(std::pow(WheelStep, notches), e->position().x());
  e->accept();
}

void ChartWidget::mousePressEvent(QMouseEvent* e) {
  // Only the left button starts a drag or a click; the viewport state is saved so the drag can pan
  // from it.
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_ = true;
  dragged_ = false;
  pressPos_ = e->position().toPoint();
  pressView_ = view_.Save();
}

void ChartWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return QWidget::mouseMoveEvent(e);
  const int dx = e->position().toPoint().x() - pressPos_.x();
  // Until the pointer has moved DragThreshold pixels the press still counts as a click.
  if (!dragged_ && std::abs(dx) < DragThreshold) return;
  if (!dragged_) setCursor(Qt::ClosedHandCursor);
  dragged_ = true;
  // Pan from where the press started, so that rounding never accumulates.
  view_.Restore(pressView_);
  // PanBy also marks the columns stale and repaints, once per move event.
  PanBy(dx);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
  // A drag ends without selecting a record; only a press that never passed the threshold emits
  // recordClicked.
  if (dragged_) {
    unsetCursor();
    dragged_ = false;
    return;
  }
  if (const std::size_t r = RecordAt(e->position().toPoint())) emit recordClicked(r);
}

void ChartWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
  ShowAll();
}

void ChartWidget::keyPressEvent(QKeyEvent* e) {
  const QRect plot = PlotRect();
  const double mx = View().MarkerX(marker_);
  // Keyboard zoom centres on the marker when it is on screen, else on the plot's middle.
  const double at = std::isnan(mx) ? plot.center().x() : mx;
  switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: return ZoomAt(WheelStep, at);
    case Qt::Key_Minus: return ZoomAt(1 / WheelStep, at);
    case Qt::Key_Escape:  // Home and End browse to the first and last record
      // Esc acts only when zoomed; otherwise it goes on to the base class and so can reach the
      // parent.
      if (!Zoomed()) break;
      return ShowAll();
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (!(e->modifiers() & Qt::ShiftModifier)) break;
      // Shift+Left pans by an eighth of the plot width towards earlier records; on an 800-pixel
      // plot that is 100 pixels.
      return PanBy((e->key() == Qt::Key_Left ? 1 : -1) * plot.width() / 8.0);
    case Qt::Key_T:
      // T is passed on unchanged when no stamp has a time.
      if (!timeAvailable_) break;
      return SetTimeAxis(!view_.TimeAxis());
    default: break;
  }
  QWidget::keyPressEvent(e);
}

// --- Menu, picture, files ---------------------------------------------------

QMenu* ChartWidget::MakeContextMenu(QWidget* parent) {
  // The menu belongs to `parent`; the object names let other code find each action.
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("ChartMenu"));
  QAction* time = menu->addAction(QStringLiteral("Time axis (T)"));
  time->setObjectName(QStringLiteral("ChartTimeAxis"));
  time->setCheckable(true);
  time->setChecked(view_.TimeAxis());
  time->setEnabled(timeAvailable_);
  if (!timeAvailable_) time->setToolTip(TimeAxisReason());
  // Toggling goes through SetTimeAxis, which re-checks availability and emits timeAxisChanged.
  connect(time, &QAction::toggled, this, &ChartWidget::SetTimeAxis);
  QAction* all = menu->addAction(QStringLiteral("Show all records"), this, &ChartWidget::ShowAll);
  all->setObjectName(QStringLiteral("ChartShowAll"));
  all->setEnabled(Zoomed());
  menu->addSeparator();
  QAction* save = menu->addAction(QStringLiteral("Save chart as PNG\u2026"), this, &ChartWidget::SaveChartAs);
  save->setObjectName(QStringLiteral("ChartSave"));
  QAction* copy = menu->addAction(QStringLiteral("Copy chart"), this, &ChartWidget::CopyChart);
  copy->setObjectName(QStringLiteral("ChartCopy"));
  return menu;
}

void ChartWidget::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = MakeContextMenu(this);
  // The menu deletes itself once closed, so each request makes a new one.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // A menu asked for from the keyboard opens at the plot's centre rather than at the pointer.
  menu->popup(e->reason() == QContextMenuEvent::Mouse ? e->globalPos() : mapToGlobal(PlotRect().center()));
}

// grab() renders the widget at its present size, caption and marker included.
QImage ChartWidget::Picture() { return grab().toImage(); }

bool ChartWidget::SavePng(const QString& path, QString* error) {
  const QImage picture = Picture();
  QString writerError;
  const WriteResult written = WriteFileAtomically(path, [&](QIODevice& out) {
    QImageWriter writer(&out, "png");
    if (writer.write(picture)) return true;
    writerError = writer.errorString();
    return false;
  });
  // The image writer's own message is used when the atomic write reports nothing or only a generic
  // error; `error` may be null.
  if (!written && error)
    *error = written.error.isEmpty() || written.error == QStringLiteral("Unknown error") ? writerError : written.error;
  return bool(written);
}

void ChartWidget::SaveChartAs() {
  const QString chosen = SavePathChooser
                             ? SavePathChooser(this)
                             : QFileDialog::getSaveFileName(this, QStringLiteral("Save chart as PNG"), QString(),
                                                            QStringLiteral("PNG images (*.png)"));
  // An empty choice is a cancel, with no status message.
  if (chosen.isEmpty()) return;
  const std::optional<QString> path = ChosenPath(chosen);
  // A chosen name that ChosenPath cannot turn into a path is refused with a status message, and
  // nothing is written.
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
  // Cleared first, so a paint that returns early leaves no labels from an earlier paint.
  paintedLabels_.clear();
  paintedRects_.clear();
  paintedTexts_.clear();
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QRect plot = PlotRect();
  const ChartViewport& view = View();
  const ChartFrame frame{plot, FormOfChannel(content_.channel), content_, view, Columns(), times_};

  // The value axis is drawn even for an empty chart, which then shows axes only.
  const ValueAxis axis = PaintValueAxis(p, frame);
  if (content_.channel < 0 || Rows() == 0) return;
  PaintSeries(p, frame, axis);
  ChartLabels painted;
  PaintCategoryAxis(p, frame, painted);
  paintedLabels_ = std::move(painted.rows);
  paintedTexts_ = std::move(painted.texts);
  paintedRects_ = std::move(painted.rects);

  // The shown record.
  const double markerX = view.MarkerX(marker_);
  // The marker is drawn after the series and labels so it stays visible over them; MarkerX gives
  // NaN when the record is not on screen.
  if (!std::isnan(markerX)) {
    p.setPen(QPen(MarkerColour, 1));
    const int x = static_cast<int>(std::lround(markerX));
    p.drawLine(x, plot.top(), x, plot.bottom());
  }

  // What is shown, when it is not simply every record.
  const QString caption = Caption();
  // A font set in points reports pixelSize() as -1, so the caption then uses 10 pixels; otherwise
  // one pixel smaller than the font, never below 8.
  if (!caption.isEmpty()) {
    QFont small = font();
    small.setPixelSize(std::max(8, font().pixelSize() > 0 ? font().pixelSize() - 1 : 10));
    p.setFont(small);
    const QFontMetrics sfm(small);
    const QRect box(plot.left() + 4, plot.top() + 2, sfm.horizontalAdvance(caption) + 6, sfm.height() + 2);
    // A mostly opaque white box keeps the caption readable over the series beneath it.
    p.fillRect(box, QColor(255, 255, 255, 220));
    p.setPen(QColor(70, 70, 70));
    p.drawText(box, Qt::AlignCenter, caption);
  }
}

}  // namespace kestrova
