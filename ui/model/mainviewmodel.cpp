/*
 * Implements the main window's model. It owns the record store, the decoder, the file and archive
 * runs, the live follower and the CSV export, and turns their results into the texts, scroll state
 * and chart that the window reads. OpenCommand clears the view and the store, then hands the file
 * list or archive range to a run; the decoder reports back through the DecodeObserver overrides,
 * which update report_ and refresh the view. Browsing goes from SetScrollValue or BrowseBy through
 * HScroll1_Change to ShowRecord, which fills the value boxes, stamp and beacon. abort_ and stop_
 * make BeginFile and Progress return false, and that is what ends a run.
 */
#include "ui/model/mainviewmodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <climits>

#include "archive/livearchiver.h"
#include "capture/classify.h"
#include "files/exportpath.h"
#include "files/nativepath.h"
#include "files/report.h"
#include "live/forwarding.h"
#include "present/aligntexts.h"
#include "present/cp1252.h"
#include "present/escape.h"
#include "present/format.h"
#include "present/goto.h"
#include "telemetry/mission.h"
#include "telemetry/stamptime.h"

namespace kestrova {

MainViewModel::MainViewModel(QObject* parent) : QObject(parent) {
  // Before each file, the run controller asks BeginFile; a false answer after Stop or Abort keeps
  // the next file from starting.
  run_.BeforeFile = [this](const QString& file, int index) { return BeginFile(file, index); };
  // File runs and archive runs both end in RunFinished, so running_ is cleared and the final
  // status is set for either kind of run.
  connect(&run_, &RunController::finished, this, &MainViewModel::RunFinished);
  connect(&archiveRun_, &ArchiveRun::finished, this, &MainViewModel::RunFinished);
  connect(&archiveRun_, &ArchiveRun::notice, this, &MainViewModel::SetStatusText);
  SetCores(CoresFromEnvironment());
  SetLocale(QLocale());
  InitChannelLabels();
  connect(&export_, &ExportController::status, this, [this](const QString& text, bool failure) {
    if (failure)
      SetStatusFailure(text);
    else
      SetStatusText(text);
  });
  connect(&export_, &ExportController::exportingChanged, this, &MainViewModel::exportingChanged);
  connect(&live_, &LiveFollower::refreshDue, this, &MainViewModel::LiveRefresh);
}

void MainViewModel::SetLocale(const QLocale& locale) {
  bool replaced = false;
  // WritableLocale may substitute a locale; replaced tells whether it did, and the status line
  // then says so.
  locale_ = WritableLocale(locale, &replaced);
  if (replaced)
    SetStatusText(
        QStringLiteral("The locale's digits or decimal separator cannot be written in Windows-1252: "
                       "numbers use Latin digits and '.'"));
}

MainViewModel::~MainViewModel() = default;

QColor MainViewModel::ValueBackground(int channel) const {
  // Before the first selection, every box has the initial background; afterwards only the selected
  // channel's box is highlighted.
  if (!hasSelection_) return BoxBackgroundInitial;
  return channel == selectedChannel_ ? BoxBackgroundSelected : BoxBackground;
}

QString MainViewModel::CurrentFile() const {
  // For an archive load, exports are named after the range's exportBase rather than a decoded
  // file's path.
  if (archiveLoad_) return archiveLoad_->exportBase;
  return PathFromNative(QByteArray::fromStdString(fileRun_.CurrentFile()));
}

QStringList MainViewModel::FrameLengthList() const {
  QStringList list;
  list.reserve(static_cast<qsizetype>(frameLengths_.size()));
  frameLengths_.ForEach([&list](std::uint32_t n) { list << QString::number(n); });
  return list;
}

void MainViewModel::SetFrameLengthCap(std::size_t cap) {
  frameLengthCap_ = cap;
  // Assigning a fresh CompactFrameLengths discards the lengths gathered so far, so the list starts
  // empty under the new cap.
  frameLengths_ = CompactFrameLengths(cap);
}

QString MainViewModel::HexListing() const {
  const RecordStore& store = Records();
  QString text;
  const std::size_t n = store.Type1Count();
  // The reservation assumes 4 characters, then 3 per body byte, then 2 for CR LF per line; it is
  // only a capacity hint.
  text.reserve(static_cast<qsizetype>(n * (4 + 3 * Type1BodyLen + 2)));
  // Records are numbered from 1, so i runs up to Type1Count inclusive; an empty store gives an
  // empty text.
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
  // With no records of the selected type, the counter reads "#0 / 0" whatever scrollValue_ holds;
  // otherwise, for example, position 5 of 120 records gives "#5 / 120".
  counterText_ = count == 0 ? QStringLiteral("#0 / 0") : QStringLiteral("#%1 / %2").arg(scrollValue_).arg(count);
}

void MainViewModel::Option1_Click(int channel) {
  // Channels out of range are ignored before they index captions_ and units_.
  if (channel < 0 || channel >= ChannelCount) return;
  // Only a user's click during a run counts as a choice; the end-of-file refresh calls in with
  // refreshing_ set, so it does not.
  if (running_ && !refreshing_) userSelectedInRun_ = true;
  // A new selection drops the stacked strips; a refresh that reselects the same channel keeps
  // them.
  if (!refreshing_ || channel != selectedChannel_) chart_.SetStacked({});
  const QString& unit = units_[static_cast<std::size_t>(channel)];
  frameCaption_ = captions_[static_cast<std::size_t>(channel)];
  if (!unit.isEmpty()) frameCaption_ += QStringLiteral(" (") + unit + QLatin1Char(')');

  const int oldType = SelectedType();
  const std::size_t count = Records().Count(TypeOf(channel));
  // Switching to a channel of the other frame type maps the record number through
  // RecordAfterTypeChange, capped at INT_MAX because the scroll value is an int; refreshes skip
  // this and keep scrollValue_.
  if (TypeOf(channel) != oldType && hasSelection_ && !refreshing_)
    scrollValue_ =
        static_cast<int>(std::min<std::size_t>(RecordAfterTypeChange(alignByTime_, shownRecords_, TypeOf(channel),
                                                                     static_cast<std::size_t>(scrollValue_), count),
                                               INT_MAX));
  selectedChannel_ = channel;
  hasSelection_ = true;
  scrollMaximum_ = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
  scrollEnabled_ = count > 0;
  // If the new type has fewer records than the shown number, the position falls to the last
  // record: 300 shown with 120 records of the new type gives 120. With zero records, nothing is
  // clamped.
  const bool clamped = count > 0 && static_cast<std::size_t>(scrollValue_) > count;
  if (clamped) scrollValue_ = scrollMaximum_;
  SetCounterText();
  if (clamped || alignByTime_) ShowRecord(static_cast<std::size_t>(scrollValue_));  // aligned: a new reference
  ShowStamp(static_cast<std::size_t>(scrollValue_));   // the stamp follows the newly selected type
  ShowBeacon(static_cast<std::size_t>(scrollValue_));  // and so does the moment the beacon belongs to

  FillChart();
  emit chartChanged();
  emit textsChanged();
}

void MainViewModel::SetScrollValue(int value) {
  // The range is 1..scrollMaximum_, with the maximum raised to 1 when it is below it, so 0 or a
  // negative value gives 1.
  scrollValue_ = std::clamp(value, 1, std::max(1, scrollMaximum_));
  // The follower is told the position so it can tell whether the user left the last record.
  live_.Browsed(scrollValue_, scrollMaximum_);
  HScroll1_Change();
}

void MainViewModel::HScroll1_Change() {
  SetCounterText();
  ShowRecord(static_cast<std::size_t>(scrollValue_));
  emit textsChanged();
}

void MainViewModel::ShowRecord(std::size_t h) {
  if (alignByTime_) {
    ShowAligned(h);
  } else {
    // Unaligned, both blocks show record h, so shownRecords_ holds h for each type.
    values_ = RecordTexts(Records(), h, locale_);
    shownRecords_ = {h, h};
    SetBlockTexts();
  }
  ShowStamp(h);
  ShowBeacon(h);
  // dirty_ marks the texts for a later textsChanged, which callers or Progress emit.
  dirty_ = true;
}

// The stamp label shows the Stamp of record h of the selected channel's type.
void MainViewModel::ShowStamp(std::size_t h) {
  const RecordStore& store = Records();
  const int type = SelectedType();
  // A number outside 1..Count of the selected type, such as 0 before records arrive, leaves the
  // stamp empty. Otherwise the stamp's Windows-1252 bytes are decoded and its control characters
  // escaped.
  stampText_ = h >= 1 && h <= store.Count(type) ? EscapeControls(FromCp1252(store.Stamp(type, h))) : QString();
  dirty_ = true;
}

void MainViewModel::BrowseBy(long long delta) {
  if (!scrollEnabled_) return;
  // The sum is taken in long long so that the huge deltas of BrowseToFirst and BrowseToLast
  // (LLONG_MIN/2, LLONG_MAX/2) cannot overflow when added to the int position.
  const long long target = std::clamp(static_cast<long long>(scrollValue_) + delta, 1LL,
                                      static_cast<long long>(std::max(1, scrollMaximum_)));
  // An unchanged target does nothing, so keys pressed past either end emit no signals.
  if (target != scrollValue_) SetScrollValue(static_cast<int>(target));
}

void MainViewModel::ExtendTimeIndex() {
  // Type 1 is kept in timeIndex_[0] and type 2 in timeIndex_[1]; each is brought up to the records
  // stored so far.
  for (int type : {1, 2}) timeIndex_[static_cast<std::size_t>(type - 1)].Extend(Records(), type);
}

void MainViewModel::FillChart() { chart_.Fill(Records(), selectedChannel_, &TimeIndex()); }

const StampTimeIndex& MainViewModel::TimeIndex() {
  ExtendTimeIndex();
  // Extending both indexes first means the returned one covers every record stored so far.
  return timeIndex_[static_cast<std::size_t>(SelectedType() - 1)];
}

QString MainViewModel::GoTo(const QString& input) {
  const int type = SelectedType();
  GoToRecords records;
  records.type = type;
  // With no selection the count is 0, so ResolveGoTo sees no records to go to.
  records.count = hasSelection_ ? Records().Count(type) : 0;
  const auto shown = static_cast<std::size_t>(scrollValue_);
  // shownTime is set only when the shown record exists; a time given alone is taken on this
  // record's day.
  if (shown >= 1 && shown <= records.count) records.shownTime = StampTimeMs(Records().Stamp(type, shown));
  records.times = &TimeIndex();
  const GoToPlace place = ResolveGoTo(input, locale_, records);
  // A record of 0 means no place was found; the error is returned, and an empty text means the
  // browse happened.
  if (!place.record) return place.error;
  SetScrollValue(static_cast<int>(std::min<std::size_t>(place.record, INT_MAX)));
  return {};
}

void MainViewModel::SetBarStyle(bool bars) {
  chart_.SetBarStyle(bars);
  // Without a selection only the style is stored; the chart is filled at the next selection.
  if (!hasSelection_) return;
  FillChart();
  emit chartChanged();
}

void MainViewModel::EndOfFileRefresh() {
  scrollEnabled_ = true;
  // The default channel, unless the user chose a channel during the run.
  refreshing_ = true;
  Option1_Click(running_ && userSelectedInRun_ ? selectedChannel_ : DefaultChannel);
  refreshing_ = false;
  // Shows the record at scrollValue_ and emits textsChanged.
  HScroll1_Change();
  countsText_ = ::kestrova::CountsText(Records().Type1Count(), Records().Type2Count());
  emit textsChanged();
}

void MainViewModel::SetStatusText(const QString& text) {
  statusText_ = text;
  statusFailure_ = false;
  emit textsChanged();
}

void MainViewModel::SetStatusFailure(const QString& text) {
  statusText_ = text;
  statusFailure_ = true;
  emit textsChanged();
}

void MainViewModel::Abort() {
  // abort_ makes BeginFile and Progress refuse, and keeps EndOfFile and FinishRunStatus from
  // touching the status.
  abort_ = true;
  export_.Cancel();
}

void MainViewModel::Stop() {
  // Outside a run Stop does nothing; during one, the records decoded so far stay.
  if (CanStop()) stop_ = true;
}

void MainViewModel::SetBeaconText(const QString& text) { beacon_.SetText(text); }

void MainViewModel::ClearValueBoxes() {
  for (auto& v : values_) v.clear();
  beacon_.Clear();
  emit beaconsChanged();
  blockTexts_ = {};
}

bool MainViewModel::OpenFiles(const QStringList& files) {
  // The chooser simply returns the given list, so the open proceeds as if the user had chosen
  // these files.
  return OpenCommand([&files]() -> std::optional<QStringList> { return files; });
}

bool MainViewModel::OpenCommand(const Chooser& choose) {
  // Nothing is cleared or started unless CanOpen().
  if (!CanOpen()) return false;
  InitChannelLabels();
  ClearValueBoxes();
  // The chart holds no reference into the store once it is cleared, so the
  // store can be reset for the new run.
  chart_.Clear();
  emit chartChanged();
  store_.Reset();
  // The decoder's run starts only once the store is empty.
  decoder_.StartRun();
  emit textsChanged();

  // A null chooser (from OpenArchive) or a cancelled one leaves fileList_ and archiveLoad_ as they
  // were, so the previous files or range load again.
  std::optional<QStringList> chosen = choose ? choose() : std::nullopt;
  if (chosen) {
    fileList_ = *chosen;
    // A chosen file list replaces any archive range.
    archiveLoad_.reset();
  }

  running_ = true;
  abort_ = false;
  stop_ = false;
  userSelectedInRun_ = false;
  shownInRun_ = false;
  // Building on the just-emptied store gives empty indexes, which Progress then extends block by
  // block.
  for (int type : {1, 2}) timeIndex_[static_cast<std::size_t>(type - 1)].Build(Records(), type);  // empty
  report_.Start(fileList_.size(), archiveLoad_ ? std::optional<QString>(archiveLoad_->label) : std::nullopt);
  emit runningChanged(true);
  if (archiveLoad_) {
    // The archive range counts as a single entry, so BeginFile is called once here with index 1;
    // abort_ and stop_ were just cleared, so it returns true.
    BeginFile(archiveLoad_->label, 1);
    archiveRun_.Start(*archiveLoad_);
  } else {
    run_.Start(fileList_);
  }
  return true;
}

bool MainViewModel::OpenArchive(const ArchiveLoad& load) {
  if (!CanOpen()) return false;
  fileList_.clear();
  archiveLoad_ = load;
  return OpenCommand(nullptr);
}

bool MainViewModel::BeginFile(const QString& entry, int index) {
  // Returning false is how Stop and Abort reach the run controller before the next file.
  if (abort_ || stop_) return false;
  // The report is given the record count of both types so far, as this file's starting point.
  report_.BeginFile(entry, index, Records().Type1Count() + Records().Type2Count());
  SetStatusText(ShownPath(entry));
  return true;
}

void MainViewModel::RunFinished() {
  running_ = false;
  FinishRunStatus();
  emit runningChanged(false);
}

void MainViewModel::FinishRunStatus() {
  // After Abort, the title and status are left as they are.
  if (abort_) return;
  titleSuffix_ =
      RunReport::TitleSuffix(fileList_, archiveLoad_ ? std::optional<QString>(archiveLoad_->label) : std::nullopt);
  // Frames that were not the satellite's telemetry: damaged, or other stations'.
  const QString others = OtherFramesText(decoder_.OtherFrames(), locale_);
  // No end status means the status line stays; only the title changed, so textsChanged is emitted
  // alone.
  const std::optional<RunReport::Status> end = report_.EndStatus(stop_, others, statusText_);
  if (!end)
    emit textsChanged();  // the title
  else if (end->failure)
    SetStatusFailure(end->text);
  else
    SetStatusText(end->text);
}

void MainViewModel::FramesListed(std::span<const std::uint32_t> lengths) {
  report_.FramesListed(lengths.size());
  // Once the list is full, later lengths are dropped, while report_ still counts every frame.
  if (!frameLengths_.Full()) frameLengths_.Append(lengths);
}

void MainViewModel::BeaconChanged(std::string_view text) {
  report_.BeaconChanged();
  // While a run reads, the newest; afterwards the one at the shown moment
  // (ShowBeacon), unless a live pass is followed.
  if (!running_ && !(Listening() && live_.Following())) return;
  beacon_.ShowNewest(text, !running_);
  dirty_ = true;
}

void MainViewModel::BeaconReceived(std::string_view stamp, std::string_view text) {
  // The beacon log signal is emitted only when the box reports that it changed.
  if (beacon_.Received(stamp, text)) emit beaconsChanged();
}

// The beacon box shows the beacon at or before the time of record h of the
// selected type.
void MainViewModel::ShowBeacon(std::size_t h) {
  const RecordStore& store = Records();
  const int type = SelectedType();
  std::optional<std::string_view> stamp;
  // With no selection, or h outside 1..Count, nullopt is passed and the box shows no moment.
  if (hasSelection_ && h >= 1 && h <= store.Count(type)) stamp = store.Stamp(type, h);
  beacon_.ShowAt(stamp, Listening() && live_.Following());
  dirty_ = true;
}

bool MainViewModel::Progress(std::uint64_t done, std::uint64_t total) {
  if (abort_ || stop_) return false;
  ExtendTimeIndex();  // a little with each block, so that "Go to" a time answers at once
  // The block that brings the run's first records of the charted channel's
  // type shows them (the chart among them) at once; later refreshes come at
  // the end of each file.
  if (running_ && !shownInRun_ && Records().Count(TypeOf(userSelectedInRun_ ? selectedChannel_ : DefaultChannel)) > 0) {
    shownInRun_ = true;
    EndOfFileRefresh();
  }
  emit progressed();
  // Texts are emitted only when the report says it is time, so a fast run does not flood the
  // window; changes meanwhile gather in dirty_.
  if (report_.TimeToShow()) {
    if (std::optional<QString> text = report_.ProgressText(done, total)) {
      statusText_ = *text;
      statusFailure_ = false;
      dirty_ = true;
    }
    if (dirty_) {
      dirty_ = false;
      emit textsChanged();
    }
  }
  // Rechecked because the refresh above may have let Stop or Abort be set; false asks the run to
  // end.
  return !abort_ && !stop_;
}

void MainViewModel::FileFailed(const std::string& path, const std::string& reason) {
  SetStatusFailure(report_.FileFailed(path, reason));
}

void MainViewModel::EndOfFile(const std::string&) {
  // After Abort no refresh is made.
  if (abort_) return;
  if (std::optional<QString> name =
          report_.EndOfFile(Records().Type1Count() + Records().Type2Count(), stop_, locale_)) {
    statusText_ = *name;
    statusFailure_ = false;
  }
  // Once the list is full, the note is appended at every end of file.
  if (frameLengths_.Full())
    statusText_ +=
        QStringLiteral(" (frame-length list full: frames after the first %1 not listed)").arg(frameLengthCap_);
  EndOfFileRefresh();
}

void MainViewModel::WriteCsvFile() {
  // The export thread reads the store, so nothing may add to it meanwhile.
  if (!CanExportCsv()) return;
  const QString current = CurrentFile();
  // Before any run, or when the name is empty, there is nothing to name the export after.
  if (current.isEmpty()) return SetStatusFailure(QStringLiteral("no input file"));
  const QString path = ExportPath(current, QStringLiteral(".csv"));
  // An export path that is one of the run's input files is refused.
  if (IsInputOfRun(path, fileList_)) return SetStatusFailure(InputOfRunMessage(path));
  // The export reads the store on its own thread; its result arrives through the status signal
  // connected in the constructor.
  export_.Start(Records(), locale_, path);
}

void MainViewModel::WriteTlmFile() {
  if (!CanExportTlm()) return;
  const QString current = CurrentFile();
  if (current.isEmpty()) return SetStatusFailure(QStringLiteral("no input file"));
  const QString path = ExportPath(current, QStringLiteral(".tlm"));
  if (IsInputOfRun(path, fileList_)) return SetStatusFailure(InputOfRunMessage(path));
  // The report holds the value texts currently shown, so it describes the displayed record.
  const WriteResult r = WriteReportFile(captions_, values_, units_, path);
  if (r)
    SetStatusText(ShownPath(path) + QStringLiteral(" has been written"));
  else
    SetStatusFailure(QStringLiteral("%1: %2").arg(ShownPath(path), r.error));
}

bool MainViewModel::StartListening(const LiveSource& source, const QString& recordPath) {
  // No archiver and no forwarding.
  return StartListening(source, recordPath, nullptr);
}

bool MainViewModel::StartListening(const LiveSource& source, const QString& recordPath,
                                   std::unique_ptr<LiveArchiver> archiver, std::unique_ptr<ForwardRun> forwarding) {
  if (!CanListen()) return false;
  live_.Start(source, recordPath, std::move(archiver), std::move(forwarding));
  // An immediate refresh brings the window to the records already loaded.
  LiveRefresh();
  emit listeningChanged(true);
  return true;
}

void MainViewModel::StopListening() {
  if (!Listening()) return;
  live_.Stop();
  LiveRefresh();
  emit listeningChanged(false);
}

void MainViewModel::LiveRefresh() {
  // The follower may decline a refresh; nothing changes then.
  if (!live_.BeginRefresh()) return;
  const RecordStore& store = Records();
  // The first records to arrive select the default channel, as a run's first records do.
  if (!hasSelection_ && store.Type1Count() + store.Type2Count() > 0) Option1_Click(DefaultChannel);
  const std::size_t count = store.Count(SelectedType());
  const LiveView view = live_.View(count, selectedChannel_, hasSelection_, QDateTime::currentMSecsSinceEpoch());
  scrollMaximum_ = view.scrollMaximum;
  scrollEnabled_ = view.scrollEnabled;
  // Following the newest: the position jumps to the last record.
  if (view.showLast) {
    scrollValue_ = scrollMaximum_;
    ShowRecord(static_cast<std::size_t>(scrollValue_));
  } else if (alignByTime_ && live_.Following()) {
    // Aligned and following, the other block's newest record changes even when the position does
    // not.
    ShowRecord(static_cast<std::size_t>(scrollValue_));  // the other type's newest record
  }
  SetCounterText();
  countsText_ = ::kestrova::CountsText(store.Type1Count(), store.Type2Count());
  // The follower's status replaces whatever the status line held.
  statusText_ = view.status;
  statusFailure_ = view.statusFailure;
  if (view.refillChart) {
    FillChart();
    emit chartChanged();
  }
  // Cleared because textsChanged follows at once.
  dirty_ = false;
  emit textsChanged();
}

}  // namespace kestrova
