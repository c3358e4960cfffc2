// MainView: the state the main window shows, and the window's behaviour
// (selection, browsing, the decoding run, the exports) without any painting.
#pragma once

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

#include "live/session.h"
#include "present/recordtexts.h"
#include "telemetry/decode.h"
#include "telemetry/filerun.h"
#include "telemetry/framelengths.h"
#include "telemetry/storesink.h"
#include "telemetry/timeindex.h"
#include "ui/model/archiverun.h"
#include "ui/model/beaconbox.h"
#include "ui/model/chartfill.h"
#include "ui/model/chartmodel.h"
#include "ui/model/exportcontroller.h"
#include "ui/model/layout.h"
#include "ui/model/livefollower.h"
#include "ui/model/runcontroller.h"
#include "ui/model/runreport.h"

namespace kestrova {

inline const QColor BoxBackgroundInitial = WindowBackground;
inline const QColor BoxBackground(255, 255, 255);
inline const QColor BoxBackgroundSelected(255, 255, 192);

// The scroll bar's range before the first run.
inline constexpr int ScrollMaximumInitial = 32767;

class MainViewModel : public QObject, private DecodeObserver {
  Q_OBJECT
 public:
  explicit MainViewModel(QObject* parent = nullptr);
  ~MainViewModel() override;

  // Number and date texts follow this locale (the user's locale by default),
  // or the C locale where its numbers cannot be written in Windows-1252 (the
  // status line says so).
  void SetLocale(const QLocale& locale);
  const QLocale& Locale() const { return locale_; }

  // --- MainView -----------------------------------------------------------
  int SelectedChannel() const { return selectedChannel_; }
  bool HasSelection() const { return hasSelection_; }  // false until the first selection
  const ChannelTexts& Captions() const { return captions_; }
  const ChannelTexts& Units() const { return units_; }
  const ChannelTexts& ValueTexts() const { return values_; }
  QColor ValueBackground(int channel) const;
  const QString& FrameCaption() const { return frameCaption_; }
  const QString& StampText() const { return stampText_; }
  const QString& CounterText() const { return counterText_; }
  const QString& CountsText() const { return countsText_; }
  // The beacon received at or before the shown record's time (while a live
  // pass is followed: the newest, and BeaconIsNewest); its stamp.
  const QString& BeaconText() const { return beacon_.Text(); }
  const QString& BeaconStamp() const { return beacon_.Stamp(); }
  bool BeaconIsNewest() const { return beacon_.IsNewest(); }
  const BeaconLog& Beacons() const { return beacon_.Log(); }  // every beacon of the run
  const QString& StatusText() const { return statusText_; }
  bool StatusIsFailure() const { return statusFailure_; }  // the status text reports a failure
  // " — pass1.kss" or " — 12 files" after a run, for the window title.
  const QString& TitleSuffix() const { return titleSuffix_; }
  int ScrollValue() const { return scrollValue_; }
  int ScrollMinimum() const { return 1; }
  int ScrollMaximum() const { return scrollMaximum_; }
  bool ScrollEnabled() const { return scrollEnabled_; }
  bool BarStyle() const { return chart_.BarStyle(); }
  const QStringList& FileList() const { return fileList_; }
  QString CurrentFile() const;
  const ChartContent& Chart() const { return chart_.Content(); }
  // The channels charted as stacked strips: the selected channel first, then
  // the further channels added to it (chartmodel.h). Selecting a
  // channel charts it alone again.
  static constexpr std::size_t MaxChartChannels = ChartModel::MaxChannels;
  std::vector<int> ChartChannels() const;
  bool IsCharted(int channel) const;
  QString CannotAddToChart(int channel) const;  // why not, or empty when it can be added
  bool AddChartChannel(int channel);            // false (and the status line says why) when it cannot
  bool RemoveChartChannel(int channel);
  // Hidden state, made when asked: the frame-length list (one entry per
  // delivered frame since the start) and the hex listing of the type-1
  // records, each line followed by CR LF.
  // The list keeps at most FrameLengthCap() entries; later frames are not
  // listed, and the status line says so.
  QStringList FrameLengthList() const;
  std::size_t FrameLengthCap() const { return frameLengthCap_; }
  const CompactFrameLengths& FrameLengths() const { return frameLengths_; }
  void SetFrameLengthCap(std::size_t cap);  // a new, empty list
  QString HexListing() const;

  // View → "Align by time" (modelalign.cpp): each block shows its own
  // type's latest record at or before the shown record's time, and while a
  // live pass is followed the newest record of each type. Off: both blocks
  // show the same record number.
  void SetAlignByTime(bool on);
  // The record (1-based, 0: none) whose values the block of frame type
  // `type` shows: the shown record, or while aligned that block's own.
  std::size_t ShownRecord(int type) const { return shownRecords_[type == 2 ? 1 : 0]; }
  bool AlignByTime() const { return alignByTime_; }
  // Each block's label (index 0: type 1): the time of the record it shows,
  // its age beside the other's and whether it is of another pass. Shown
  // while aligned, and otherwise when the two blocks' records lie more than
  // a minute apart (BlocksNeedOwnTimes); empty when not shown.
  // Selecting a channel of the other type keeps the shown moment while
  // aligned (RecordAfterTypeChange).
  const std::array<QString, 2>& BlockTexts() const { return blockTexts_; }
  // "stamps go back in time at 2 places" for the selected type, or empty.
  QString StampOrderNote();

  const RecordStore& Records() const { return store_.Records(); }
  // How a file is spread over the cores (the environment's choice by default).
  void SetCores(Cores cores) { fileRun_.AllowSplit(store_, cores); }

  // --- Behaviour ----------------------------------------------------------
  void InitChannelLabels();
  void Option1_Click(int channel);
  // The scroll bar moved to `value` (clamped to its range): HScroll1_Change.
  void SetScrollValue(int value);
  void HScroll1_Change();
  void ShowRecord(std::size_t h);
  void SetBarStyle(bool bars);  // the "B" check box: refills the chart
  void EndOfFileRefresh();
  void SetStatusText(const QString& text);
  void SetStatusFailure(const QString& text);  // a failure message
  void SetBeaconText(const QString& text);     // the beacon box is editable

  // The open command: captions, cleared boxes, counts reset, then `choose`
  // (nullopt = cancelled: the previous file list is decoded again), then a
  // decoding run over the file list, which goes on in the event loop, one
  // block per turn (runningChanged(false) at its end). Returns false without
  // doing anything unless CanOpen().
  using Chooser = std::function<std::optional<QStringList>()>;
  bool OpenCommand(const Chooser& choose);
  bool OpenFiles(const QStringList& files);  // an open with these files chosen
  // An open of a range of the mission archive instead of files: loaded as a
  // file is (progress, Stop), named by its label in the title and the status
  // line. The file list becomes empty; an open whose choice is cancelled
  // loads the range again.
  bool OpenArchive(const ArchiveLoad& load);
  const std::optional<ArchiveLoad>& LoadedArchive() const { return archiveLoad_; }
  bool Running() const { return running_; }

  // What may start now; the window enables its commands by these alone. A
  // run and listening add to the record store, which the CSV export's thread
  // reads, so each of them waits for the others.
  bool CanOpen() const { return !running_ && !Exporting() && !Listening(); }
  bool CanExportCsv() const { return CanOpen(); }
  bool CanListen() const { return CanOpen(); }
  bool CanExportTlm() const { return !running_; }
  bool CanExportRange() const { return !running_; }
  bool CanGoTo() const { return !running_; }
  bool CanSnapshot() const { return !running_; }
  bool CanStop() const { return running_; }
  bool CanStopListening() const { return Listening(); }
  // Abandon the run in progress and any export (the program is ending).
  void Abort();
  bool Aborted() const { return abort_; }
  // Stop the run in progress: the records decoded so far stay and are shown.
  void Stop();

  // Browsing by steps (keys): `delta` records from the shown one, or to the
  // first or last record of the selected type.
  void BrowseBy(long long delta);
  void BrowseToFirst() { BrowseBy(LLONG_MIN / 2); }
  void BrowseToLast() { BrowseBy(LLONG_MAX / 2); }

  // Go to: a record number of the selected channel's type, or a date-time
  // ("2026-12-13 08:31", ISO 8601, or "08:31" on the shown record's day),
  // which goes to the first record whose stamp is at or after it. Returns
  // an empty text when it browsed there, otherwise the reason it did not.
  QString GoTo(const QString& input);

  // Exports beside CurrentFile; the result goes to the status line. The CSV
  // is written on a thread of its own while the window goes on; no run can
  // start until it has ended (exportingChanged).
  void WriteCsvFile();
  void WriteTlmFile();
  bool Exporting() const { return export_.Exporting(); }

  // --- Live reception -----------------------------------------------------
  // Listens to a TNC: its frames are decoded into the records already
  // loaded, recorded to `recordPath` unless it is empty. The window follows
  // the newest record of the selected type unless the user browsed away from
  // the last record. Screen updates are coalesced to at most 20 a second.
  // Returns false while a run is in progress.
  bool StartListening(const LiveSource& source, const QString& recordPath);
  // Archiving what arrives too (ui/live/listenarchive.h).
  bool StartListening(const LiveSource& source, const QString& recordPath, std::unique_ptr<LiveArchiver> archiver,
                      std::unique_ptr<ForwardRun> forwarding = nullptr);
  void StopListening();
  bool Listening() const { return live_.Listening(); }
  const LiveSession* Live() const { return live_.Session(); }
  bool Following() const { return live_.Following(); }
  // The status line shows a fault (the recording cannot be written).
  // Brings the window up to the records received so far.
  void LiveRefresh();
  static constexpr int LiveRefreshIntervalMs = LiveFollower::RefreshIntervalMs;

 signals:
  void textsChanged();  // any text, colour, selection or scroll state
  void chartChanged();  // Chart() was refilled or cleared
  void runningChanged(bool running);
  void progressed();  // the run read another block
  void exportingChanged(bool exporting);
  void listeningChanged(bool listening);
  // The beacons of the run (Beacons()) grew or were cleared.
  void beaconsChanged();

 private:
  // DecodeObserver
  // Every frame is counted (what a run found); the list keeps lengths until
  // it is full.
  bool WantsFrameLengths() const override { return true; }
  void FramesListed(std::span<const std::uint32_t> lengths) override;
  void BeaconChanged(std::string_view text) override;
  bool WantsBeacons() const override { return true; }
  void BeaconReceived(std::string_view stamp, std::string_view text) override;
  bool Progress(std::uint64_t done, std::uint64_t total) override;
  void FileFailed(const std::string& path, const std::string& reason) override;
  void EndOfFile(const std::string& path) override;

  int SelectedType() const { return TypeOf(selectedChannel_); }
  void SetCounterText();
  void ClearValueBoxes();
  void ShowStamp(std::size_t h);
  void ShowAligned(std::size_t h);
  void SetBlockTexts();
  void ShowBeacon(std::size_t h);
  void FinishRunStatus();
  const StampTimeIndex& TimeIndex();
  void FillChart();  // the chart of the selected channel and the strips under it
  void ExtendTimeIndex();

  QLocale locale_;
  StoreSink store_;
  Decoder decoder_{store_};
  FileRun fileRun_{decoder_};
  RunController run_{fileRun_, static_cast<DecodeObserver&>(*this)};
  bool BeginFile(const QString& entry, int index);
  ArchiveRun archiveRun_{decoder_, static_cast<DecodeObserver&>(*this)};
  std::optional<ArchiveLoad> archiveLoad_;  // the records come from this archive range
  void RunFinished();
  std::size_t frameLengthCap_ = CompactFrameLengths::DefaultCap;
  CompactFrameLengths frameLengths_;

  int selectedChannel_ = 0;
  bool hasSelection_ = false;
  ChannelTexts captions_, units_, values_;
  QString frameCaption_, stampText_, counterText_, countsText_, statusText_, titleSuffix_;
  bool statusFailure_ = false;
  BeaconBox beacon_;
  bool dirty_ = false;  // texts changed since textsChanged was last emitted
  int scrollValue_ = 1;
  int scrollMaximum_ = ScrollMaximumInitial;
  bool scrollEnabled_ = true;
  QStringList fileList_;
  ChartModel chart_;

  bool running_ = false;
  bool abort_ = false;
  bool stop_ = false;
  RunReport report_;                // the run's place, failures and notes
  bool userSelectedInRun_ = false;  // a channel was selected since the run started
  bool refreshing_ = false;         // inside the end-of-file refresh
  bool shownInRun_ = false;         // the run's first records have been shown

  // The stamps' times of each type, read as the run decodes.
  std::array<StampTimeIndex, 2> timeIndex_;
  bool alignByTime_ = false;
  std::array<std::size_t, 2> shownRecords_{};  // see ShownRecord
  std::array<QString, 2> blockTexts_;

  // Both read the store: they end before it does.
  ExportController export_;
  LiveFollower live_{decoder_, store_.Records(), static_cast<DecodeObserver&>(*this)};
};

}  // namespace kestrova
