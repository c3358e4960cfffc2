// A live reception: a source feeding the decoding run, with its recording.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "live/liveoutput.h"
#include "live/recorder.h"
#include "live/source.h"
#include "telemetry/decode.h"
#include "telemetry/records.h"

namespace kestrova {

class ForwardRun;

// "2026-12-13 08:31:07.123 UTC" for a time in ms since 1970 (UTC).
std::string ReceiveStamp(qint64 msSinceEpoch);

// Where an archive says a listening's frames came from: the TNC and when the
// listening began ("localhost:8001 from 2026-12-13 08:31:07.123 UTC"), so
// that each listening is a source of its own.
std::string ListeningSourceName(const LiveSource& source, qint64 beganMs);

// Feeds the bytes of a KissSource to the Decoder as they arrive, exactly as
// a file run feeds a file's blocks: same frames, classification, stamps,
// frame-length list and records. Frames get receive stamps while the stream
// has carried no metadata record. A dropped connection ends its frame as
// the end of a file does. Everything received goes to the stream tap (the
// archive) and the recording first, before it is decoded; the outputs fed
// from the record handler are LiveOutputs, which never wait for a reader, so
// neither ever waits for an output.
class LiveSession : public QObject {
  Q_OBJECT
 public:
  // `observer` sees the decoding run's callbacks, as in a file run; `store`
  // is where the decoder's sink keeps the records.
  LiveSession(Decoder& decoder, const RecordStore& store, DecodeObserver& observer, QObject* parent = nullptr);
  ~LiveSession() override;

  // Starts listening; records to `recordPath` (opened through
  // files/nativepath.h) unless it is empty. A recording that cannot be written never stops the decoding
  // (RecordingFailed). With `stopAtEnd` the end of the stream ends the
  // session (the batch command); otherwise lost connections are retried.
  void Start(const LiveSource& address, const QString& recordPath, bool stopAtEnd = false);
  void Stop();
  bool Listening() const { return source_ != nullptr; }

  // Called for every record as it is decoded, in arrival order.
  using RecordHandler = std::function<void(int type, std::size_t index)>;
  void SetRecordHandler(RecordHandler handler) { onRecord_ = std::move(handler); }

  // Sees every received block with its receive stamp, as the recording
  // does, and the end of each connection (an archive being fed, say).
  struct StreamTap {
    std::function<void(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp)> block;
    std::function<void()> end;
  };
  void SetStreamTap(StreamTap tap) { tap_ = std::move(tap); }

  // An output the record handler feeds; the session keeps it and watches
  // how it fares (outputChanged, StatusText, NeedsAttention).
  LiveOutput& AddOutput(std::unique_ptr<LiveOutput> output);
  const std::vector<std::unique_ptr<LiveOutput>>& Outputs() const { return outputs_; }

  // The forwarding fed from the stream tap (live/forwarding.h), shown with
  // the link's state; the session does not own it. Null: none.
  void SetForwarding(const ForwardRun* forwarding) { forwarding_ = forwarding; }
  const ForwardRun* Forwarding() const { return forwarding_; }

  const KissSource* Source() const { return source_.get(); }
  bool RecordingOn() const { return recordingOn_; }
  bool RecordingFailed() const { return recordingOn_ && !recorder_.Ok(); }
  QString RecordingError() const { return recorder_.Error(); }
  const QString& RecordingPath() const { return recorder_.Path(); }

  // Counts since Start.
  std::uint64_t Frames() const { return frames_; }
  // "120 frames, 80 type-1, 30 type-2, 4 other frames": the status line's
  // and the link panel's count.
  QString FramesText() const;
  std::uint64_t Type1() const { return type1_; }
  std::uint64_t Type2() const { return type2_; }
  // Frames that were not the satellite's (damaged, other stations).
  std::uint64_t OtherFrames() const {
    return decoder_.OtherFrames() >= otherBefore_ ? decoder_.OtherFrames() - otherBefore_ : 0;
  }
  qint64 LastFrameMs() const { return lastFrameMs_; }  // 0: none yet
  std::uint64_t BytesReceived() const { return bytes_; }

  // While connected and no byte has arrived for SilenceMs: "no data for 5 min"
  // (a TNC host that vanished without closing the connection); else empty.
  QString SilenceText(qint64 nowMs) const;
  static constexpr qint64 SilenceMs = 5 * 60 * 1000;

  // Whether the link needs the user: the recording failed, the connection
  // is lost (retrying), a connected TNC has gone silent, an output is
  // not read, given up or failed, or a forwarding server cannot be reached
  // (or its spool is full).
  bool NeedsAttention(qint64 nowMs) const;

  // "localhost:8001 connected — 312 frames, 120 type-1, 40 type-2, last 2 s ago"
  QString StatusText(qint64 nowMs) const;

 signals:
  void received();      // a block was decoded
  void stateChanged();  // the source's state or the recording's health changed
  void stopped();       // the session ended (Stop, or the end of the stream with stopAtEnd)
  // An output entered `state` (said once per change).
  void outputChanged(const LiveOutput* output, OutputState state);

 private:
  class Relay;
  void OnBytes(const QByteArray& bytes);
  void OnConnectionEnded();
  void ReportNewRecords();
  void CheckOutputs();

  RecordHandler onRecord_;
  std::vector<std::unique_ptr<LiveOutput>> outputs_;
  std::vector<OutputState> outputStates_;  // as last said
  const ForwardRun* forwarding_ = nullptr;
  StreamTap tap_;
  Decoder& decoder_;
  const RecordStore& store_;
  DecodeObserver& observer_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<KissSource> source_;
  QString sourceText_;  // the source of the last Start
  Recorder recorder_;
  bool recordingOn_ = false;
  QTimer syncTimer_;
  std::uint64_t frames_ = 0, type1_ = 0, type2_ = 0, bytes_ = 0;
  std::uint64_t otherBefore_ = 0;      // the decoder's count at Start
  std::size_t seen1_ = 0, seen2_ = 0;  // store counts already reported
  qint64 lastFrameMs_ = 0;
  qint64 lastByteMs_ = 0;  // or the connection's start
};

}  // namespace kestrova
