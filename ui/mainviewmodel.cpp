/*
 * Implements MainViewModel: the texts, selection, scroll state and chart the main window draws,
 * plus decoding runs that execute on the caller's thread. OpenCommand resets the display and then
 * has the Decoder decode each file of the list. The Decoder reports back through the private
 * DecodeObserver overrides. Progress emits textsChanged and calls processEvents at most about
 * every 20 ms, and it returns false once Abort has been called. After each file, EndOfFileRefresh
 * selects channel 35, shows the current record and updates the counts; the exports refuse to run
 * during a run.
 */
#include "ui/mainviewmodel.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>

#include "files/csv.h"
#include "files/exportpath.h"
#include "files/nativepath.h"
#include "files/report.h"
#include "present/cp1252.h"
#include "present/escape.h"
#include "present/format.h"

namespace kestrova {

namespace {
// Longest time the window goes without processing its events during a run.
constexpr qint64 EventInterval = 20;  // ms

std::filesystem::path ToPath(const QString& file) { return std::filesystem::path(NativePath(file).toStdString()); }
}  // namespace

MainViewModel::MainViewModel(QObject* parent) : QObject(parent) {
  SetLocale(QLocale());
  InitChannelLabels();
}

void MainViewModel::SetLocale(const QLocale& locale) {
  bool replaced = false;
  // When WritableLocale has to replace the locale, the status line explains which number format is
  // used instead.
  locale_ = WritableLocale(locale, &replaced);
  if (replaced)
    SetStatusText(QStringLiteral("The locale's digits or decimal separator cannot be written in Windows-1252: "
                                 "numbers use Latin digits and '.'"));
}

QColor MainViewModel::ValueBackground(int channel) const {
  // Before the first selection every box uses the initial grey. After it, only the selected
  // channel's box is highlighted.
  if (!hasSelection_) return BoxBackgroundInitial;
  return channel == selectedChannel_ ? BoxBackgroundSelected : BoxBackground;
}

QString MainViewModel::CurrentFile() const { return PathFromNative(QByteArray::fromStdString(decoder_.CurrentFile())); }

QStringList MainViewModel::FrameLengthList() const {
  QStringList list;
  const auto& lengths = decoder_.FrameLengths();
  list.reserve(static_cast<qsizetype>(lengths.size()));
  for (auto n : lengths) list << QString::number(n);
  return list;
}

QString MainViewModel::HexListing() const {
  const RecordStore& store = Records();
  QString text;
  const std::size_t n = store.Type1Count();
  // The reserve is an estimate of characters per line times the line count. It only avoids
  // repeated reallocation, and the text does not depend on it being exact.
  text.reserve(static_cast<qsizetype>(n * (4 + 3 * Type1BodyLen + 2)));
  for (std::size_t i = 1; i <= n; ++i) {
    text += QString::fromLatin1(store.HexLine(i));
    text += QLatin1String("\r\n");
  }
  return text;
}

void MainViewModel::InitChannelLabels() {
  captions_ = ::kestrova::Captions();
  units_ = ::kestrova::Units();
  emit textsChanged();
}

void MainViewModel::SetCounterText() {
  const std::size_t count = Records().Count(SelectedType());
  // For example, scroll value 3 with 10 records of the selected type gives "#3 / 10". With no
  // records the text is "#0 / 0", whatever the scroll value.
  counterText_ = count == 0 ? QStringLiteral("#0 / 0") : QStringLiteral("#%1 / %2").arg(scrollValue_).arg(count);
}

void MainViewModel::Option1_Click(int channel) {
  if (channel < 0 || channel >= ChannelCount) return;
  selectedChannel_ = channel;
  hasSelection_ = true;
  const QString& unit = units_[static_cast<std::size_t>(channel)];
  frameCaption_ = captions_[static_cast<std::size_t>(channel)];
  if (!unit.isEmpty()) frameCaption_ += QStringLiteral(" (") + unit + QLatin1Char(')');

  const std::size_t count = Records().Count(SelectedType());
  // The record count is capped at INT_MAX because the scroll range is an int.
  scrollMaximum_ = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
  scrollEnabled_ = count > 0;
  // Example: scroll value 50 and a newly selected type with 20 records clamps the value to 20 and
  // shows record 20. With 0 records nothing is clamped and scrolling is disabled.
  const bool clamped = count > 0 && static_cast<std::size_t>(scrollValue_) > count;
  if (clamped) scrollValue_ = scrollMaximum_;
  SetCounterText();
  if (clamped) ShowRecord(static_cast<std::size_t>(scrollValue_));

  chart_ = ChartFill(Records(), channel, barStyle_);
  emit chartChanged();
  emit textsChanged();
}

void MainViewModel::SetScrollValue(int value) {
  // The upper bound is at least 1, so a maximum of 0 still gives a valid value. For instance,
  // value 0 becomes 1.
  scrollValue_ = std::clamp(value, 1, std::max(1, scrollMaximum_));
  HScroll1_Change();
}

void MainViewModel::HScroll1_Change() {
  SetCounterText();
  ShowRecord(static_cast<std::size_t>(scrollValue_));
  emit textsChanged();
}

void MainViewModel::ShowRecord(std::size_t h) {
  const RecordStore& store = Records();
  values_ = RecordTexts(store, h, locale_);
  const int type = SelectedType();
  // The stamp is shown only when `h` lies within 1..count of the selected type's records;
  // otherwise it is emptied.
  stampText_ = h >= 1 && h <= store.Count(type) ? EscapeControls(FromCp1252(store.Stamp(type, h))) : QString();
  // ShowRecord emits nothing itself. `dirty_` lets the next Progress call emit textsChanged.
  dirty_ = true;
}

void MainViewModel::SetBarStyle(bool bars) {
  barStyle_ = bars;
  // Without a selection there is no chart to refill. The style is still stored for the first
  // Option1_Click.
  if (!hasSelection_) return;
  chart_ = ChartFill(Records(), selectedChannel_, barStyle_);
  emit chartChanged();
}

void MainViewModel::EndOfFileRefresh() {
  scrollEnabled_ = true;
  // Channel 35 is selected after every file, replacing whatever channel the user had chosen.
  Option1_Click(35);
  HScroll1_Change();
  countsText_ = ::kestrova::CountsText(Records().Type1Count(), Records().Type2Count());
  emit textsChanged();
}

void MainViewModel::SetStatusText(const QString& text) {
  statusText_ = text;
  emit textsChanged();
}

void MainViewModel::SetBeaconText(const QString& text) { beaconText_ = text; }

void MainViewModel::ClearValueBoxes() {
  for (auto& v : values_) v.clear();
}

bool MainViewModel::OpenFiles(const QStringList& files) {
  // The lambda holds `files` by reference. That is fine only because OpenCommand calls it before
  // returning.
  return OpenCommand([&files]() -> std::optional<QStringList> { return files; });
}

bool MainViewModel::OpenCommand(const Chooser& choose) {
  // processEvents during a run can deliver another open command, and this check turns it away.
  if (running_) return false;
  InitChannelLabels();
  ClearValueBoxes();
  // The chart holds no reference into the store once it is cleared, so the
  // store can be reset for the new run.
  chart_ = ChartContent{};
  emit chartChanged();
  decoder_.StartRun();
  emit textsChanged();

  // An empty Chooser counts as a cancellation, just like nullopt.
  std::optional<QStringList> chosen = choose ? choose() : std::nullopt;
  if (chosen) fileList_ = *chosen;

  running_ = true;
  abort_ = false;
  runFailures_.clear();
  emit runningChanged(true);
  // std::as_const keeps the range-for from detaching the implicitly shared QStringList.
  for (const QString& entry : std::as_const(fileList_)) {
    if (abort_) break;
    runFile_ = entry;
    SetStatusText(ShownPath(entry));
    // Lets the window paint the new status before the decoder takes over the thread.
    QCoreApplication::processEvents();
    sinceEvents_.restart();
    // -1 matches no percentage, so the first Progress call of each file writes the status, even at
    // 0%.
    lastPercent_ = -1;
    fileFailed_ = false;
    decoder_.DecodeCaptureFile(ToPath(entry), *this);
  }
  running_ = false;
  // The failures of the whole run, joined with "; ", replace the last file's status.
  if (!runFailures_.isEmpty()) SetStatusText(runFailures_.join(QStringLiteral("; ")));
  emit runningChanged(false);
  return true;
}

void MainViewModel::BeaconChanged(std::string_view text) {
  beaconText_ = ShowControls(FromCp1252(text));
  dirty_ = true;
}

bool MainViewModel::Progress(std::uint64_t done, std::uint64_t total) {
  if (abort_) return false;
  emit progressed();
  if (sinceEvents_.elapsed() >= EventInterval) {
    // A total of 0 counts as done. Otherwise, e.g., 512 of 2048 bytes gives 25.
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (percent != lastPercent_) {
      lastPercent_ = percent;
      statusText_ = QStringLiteral("%1: %2%").arg(ShownPath(QFileInfo(runFile_).fileName())).arg(percent);
      dirty_ = true;
    }
    if (dirty_) {
      dirty_ = false;
      emit textsChanged();
    }
    QCoreApplication::processEvents();
    sinceEvents_.restart();
  }
  // abort_ is read again because processEvents may have run Abort.
  return !abort_;
}

void MainViewModel::FileFailed(const std::string& path, const std::string& reason) {
  runFailures_ << QStringLiteral("%1: %2").arg(ShownPath(PathFromNative(QByteArray::fromStdString(path))),
                                               QString::fromLocal8Bit(reason));
  // Keeps EndOfFile from overwriting the failure message with the file's name.
  fileFailed_ = true;
  SetStatusText(runFailures_.back());
}

void MainViewModel::EndOfFile(const std::string&) {
  // After an abort no refresh is done, since the program is ending.
  if (abort_) return;
  if (!fileFailed_) statusText_ = ShownPath(runFile_);
  EndOfFileRefresh();
}

void MainViewModel::WriteCsvFile() {
  if (running_) return;
  const QString current = CurrentFile();
  if (current.isEmpty()) return SetStatusText(QStringLiteral("no input file"));
  const QString path = ExportPath(current, QStringLiteral(".csv"));
  // The export is refused when it would overwrite a file that belongs to the run's inputs.
  if (IsInputOfRun(path, fileList_)) return SetStatusText(InputOfRunMessage(path));
  const WriteResult r = ::kestrova::WriteCsvFile(Records(), locale_, path);
  SetStatusText(r ? ShownPath(path) + QStringLiteral(" has been written")
                  : QStringLiteral("%1: %2").arg(ShownPath(path), r.error));
}

void MainViewModel::WriteTlmFile() {
  if (running_) return;
  const QString current = CurrentFile();
  if (current.isEmpty()) return SetStatusText(QStringLiteral("no input file"));
  const QString path = ExportPath(current, QStringLiteral(".tlm"));
  if (IsInputOfRun(path, fileList_)) return SetStatusText(InputOfRunMessage(path));
  // Unlike the CSV, which takes all records, the report holds the captions, the value texts on
  // screen and the units of the record shown.
  const WriteResult r = WriteReportFile(captions_, values_, units_, path);
  SetStatusText(r ? ShownPath(path) + QStringLiteral(" has been written")
                  : QStringLiteral("%1: %2").arg(ShownPath(path), r.error));
}

}  // namespace kestrova
