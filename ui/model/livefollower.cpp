/*
 * Owns the LiveSession, which is created at the first Start and kept, the archiver and forwarder
 * that tap its stream, and two timers that pace refreshes. Session signals and the one-second tick
 * call Schedule, which emits refreshDue at most once per RefreshIntervalMs. The caller answers
 * with BeginRefresh, then View, which reports the scroll range, the status and whether the chart
 * must be refilled.
 */
#include "ui/model/livefollower.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

#include "archive/livearchiver.h"
#include "live/forwarding.h"

namespace kestrova {

LiveFollower::LiveFollower(Decoder& decoder, const RecordStore& store, DecodeObserver& observer, QObject* parent)
    : QObject(parent), decoder_(decoder), store_(store), observer_(observer) {
  refresh_.setSingleShot(true);
  connect(&refresh_, &QTimer::timeout, this, &LiveFollower::refreshDue);
  tick_.setInterval(1000);  // "last 2 s ago" keeps counting
  connect(&tick_, &QTimer::timeout, this, &LiveFollower::Schedule);
}

LiveFollower::~LiveFollower() = default;

void LiveFollower::Start(const LiveSource& source, const QString& recordPath) { Start(source, recordPath, nullptr); }

// What an archive still waiting at the end of a listening gets.
constexpr std::chrono::seconds FinalArchiveWait{2};

void LiveFollower::Start(const LiveSource& source, const QString& recordPath, std::unique_ptr<LiveArchiver> archiver,
                         std::unique_ptr<ForwardRun> forwarding) {
  if (!session_) {
    session_ = std::make_unique<LiveSession>(decoder_, store_, observer_);
    connect(session_.get(), &LiveSession::received, this, &LiveFollower::Schedule);
    connect(session_.get(), &LiveSession::stateChanged, this, &LiveFollower::Schedule);
  }
  following_ = true;
  // SIZE_MAX matches no count, so the first View after Start with a selection refills the chart.
  chartCount_ = SIZE_MAX;
  archiver_ = std::move(archiver);
  // The session drops its pointer before the next line destroys the previous ForwardRun.
  session_->SetForwarding(nullptr);
  forwarding_ = std::move(forwarding);
  LiveSession::StreamTap tap;
  LiveArchiver* a = archiver_.get();
  ForwardRun* f = forwarding_.get();
  if (a || f) {
    // The tap holds plain pointers to objects owned here; Stop clears the tap before it releases
    // the archiver.
    tap.block = [a, f](const std::uint8_t* data, std::size_t n, std::string_view stamp) {
      if (a) a->AddBlock(data, n, stamp);
      if (f) f->AddBlock(data, n, stamp);
    };
    tap.end = [a, f] {
      if (a) a->EndOfInput();
      if (f) f->EndOfInput();
    };
  }
  session_->SetStreamTap(std::move(tap));
  session_->SetForwarding(f);
  session_->Start(source, recordPath);
  tick_.start();
}

void LiveFollower::Stop() {
  session_->Stop();
  // Clearing the tap first keeps it from calling into the archiver released below.
  session_->SetStreamTap({});
  if (archiver_) archiver_->Finish(FinalArchiveWait);
  archiver_.reset();
  // What waits stays in the spools for the next listening to the same URLs.
  QStringList summary;
  if (forwarding_) forwarding_->Finish(FinalArchiveWait, &summary);
  tick_.stop();
}

// At most one refresh per interval: the first frames after a quiet spell
// show at once, a flood is shown every RefreshIntervalMs.
void LiveFollower::Schedule() {
  // A pending timer already covers this refresh.
  if (refresh_.isActive()) return;
  // With no earlier refresh the interval counts as passed; 20 ms after the last refresh the timer
  // waits 30 ms.
  const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : RefreshIntervalMs;
  if (since >= RefreshIntervalMs) {
    emit refreshDue();
    return;
  }
  refresh_.start(static_cast<int>(RefreshIntervalMs - since));
}

bool LiveFollower::BeginRefresh() {
  if (!session_) return false;
  sinceRefresh_.start();
  // A pending timer is cancelled, so it cannot start a second refresh right after this one.
  refresh_.stop();
  return true;
}

LiveView LiveFollower::View(std::size_t count, int channel, bool hasSelection, qint64 nowMs) {
  LiveView view;
  // At least 1, and counts above INT_MAX are clamped.
  view.scrollMaximum = std::max(1, static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
  view.scrollEnabled = count > 0;
  view.showLast = following_ && count > 0;
  // session_ exists only after a Start, which BeginRefresh's false result signals.
  view.status = session_->StatusText(nowMs);
  view.statusFailure = session_->NeedsAttention(nowMs);
  // The chart is refilled only when the count or the channel changed since its last fill.
  if (hasSelection && (count != chartCount_ || channel != chartChannel_)) {
    chartCount_ = count;
    chartChannel_ = channel;
    view.refillChart = true;
  }
  return view;
}

}  // namespace kestrova
