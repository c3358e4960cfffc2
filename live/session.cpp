/*
 * Drives a live reception on the Qt thread. Start opens the recording, starts the sync timer and
 * connects a new KissSource, whose bytes go to OnBytes. OnBytes hands each block to the stream tap
 * and the recorder, then feeds the decoder piece by piece through the Relay, which counts frames
 * and passes callbacks to the observer; after each piece, new records in the store go to the
 * record handler. CheckOutputs runs from OnBytes, the sync timer and queued failure notices, and
 * signals each change of an output's state once.
 */
#include "live/session.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <span>

#include "files/nativepath.h"
#include "live/forwarding.h"
#include "present/recordtexts.h"

namespace kestrova {

std::string ListeningSourceName(const LiveSource& source, qint64 beganMs) {
  return source.Text().toStdString() + " from " + ReceiveStamp(beganMs);
}

std::string ReceiveStamp(qint64 msSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz 'UTC'"))
      .toStdString();
}

// Passes the run's callbacks on, counting frames.
class LiveSession::Relay : public DecodeObserver {
 public:
  explicit Relay(LiveSession& s) : s_(s) {}
  bool WantsFrameLengths() const override { return true; }
  // Each listed length counts as a frame; the relay always asks for lengths so that frames_ is
  // kept, but passes them on only when the observer wants them.
  void FramesListed(std::span<const std::uint32_t> frameLens) override {
    s_.frames_ += frameLens.size();
    if (s_.observer_.WantsFrameLengths()) s_.observer_.FramesListed(frameLens);
  }
  void BeaconChanged(std::string_view text) override { s_.observer_.BeaconChanged(text); }
  bool WantsBeacons() const override { return s_.observer_.WantsBeacons(); }
  void BeaconReceived(std::string_view stamp, std::string_view text) override {
    s_.observer_.BeaconReceived(stamp, text);
  }
  void StampChanged(std::string_view stamp) override { s_.observer_.StampChanged(stamp); }

 private:
  LiveSession& s_;
};

LiveSession::LiveSession(Decoder& decoder, const RecordStore& store, DecodeObserver& observer, QObject* parent)
    : QObject(parent), decoder_(decoder), store_(store), observer_(observer), relay_(std::make_unique<Relay>(*this)) {
  // The last frames of a quiet stream reach the disk within a second too.
  syncTimer_.setInterval(1000);
  connect(&syncTimer_, &QTimer::timeout, this, [this] {
    // The recorder's health is compared across Sync so that a sync failure emits stateChanged
    // once; outputs are checked here too, so a stall that begins while no bytes arrive is still
    // noticed.
    const bool wasOk = recorder_.Ok();
    recorder_.Sync();
    if (wasOk && !recorder_.Ok()) emit stateChanged();
    CheckOutputs();
  });
}

LiveOutput& LiveSession::AddOutput(std::unique_ptr<LiveOutput> output) {
  // A failed write is told at once, on this thread.
  output->SetFailureNotice(
      [this] { QMetaObject::invokeMethod(this, &LiveSession::CheckOutputs, Qt::QueuedConnection); });
  // outputStates_ runs parallel to outputs_ by index and starts at Flowing, so an output that is
  // already not flowing is signalled at the next CheckOutputs.
  outputs_.push_back(std::move(output));
  outputStates_.push_back(OutputState::Flowing);
  return *outputs_.back();
}

void LiveSession::CheckOutputs() {
  bool changed = false;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    const OutputState state = outputs_[i]->State();
    if (state == outputStates_[i]) continue;
    outputStates_[i] = state;
    changed = true;
    emit outputChanged(outputs_[i].get(), state);
  }
  if (changed) emit stateChanged();
}

LiveSession::~LiveSession() {
  outputs_.clear();  // their writers stop before anything they tell is gone
  if (source_) source_->disconnect(this);
  recorder_.Close();
}

void LiveSession::Start(const LiveSource& address, const QString& recordPath, bool stopAtEnd) {
  Stop();
  frames_ = type1_ = type2_ = bytes_ = 0;
  // otherBefore_, seen1_ and seen2_ take the decoder's and the store's counts at Start, so the
  // counts and reports cover this session only, while the store keeps earlier records.
  otherBefore_ = decoder_.OtherFrames();
  lastFrameMs_ = 0;
  seen1_ = store_.Type1Count();
  seen2_ = store_.Type2Count();
  decoder_.StartStream();
  sourceText_ = address.Text();
  recordingOn_ = !recordPath.isEmpty();
  if (recordingOn_) recorder_.Open(recordPath);
  syncTimer_.start();
  source_ = std::make_unique<KissSource>(address);
  source_->SetStopAtEnd(stopAtEnd);
  connect(source_.get(), &KissSource::bytesReceived, this, &LiveSession::OnBytes);
  connect(source_.get(), &KissSource::connectionEnded, this, &LiveSession::OnConnectionEnded);
  connect(source_.get(), &KissSource::stateChanged, this, [this] {
    if (source_ && source_->CurrentState() == KissSource::State::Connected)
      lastByteMs_ = QDateTime::currentMSecsSinceEpoch();
    emit stateChanged();
  });
  connect(source_.get(), &KissSource::stopped, this, [this] {
    // Stopped by the end of the stream: finish after the source's own signal.
    QMetaObject::invokeMethod(this, &LiveSession::Stop, Qt::QueuedConnection);
  });
  source_->Start();
}

void LiveSession::Stop() {
  if (!source_) return;
  // source_ is emptied first, so Listening is false and a Stop reached again from the signals
  // below returns at once; the source object is deleted later by the event loop, not here.
  std::unique_ptr<KissSource> source = std::move(source_);
  source->disconnect(this);
  // A connected source is ended through OnConnectionEnded, so a frame in progress is finished
  // exactly as a dropped connection would finish it.
  if (source->CurrentState() == KissSource::State::Connected) OnConnectionEnded();
  source->Stop();
  source.release()->deleteLater();
  syncTimer_.stop();
  recorder_.Close();
  emit stateChanged();
  emit stopped();
}

void LiveSession::OnBytes(const QByteArray& bytes) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const std::string stamp = ReceiveStamp(now);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  const auto n = static_cast<std::size_t>(bytes.size());
  const std::uint64_t framesBefore = frames_;
  bytes_ += n;
  lastByteMs_ = now;
  // The archive and the recording first: nothing that follows (decoding,
  // the outputs) may hold them up.
  if (tap_.block) tap_.block(data, n, stamp);
  if (recordingOn_ && recorder_.Ok()) {
    recorder_.AddBlock(data, n, stamp);
    if (!recorder_.Ok()) emit stateChanged();
  }
  decoder_.SetReceiveStamp(stamp);
  // Fed up to each FEND in turn, so that at most one frame ends in a piece and
  // records are reported in the order they arrived.
  for (std::size_t done = 0; done < n;) {
    const void* fend = std::memchr(data + done, FEND, n - done);
    // With n = 10 and FENDs at offsets 3 and 7, the pieces are bytes 0..3, 4..7 and 8..9: each
    // FEND closes its piece, and a tail without one is fed whole.
    const std::size_t end = fend ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(fend) - data) + 1 : n;
    decoder_.FeedBlock(data + done, end - done, *relay_);
    ReportNewRecords();
    done = end;
  }
  if (frames_ != framesBefore) lastFrameMs_ = now;
  CheckOutputs();
  emit received();
}

void LiveSession::OnConnectionEnded() {
  if (tap_.end) tap_.end();
  if (recordingOn_ && recorder_.Ok()) recorder_.EndOfInput(ReceiveStamp(QDateTime::currentMSecsSinceEpoch()));
  decoder_.FinishInput(*relay_);
  ReportNewRecords();
  emit received();
}

void LiveSession::ReportNewRecords() {
  const RecordStore& store = store_;
  // One frame makes at most one record, so at most one of these is new.
  while (seen1_ < store.Type1Count()) {
    // seen1_ is raised before the call, so the handler gets the store's count including the new
    // record: with seen1_ at 4 and Type1Count 5 it is called with (1, 5).
    ++seen1_;
    ++type1_;
    if (onRecord_) onRecord_(1, seen1_);
  }
  while (seen2_ < store.Type2Count()) {
    ++seen2_;
    ++type2_;
    if (onRecord_) onRecord_(2, seen2_);
  }
}

QString LiveSession::SilenceText(qint64 nowMs) const {
  // Silence counts only while connected, and lastByteMs_ is also set when a connection comes up,
  // so each connection starts its own count; minutes are floored, so 7.5 minutes of quiet reads "7
  // min".
  if (!source_ || source_->CurrentState() != KissSource::State::Connected || nowMs - lastByteMs_ < SilenceMs) return {};
  return QStringLiteral("no data for %1 min").arg((nowMs - lastByteMs_) / 60000);
}

bool LiveSession::NeedsAttention(qint64 nowMs) const {
  return RecordingFailed() || (source_ && source_->CurrentState() == KissSource::State::Waiting) ||
         !SilenceText(nowMs).isEmpty() || (forwarding_ && forwarding_->NeedsAttention()) ||
         std::any_of(outputs_.begin(), outputs_.end(),
                     [](const auto& output) { return output->State() != OutputState::Flowing; });
}

QString LiveSession::FramesText() const {
  QString text = QStringLiteral("%1 frames, %2 type-1, %3 type-2").arg(frames_).arg(type1_).arg(type2_);
  // The satellite's frames that make no record: its beacons.
  const std::uint64_t counted = type1_ + type2_ + OtherFrames();
  // Beacons are derived as frames that made no record and are not other frames: 120 frames with 80
  // type-1, 30 type-2 and 4 other give 6 beacons; a count below zero gives none.
  if (const std::uint64_t beacons = frames_ > counted ? frames_ - counted : 0)
    text += beacons == 1 ? QStringLiteral(", 1 beacon") : QStringLiteral(", %1 beacons").arg(beacons);
  if (OtherFrames()) text += QStringLiteral(", ") + OtherFramesText(OtherFrames(), QLocale::c());
  return text;
}

QString LiveSession::StatusText(qint64 nowMs) const {
  QString text = sourceText_ + ' ' + (source_ ? source_->StateText() : QStringLiteral("stopped"));
  text += QStringLiteral(" — ") + FramesText();
  if (lastFrameMs_ > 0)
    text += QStringLiteral(", last %1 s ago").arg(std::max<qint64>(0, (nowMs - lastFrameMs_) / 1000));
  if (const QString silence = SilenceText(nowMs); !silence.isEmpty()) text += QStringLiteral(" — ") + silence;
  if (RecordingFailed())
    text += QStringLiteral(" — recording failed: %1: ").arg(ShownPath(recorder_.Path())) + recorder_.Error();
  for (const auto& output : outputs_)
    if (const QString said = output->StatusText(); !said.isEmpty()) text += QStringLiteral(" — ") + said;
  return text;
}

}  // namespace kestrova
