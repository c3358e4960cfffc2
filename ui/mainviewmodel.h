// MainView: the state the main window shows, and the window's behaviour
// (selection, browsing, the decoding run, the exports) without any painting.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "present/recordtexts.h"
#include "telemetry/decode.h"
#include "ui/chartfill.h"

namespace kestrova {

inline const QColor BoxBackgroundInitial(240, 240, 240);
inline const QColor BoxBackground(255, 255, 255);
inline const QColor BoxBackgroundSelected(255, 255, 192);

class MainViewModel : public QObject, private DecodeObserver {
  Q_OBJECT
 public:
  explicit MainViewModel(QObject* parent = nullptr);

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
  const QString& BeaconText() const { return beaconText_; }
  const QString& StatusText() const { return statusText_; }
  int ScrollValue() const { return scrollValue_; }
  int ScrollMinimum() const { return 1; }
  int ScrollMaximum() const { return scrollMaximum_; }
  bool ScrollEnabled() const { return scrollEnabled_; }
  bool BarStyle() const { return barStyle_; }
  const QStringList& FileList() const { return fileList_; }
  QString CurrentFile() const;
  const ChartContent& Chart() const { return chart_; }
  // Hidden state, made when asked: the frame-length list (one entry per
  // delivered frame since the start) and the hex listing of the type-1
  // records, each line followed by CR LF.
  QStringList FrameLengthList() const;
  QString HexListing() const;

  const Decoder& decoder() const { return decoder_; }
  const RecordStore& Records() const { return decoder_.Records(); }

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
  void SetBeaconText(const QString& text);  // the beacon box is editable

  // The open command: captions, cleared boxes, counts reset, then `choose`
  // (nullopt = cancelled: the previous file list is decoded again), then a
  // decoding run over the file list. Returns false without doing anything
  // while a run is in progress.
  using Chooser = std::function<std::optional<QStringList>()>;
  bool OpenCommand(const Chooser& choose);
  bool OpenFiles(const QStringList& files);  // an open with these files chosen
  bool Running() const { return running_; }
  // Abandon the run in progress (the program is ending).
  void Abort() { abort_ = true; }
  bool Aborted() const { return abort_; }

  // Exports beside CurrentFile; the result goes to the status line.
  void WriteCsvFile();
  void WriteTlmFile();

 signals:
  void textsChanged();      // any text, colour, selection or scroll state
  void chartChanged();      // Chart() was refilled or cleared
  void runningChanged(bool running);
  void progressed();        // the run read another block

 private:
  // DecodeObserver
  void BeaconChanged(std::string_view text) override;
  bool Progress(std::uint64_t done, std::uint64_t total) override;
  void FileFailed(const std::string& path, const std::string& reason) override;
  void EndOfFile(const std::string& path) override;

  int SelectedType() const { return TypeOf(selectedChannel_); }
  void SetCounterText();
  void ClearValueBoxes();

  QLocale locale_;
  Decoder decoder_;

  int selectedChannel_ = 0;
  bool hasSelection_ = false;
  ChannelTexts captions_, units_, values_;
  QString frameCaption_, stampText_, counterText_, countsText_, statusText_;
  QString beaconText_;
  bool dirty_ = false;  // texts changed since textsChanged was last emitted
  int scrollValue_ = 1;
  int scrollMaximum_ = 32767;
  bool scrollEnabled_ = true;
  bool barStyle_ = true;
  QStringList fileList_;
  ChartContent chart_;

  bool running_ = false;
  bool abort_ = false;
  QString runFile_;
  QStringList runFailures_;
  QElapsedTimer sinceEvents_;
  int lastPercent_ = -1;
  bool fileFailed_ = false;
};

}  // namespace kestrova
