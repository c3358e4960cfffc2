#include "ui/chartwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QSaveFile>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "present/cp1252.h"
#include "present/format.h"
#include "telemetry/stamptime.h"
#include "ui/plaintext.h"

namespace kestrova {

namespace {

constexpr int NumberMargin = 44;
constexpr int RightMargin = 32;  // room for the "B" and "T" check boxes over the corner
constexpr int TopMargin = 8;
constexpr int BottomMargin = 18;

constexpr double WheelStep = 0.8;        // span after one wheel notch or "+"
constexpr std::size_t FewestRows = 4;    // the narrowest zoom on the record axis
constexpr double ShortestSpan = 2000;    // ms, the narrowest zoom on the time axis
constexpr double PassGap = 5 * 60000.0;  // ms without records that breaks the line
constexpr int DragThreshold = 4;         // pixels a press moves before it pans

const QColor SeriesColour(40, 90, 170);
const QColor BandColour(160, 185, 225);
const QColor GridColour(225, 225, 225);
const QColor MarkerColour(210, 40, 40);

Form FormOfChannel(int channel) {
  return channel >= 0 && channel < ChannelCount ? ChannelTable[static_cast<std::size_t>(channel)].display : Form::I;
}

// Record i (0-based) of `type` read as a time; consecutive records that share
// a stamp are read once.
RecordTime StoreTimes(const RecordStore* store, int type) {
  struct Last {
    const char* data = nullptr;
    std::size_t size = 0;
    std::optional<std::int64_t> time;
  };
  return [store, type, last = Last{}](std::size_t i) mutable {
    const std::string_view s = store->Stamp(type, i + 1);
    if (s.data() != last.data || s.size() != last.size) last = {s.data(), s.size(), StampTimeMs(s)};
    return last.time;
  };
}

}  // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
}

void ChartWidget::SetContent(ChartContent content) {
  // The same records again (the bar style changed): the view stays.
  const bool sameRecords = content.channel >= 0 && content.channel == content_.channel &&
                           content.store == content_.store && content.Rows() == Rows();
  content_ = std::move(content);
  pyramid_.Build(*content_.values);
  const int type = content_.channel >= 0 ? TypeOf(content_.channel) : 0;
  const bool sameTimes = content_.store && content_.store == timesStore_ && type == timesType_ &&
                         times_.Records() == Rows() && Rows() > 0;
  if (!sameTimes) {
    times_.Clear();
    timedPyramid_.Clear();
    timesStore_ = nullptr;
  }
  // Whether any Stamp reads as a time: the first one that does answers.
  bool available = sameTimes && times_.Timed() > 0;
  if (!sameTimes && content_.store)
    for (std::size_t i = 1; i <= Rows() && !available; ++i)
      available = StampTimeMs(content_.store->Stamp(type, i)).has_value();
  const bool wasOn = timeAxis_;
  timeAxis_ = timeAxis_ && available;
  if (timeAxis_) BuildTimes();
  if (!sameRecords || wasOn != timeAxis_) {
    a_ = 0;
    b_ = Rows();
    t0_ = static_cast<double>(WholeT0());
    t1_ = static_cast<double>(WholeT1());
  }
  timeAvailable_ = available;
  Changed();
  emit timeAxisAvailableChanged(available);
  if (wasOn != timeAxis_) emit timeAxisChanged(timeAxis_);
}

void ChartWidget::Clear() { SetContent(ChartContent{}); }

void ChartWidget::BuildTimes() {
  const int type = TypeOf(content_.channel);
  if (!(content_.store == timesStore_ && type == timesType_ && times_.Records() == Rows())) {
    times_.Build(Rows(), StoreTimes(content_.store, type));
    timesStore_ = content_.store;
    timesType_ = type;
  }
  timedPyramid_.Build(*content_.values, &times_.Mask());
}

QString ChartWidget::TimeAxisReason() const {
  if (timeAvailable_) return QString();
  if (Rows() == 0) return QStringLiteral("Time axis: no records are charted");
  return QStringLiteral("Time axis: no Stamp of these records reads as a date and time");
}

void ChartWidget::SetTimeAxis(bool on) {
  on = on && timeAvailable_;
  if (on == timeAxis_) {
    emit timeAxisChanged(on);  // lets a check box that asked for the impossible go back
    return;
  }
  const bool zoomed = Zoomed();
  timeAxis_ = on;
  if (on) {
    BuildTimes();
    // Keep the shown records in view.
    const std::size_t a = a_, b = b_;
    t0_ = static_cast<double>(WholeT0());
    t1_ = static_cast<double>(WholeT1());
    if (a > 0 || b < Rows()) {
      t0_ = static_cast<double>(std::max(WholeT0(), times_.KeyAt(a)));
      t1_ = std::max(t0_ + ShortestSpan, static_cast<double>(times_.KeyAt(b ? b - 1 : 0)) + 1);
      t1_ = std::min(t1_, static_cast<double>(WholeT1()));
      t0_ = std::clamp(t0_, static_cast<double>(WholeT0()), std::max(static_cast<double>(WholeT0()), t1_ - ShortestSpan));
    }
  } else {
    // Show the records that were in view.
    a_ = 0;
    b_ = Rows();
    if (zoomed) {
      a_ = std::min(times_.LowerBound(static_cast<std::int64_t>(std::ceil(t0_))), Rows());
      b_ = std::clamp(times_.LowerBound(static_cast<std::int64_t>(std::ceil(t1_))),
                      std::min(Rows(), a_ + FewestRows), Rows());
      a_ = std::min(a_, b_ - std::min(b_, FewestRows));
    }
  }
  Changed();
  emit timeAxisChanged(on);
}

std::int64_t ChartWidget::WholeT0() const { return times_.Timed() ? times_.FirstTime() : 0; }
std::int64_t ChartWidget::WholeT1() const {
  if (!times_.Timed()) return 1;
  return std::max(times_.LastTime() + 1, times_.FirstTime() + static_cast<std::int64_t>(ShortestSpan));
}

bool ChartWidget::Exact() const {
  return !timeAxis_ && b_ - a_ <= static_cast<std::size_t>(PlotRect().width());
}

int ChartWidget::LeftMargin() const {
  const Form form = FormOfChannel(content_.channel);
  const QFontMetrics fm = fontMetrics();
  if (form == Form::DT) return std::max(NumberMargin, fm.horizontalAdvance(QStringLiteral("30 Dec 2026 ")) + 4);
  if (form == Form::M) {
    int w = 0;
    for (int m = 0; m < 8; ++m) w = std::max(w, fm.horizontalAdvance(ModeName(m)));
    return std::max(NumberMargin, w + 8);
  }
  return NumberMargin;
}

QRect ChartWidget::PlotRect() const {
  const int left = LeftMargin();
  return QRect(left, TopMargin, std::max(1, width() - left - RightMargin),
               std::max(1, height() - TopMargin - BottomMargin));
}

void ChartWidget::resizeEvent(QResizeEvent*) { Changed(); }

void ChartWidget::Changed() {
  columnsValid_ = false;
  update();
}

const std::vector<ColumnStats>& ChartWidget::Columns() const {
  if (!columnsValid_) {
    const int w = PlotRect().width();
    if (timeAxis_)
      columns_ = ReduceByTime(timedPyramid_, times_, t0_, t1_, w);
    else if (!Exact())
      columns_ = ReduceByRecords(pyramid_, a_, b_, w);
    else
      columns_.clear();
    columnsValid_ = true;
  }
  return columns_;
}

// --- View -------------------------------------------------------------------

bool ChartWidget::Zoomed() const {
  if (timeAxis_) return t0_ > static_cast<double>(WholeT0()) || t1_ < static_cast<double>(WholeT1());
  return a_ > 0 || b_ < Rows();
}

void ChartWidget::ShowAll() {
  a_ = 0;
  b_ = Rows();
  t0_ = static_cast<double>(WholeT0());
  t1_ = static_cast<double>(WholeT1());
  Changed();
}

void ChartWidget::ZoomAt(double factor, double x) {
  if (Rows() == 0 || !(factor > 0)) return;
  const QRect plot = PlotRect();
  const double f = std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0);
  if (timeAxis_) {
    const double lo = static_cast<double>(WholeT0()), hi = static_cast<double>(WholeT1());
    const double span = std::clamp((t1_ - t0_) * factor, std::min(ShortestSpan, hi - lo), hi - lo);
    const double at = t0_ + f * (t1_ - t0_);
    t0_ = std::clamp(at - f * span, lo, hi - span);
    t1_ = t0_ + span;
  } else {
    const double n = static_cast<double>(Rows());
    const double span =
        std::clamp(std::round(static_cast<double>(b_ - a_) * factor), std::min(static_cast<double>(FewestRows), n), n);
    const double at = static_cast<double>(a_) + f * static_cast<double>(b_ - a_);
    const double a = std::clamp(std::round(at - f * span), 0.0, n - span);
    a_ = static_cast<std::size_t>(a);
    b_ = a_ + static_cast<std::size_t>(span);
  }
  Changed();
}

void ChartWidget::PanBy(double pixels) {
  if (Rows() == 0) return;
  const double w = PlotRect().width();
  if (timeAxis_) {
    const double span = t1_ - t0_;
    t0_ = std::clamp(t0_ - pixels * span / w, static_cast<double>(WholeT0()), static_cast<double>(WholeT1()) - span);
    t1_ = t0_ + span;
  } else {
    const double span = static_cast<double>(b_ - a_);
    const double a = std::clamp(std::round(static_cast<double>(a_) - pixels * span / w), 0.0,
                                static_cast<double>(Rows()) - span);
    a_ = static_cast<std::size_t>(a);
    b_ = a_ + static_cast<std::size_t>(span);
  }
  Changed();
}

std::size_t ChartWidget::ShownFirst() const {
  if (!timeAxis_) return a_;
  return times_.LowerBound(static_cast<std::int64_t>(std::ceil(t0_)));
}

std::size_t ChartWidget::ShownEnd() const {
  if (!timeAxis_) return b_;
  return times_.LowerBound(static_cast<std::int64_t>(std::ceil(t1_)));
}

QString ChartWidget::Caption() const {
  if (Rows() == 0 || (!Zoomed() && !timeAxis_)) return QString();
  QLocale loc = locale();
  loc.setNumberOptions(QLocale::DefaultNumberOptions);
  const std::size_t first = ShownFirst(), end = ShownEnd();
  QString text = end > first ? QStringLiteral("records %1\u2013%2 of %3")
                                   .arg(loc.toString(static_cast<qulonglong>(first + 1)),
                                        loc.toString(static_cast<qulonglong>(end)),
                                        loc.toString(static_cast<qulonglong>(Rows())))
                             : QStringLiteral("no records here of %1").arg(loc.toString(static_cast<qulonglong>(Rows())));
  if (timeAxis_ && times_.Timed() < Rows())
    text += QStringLiteral("; %1 without a time left out")
                .arg(loc.toString(static_cast<qulonglong>(Rows() - times_.Timed())));
  return text;
}

void ChartWidget::SetMarker(std::size_t record) {
  if (record == marker_) return;
  marker_ = record;
  if (record >= 1 && record <= Rows() && Zoomed()) {
    if (timeAxis_) {
      const std::int64_t key = times_.KeyAt(record - 1);
      const double t = static_cast<double>(key);
      if (key != TimeIndex::None && (t < t0_ || t >= t1_)) {
        const double span = t1_ - t0_;
        t0_ = std::clamp(t - span / 2, static_cast<double>(WholeT0()), static_cast<double>(WholeT1()) - span);
        t1_ = t0_ + span;
        columnsValid_ = false;
      }
    } else if (record - 1 < a_ || record - 1 >= b_) {
      const std::size_t span = b_ - a_;
      const std::size_t centre = record - 1;
      a_ = std::min(centre > span / 2 ? centre - span / 2 : 0, Rows() - span);
      b_ = a_ + span;
      columnsValid_ = false;
    }
  }
  update();
}

double ChartWidget::XOfTime(double t) const {
  const QRect plot = PlotRect();
  return plot.left() + (t - t0_) / (t1_ - t0_) * plot.width();
}

double ChartWidget::MarkerX() const {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (marker_ < 1 || marker_ > Rows()) return none;
  const QRect plot = PlotRect();
  if (timeAxis_) {
    const std::int64_t key = times_.KeyAt(marker_ - 1);
    if (key == TimeIndex::None || static_cast<double>(key) < t0_ || static_cast<double>(key) >= t1_) return none;
    return std::min(XOfTime(static_cast<double>(key)), static_cast<double>(plot.right()));
  }
  if (marker_ - 1 < a_ || marker_ - 1 >= b_) return none;
  return XOfRecord(a_, b_, plot.left(), plot.width(), marker_);
}

// --- Hit testing and hover ----------------------------------------------------

std::size_t ChartWidget::RecordAt(QPoint pos) const {
  const QRect plot = PlotRect();
  if (Rows() == 0 || !plot.contains(pos)) return 0;
  if (timeAxis_) return RecordAtColumn(Columns(), times_, pos.x() - plot.left(), 2);
  return RecordAtX(a_, b_, plot.left(), plot.width(), pos.x() + 0.5);
}

QString ChartWidget::RecordText(std::size_t record) const {
  const Form form = FormOfChannel(content_.channel);
  QString text = QStringLiteral("#%1").arg(record);
  const int type = TypeOf(content_.channel);
  if (content_.store && record <= content_.store->Count(type)) {
    const std::string_view stamp = content_.store->Stamp(type, record);
    if (!stamp.empty()) text += QStringLiteral("  ") + FromCp1252(stamp);
  }
  return text + QLatin1Char('\n') + FormatValue((*content_.values)[record - 1], form, locale());
}

QString ChartWidget::ToolTipAt(QPoint pos) const {
  const QRect plot = PlotRect();
  if (Rows() == 0 || !plot.contains(pos)) return QString();
  if (Exact()) {
    const std::size_t r = RecordAt(pos);
    return r ? RecordText(r) : QString();
  }
  const auto& columns = Columns();
  const auto c = static_cast<std::size_t>(pos.x() - plot.left());
  if (c >= columns.size() || columns[c].count == 0) return QString();
  const ColumnStats& s = columns[c];
  if (s.count == 1) {
    for (std::size_t i = s.first; i < s.end; ++i)
      if (!timeAxis_ || times_.IsTimed(i)) return RecordText(i + 1);
  }
  const Form form = FormOfChannel(content_.channel);
  QLocale loc = locale();
  loc.setNumberOptions(QLocale::DefaultNumberOptions);
  return QStringLiteral("#%1\u2013#%2: %3 records\nmin %4\nmax %5")
      .arg(s.first + 1)
      .arg(s.end)
      .arg(loc.toString(static_cast<qulonglong>(s.count)), FormatValue(s.min, form, locale()),
           FormatValue(s.max, form, locale()));
}

bool ChartWidget::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QString text = PlainToolTip(ToolTipAt(help->pos()));
    if (text.isEmpty() && toolTip().isEmpty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      // The text belongs to the pixel column under the pointer: leaving it
      // hides the text, and the next column brings its own.
      const QRect plot = PlotRect();
      const QRect column = text.isEmpty() ? QRect() : QRect(help->pos().x() - 1, plot.top(), 3, plot.height());
      QToolTip::showText(help->globalPos(), text.isEmpty() ? toolTip() : text, this, column);
    }
    return true;
  }
  return QWidget::event(e);
}

// --- Mouse and keys -----------------------------------------------------------

void ChartWidget::wheelEvent(QWheelEvent* e) {
  const double notches = e->angleDelta().y() / 120.0;
  if (notches == 0 || Rows() == 0) return e->ignore();
  ZoomAt(std::pow(WheelStep, notches), e->position().x());
  e->accept();
}

void ChartWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_ = true;
  dragged_ = false;
  pressPos_ = e->position().toPoint();
  pressA_ = a_;
  pressB_ = b_;
  pressT0_ = t0_;
  pressT1_ = t1_;
}

void ChartWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return QWidget::mouseMoveEvent(e);
  const int dx = e->position().toPoint().x() - pressPos_.x();
  if (!dragged_ && std::abs(dx) < DragThreshold) return;
  if (!dragged_) setCursor(Qt::ClosedHandCursor);
  dragged_ = true;
  // Pan from where the press started, so that rounding never accumulates.
  a_ = pressA_;
  b_ = pressB_;
  t0_ = pressT0_;
  t1_ = pressT1_;
  PanBy(dx);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
  pressed_ = false;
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
  const double mx = MarkerX();
  const double at = std::isnan(mx) ? plot.center().x() : mx;
  switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return ZoomAt(WheelStep, at);
    case Qt::Key_Minus:
      return ZoomAt(1 / WheelStep, at);
    case Qt::Key_Escape:  // Home and End browse to the first and last record
      if (!Zoomed()) break;
      return ShowAll();
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (!(e->modifiers() & Qt::ShiftModifier)) break;
      return PanBy((e->key() == Qt::Key_Left ? 1 : -1) * plot.width() / 8.0);
    case Qt::Key_T:
      if (!timeAvailable_) break;
      return SetTimeAxis(!timeAxis_);
    default:
      break;
  }
  QWidget::keyPressEvent(e);
}

// --- Menu, picture, files ---------------------------------------------------

QMenu* ChartWidget::MakeContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("ChartMenu"));
  QAction* time = menu->addAction(QStringLiteral("Time axis (T)"));
  time->setObjectName(QStringLiteral("ChartTimeAxis"));
  time->setCheckable(true);
  time->setChecked(timeAxis_);
  time->setEnabled(timeAvailable_);
  if (!timeAvailable_) time->setToolTip(TimeAxisReason());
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
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->reason() == QContextMenuEvent::Mouse ? e->globalPos() : mapToGlobal(PlotRect().center()));
}

QImage ChartWidget::Picture() { return grab().toImage(); }

bool ChartWidget::SavePng(const QString& path, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  if (!Picture().save(&file, "PNG")) {
    file.cancelWriting();
    if (error) *error = file.errorString().isEmpty() ? QStringLiteral("cannot write the picture") : file.errorString();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

void ChartWidget::SaveChartAs() {
  const QString path = SavePathChooser ? SavePathChooser(this)
                                       : QFileDialog::getSaveFileName(this, QStringLiteral("Save chart as PNG"),
                                                                      QString(), QStringLiteral("PNG images (*.png)"));
  if (path.isEmpty()) return;
  QString error;
  emit statusMessage(SavePng(path, &error) ? path + QStringLiteral(" has been written")
                                           : QStringLiteral("%1: %2").arg(path, error));
}

void ChartWidget::CopyChart() { QGuiApplication::clipboard()->setImage(Picture()); }

// --- Painting -----------------------------------------------------------------

void ChartWidget::paintEvent(QPaintEvent*) {
  paintedLabels_.clear();
  paintedRects_.clear();
  paintedTexts_.clear();
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const QRect plot = PlotRect();
  const QFontMetrics fm = p.fontMetrics();
  const Form form = FormOfChannel(content_.channel);
  const std::vector<double>& v = *content_.values;
  const bool exact = Exact();
  const auto& columns = Columns();

  // The value axis fits what is shown.
  double mn = 0, mx = 0;
  bool any = false;
  auto take = [&](double lo, double hi) {
    if (!any) {
      mn = lo;
      mx = hi;
      any = true;
    } else {
      mn = std::min(mn, lo);
      mx = std::max(mx, hi);
    }
  };
  if (exact) {
    for (std::size_t i = a_; i < b_; ++i)
      if (std::isfinite(v[i])) take(v[i], v[i]);
  } else {
    for (const ColumnStats& s : columns)
      if (s.count) take(s.min, s.max);
  }
  const ValueAxis axis = FitValueAxis(mn, mx, any, content_.bars, form);
  const double span = axis.hi - axis.lo;
  auto yOf = [&](double value) {
    const double t = (value - axis.lo) / span;
    return plot.bottom() - std::clamp(t, -0.01, 1.01) * (plot.height() - 1);
  };

  const int margin = plot.left();
  for (double y = axis.lo; y <= axis.hi + axis.step / 2; y += axis.step) {
    const int py = static_cast<int>(std::lround(yOf(y)));
    p.setPen(GridColour);
    p.drawLine(plot.left(), py, plot.right(), py);
    p.setPen(Qt::black);
    p.drawText(QRect(0, py - fm.height() / 2, margin - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               ValueAxisText(y, axis.step, form));
  }
  p.setPen(Qt::black);
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());

  const std::size_t n = b_ - a_;
  if (content_.channel < 0 || Rows() == 0) return;
  const double base = yOf(std::clamp(0.0, axis.lo, axis.hi));

  p.setRenderHint(QPainter::Antialiasing, false);
  if (exact) {
    const double colWidth = static_cast<double>(plot.width()) / static_cast<double>(n);
    auto centreOf = [&](std::size_t i0) { return plot.left() + (static_cast<double>(i0) + 0.5) * colWidth; };
    if (content_.bars) {
      const double barWidth = std::max(1.0, colWidth * 0.7);
      for (std::size_t i = 0; i < n; ++i) {
        const double y = yOf(v[a_ + i]);
        const double cx = centreOf(i);
        p.fillRect(QRectF(cx - barWidth / 2, std::min(y, base), barWidth, std::max(1.0, std::abs(base - y))),
                   SeriesColour);
      }
    } else {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(SeriesColour, 1.5));
      QPointF prev(centreOf(0), yOf(v[a_]));
      if (n == 1) p.drawPoint(prev);
      for (std::size_t i = 1; i < n; ++i) {
        const QPointF pt(centreOf(i), yOf(v[a_ + i]));
        p.drawLine(prev, pt);
        prev = pt;
      }
      p.setRenderHint(QPainter::Antialiasing, false);
    }
  } else {
    // One column per pixel: the band of each column's records.
    const double msPerColumn = (t1_ - t0_) / plot.width();
    std::vector<QLineF> band, lights;
    std::vector<std::vector<QPointF>> runs;  // the mean line, broken at gaps between passes
    int lastColumn = -1000000;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const ColumnStats& s = columns[c];
      if (s.count == 0) continue;
      const double x = plot.left() + static_cast<double>(c) + 0.5;
      const double top = yOf(s.max), bottom = yOf(s.min);
      if (content_.bars) {
        if (s.min > 0 || s.max < 0) lights.emplace_back(x, base, x, s.min > 0 ? bottom : top);
        band.emplace_back(x, top, x, bottom);
      } else {
        if (s.max > s.min) lights.emplace_back(x, top, x, bottom);
        const int ci = static_cast<int>(c);
        if (runs.empty() || (timeAxis_ && (ci - lastColumn - 1) * msPerColumn > PassGap)) runs.emplace_back();
        runs.back().emplace_back(x, yOf(s.mean));
        lastColumn = ci;
      }
    }
    p.setPen(BandColour);
    p.drawLines(lights.data(), static_cast<int>(lights.size()));
    p.setPen(SeriesColour);
    p.drawLines(band.data(), static_cast<int>(band.size()));
    if (!runs.empty()) {
      p.setRenderHint(QPainter::Antialiasing, true);
      QPen pen(SeriesColour, 1);
      pen.setCosmetic(true);
      p.setPen(pen);
      std::size_t points = 0;
      for (const auto& run : runs) points += run.size();
      // Few records in view: each one also gets a dot.
      const bool dots = points < columns.size() / 4;
      for (const auto& run : runs) {
        if (run.size() > 1) p.drawPolyline(run.data(), static_cast<int>(run.size()));
        if (dots || run.size() == 1) {
          p.setBrush(SeriesColour);
          for (const QPointF& pt : run) p.drawEllipse(pt, 2.0, 2.0);
          p.setBrush(Qt::NoBrush);
        }
      }
      p.setRenderHint(QPainter::Antialiasing, false);
    }
  }

  // Category axis.
  p.setPen(Qt::black);
  int lastRight = plot.left() - 1000;
  QString lastText;
  auto label = [&](double x, const QString& text, bool tick) {
    const int cx = static_cast<int>(std::lround(x));
    if (tick) p.drawLine(cx, plot.bottom(), cx, plot.bottom() + 3);
    if (text.isEmpty() || cx - 2 <= lastRight) return false;
    const int w = fm.horizontalAdvance(text);
    // The "B" and "T" check boxes sit right of the plot, level with the labels.
    const int left = std::clamp(cx - w / 2, 0, std::max(0, plot.right() - w));
    if (left <= lastRight + 3) return false;
    const QRect box(left, plot.bottom() + 4, w, fm.height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    paintedRects_.push_back(box);
    lastRight = left + w;
    lastText = text;
    paintedTexts_ << text;
    return true;
  };
  if (timeAxis_) {
    const int widest = fm.horizontalAdvance(QStringLiteral("30 Dec 2026 00:00:00"));
    for (int maxTicks = std::max(2, plot.width() / (widest / 2 + 16)); maxTicks >= 1; maxTicks /= 2) {
      const auto ticks = TimeTicks(static_cast<std::int64_t>(std::ceil(t0_)), static_cast<std::int64_t>(t1_),
                                   maxTicks);
      int need = 0;
      for (const TimeTick& t : ticks) need += fm.horizontalAdvance(t.text) + 8;
      if (need > plot.width() && maxTicks > 1) continue;
      for (const TimeTick& t : ticks) label(XOfTime(static_cast<double>(t.ms)), t.text, true);
      break;
    }
  } else {
    const bool whole = a_ == 0 && b_ == Rows();
    const ChartAxis rowAxis = whole ? content_.axis : ChartAxisFor(n);
    const std::size_t every = rowAxis.automatic ? 1 : std::max<std::size_t>(1, rowAxis.every);
    const bool ticks = !rowAxis.automatic || n <= static_cast<std::size_t>(plot.width() / 3);
    // Zoomed or with more rows than pixels, row labels carry the date when
    // the shown rows cross a day (and the year when they cross a year), and
    // a label equal to the one before is left out.
    QString dateFormat;
    const bool ownLabels = whole && exact;  // the fill's labels, as they are
    if (!ownLabels && content_.store && b_ <= content_.store->Count(TypeOf(content_.channel))) {
      const int type = TypeOf(content_.channel);
      const auto first = StampTimeMs(content_.store->Stamp(type, a_ + 1));
      const auto last = StampTimeMs(content_.store->Stamp(type, b_));
      if (first && last) {
        const QDate d0 = QDateTime::fromMSecsSinceEpoch(*first, Qt::UTC).date();
        const QDate d1 = QDateTime::fromMSecsSinceEpoch(*last, Qt::UTC).date();
        if (d0.year() != d1.year())
          dateFormat = QStringLiteral("d MMM yyyy");
        else if (d0 != d1)
          dateFormat = QStringLiteral("d MMM HH:mm");
      }
    }
    for (std::size_t i = a_ + 1; i <= b_; i += every) {
      const double x = XOfRecord(a_, b_, plot.left(), plot.width(), i);
      if (static_cast<int>(std::lround(x)) - 2 <= lastRight) {
        if (ticks) p.drawLine(static_cast<int>(std::lround(x)), plot.bottom(), static_cast<int>(std::lround(x)),
                              plot.bottom() + 3);
        continue;
      }
      QString text = content_.Label(i);
      if (!dateFormat.isEmpty()) {
        if (const auto t = StampTimeMs(content_.store->Stamp(TypeOf(content_.channel), i)))
          text = QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(*t, Qt::UTC), dateFormat);
      }
      if (!ownLabels && text == lastText) {
        if (ticks) p.drawLine(static_cast<int>(std::lround(x)), plot.bottom(), static_cast<int>(std::lround(x)),
                              plot.bottom() + 3);
        continue;
      }
      if (label(x, text, ticks)) paintedLabels_.push_back(i);
    }
  }

  // The shown record.
  const double markerX = MarkerX();
  if (!std::isnan(markerX)) {
    p.setPen(QPen(MarkerColour, 1));
    const int x = static_cast<int>(std::lround(markerX));
    p.drawLine(x, plot.top(), x, plot.bottom());
  }

  // What is shown, when it is not simply every record.
  const QString caption = Caption();
  if (!caption.isEmpty()) {
    QFont small = font();
    small.setPixelSize(std::max(8, font().pixelSize() > 0 ? font().pixelSize() - 1 : 10));
    p.setFont(small);
    const QFontMetrics sfm(small);
    const QRect box(plot.left() + 4, plot.top() + 2, sfm.horizontalAdvance(caption) + 6, sfm.height() + 2);
    p.fillRect(box, QColor(255, 255, 255, 220));
    p.setPen(QColor(70, 70, 70));
    p.drawText(box, Qt::AlignCenter, caption);
  }
}

}  // namespace kestrova
