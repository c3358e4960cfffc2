// Live following: the session with a TNC, whether the window follows the
// newest record, and how often it is brought up to date (at most every
// RefreshIntervalMs, and once a second so that "last 2 s ago" keeps counting).
// Each refresh yields a LiveView that the view model shows.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <memory>

#include "live/forwarding.h"
#include "live/session.h"
#include "telemetry/decode.h"
#include "telemetry/records.h"

namespace kestrova {

class LiveArchiver;

// What one refresh shows, for the records of the selected type.
struct LiveView {
  int scrollMaximum = 1;
  bool scrollEnabled = false;
  bool showLast = false;  // following: show the newest record
  QString status;
  bool statusFailure = false;  // the status line shows a fault
  bool refillChart = false;    // new records or another channel since the chart was filled
};

class LiveFollower : public QObject {
  Q_OBJECT
 public:
  static constexpr int RefreshIntervalMs = 50;

  // The session decodes with `decoder` into `store` and reports to `observer`.
  LiveFollower(Decoder& decoder, const RecordStore& store, DecodeObserver& observer, QObject* parent = nullptr);

  // Starts listening and following; the first refresh is the caller's.
  ~LiveFollower() override;
  // With `archiver`, what arrives is archived too, until Stop; with
  // `forwarding`, forwarded (it stays, finished, for the link panel until
  // the next Start).
  void Start(const LiveSource& source, const QString& recordPath, std::unique_ptr<LiveArchiver> archiver,
             std::unique_ptr<ForwardRun> forwarding = nullptr);
  void Start(const LiveSource& source, const QString& recordPath);
  void Stop();
  bool Listening() const { return session_ && session_->Listening(); }
  // The session since the first Start (the link panel's data), or null.
  const LiveSession* Session() const { return session_.get(); }

  bool Following() const { return following_; }
  // The user moved to record `value` of `maximum`: browsing away stops
  // following, browsing back to the last record follows again.
  void Browsed(int value, int maximum) { following_ = value >= maximum; }

  // A refresh begins now (none is then pending); false before the first Start.
  bool BeginRefresh();
  // The view of `count` records of the selected type with `channel` selected.
  LiveView View(std::size_t count, int channel, bool hasSelection, qint64 nowMs);

 signals:
  void refreshDue();

 private:
  void Schedule();

  Decoder& decoder_;
  const RecordStore& store_;
  DecodeObserver& observer_;
  std::unique_ptr<LiveArchiver> archiver_;  // outlives the session that feeds it
  std::unique_ptr<ForwardRun> forwarding_;  // so does this
  std::unique_ptr<LiveSession> session_;
  QTimer refresh_, tick_;
  QElapsedTimer sinceRefresh_;
  bool following_ = true;
  std::size_t chartCount_ = 0;
  int chartChannel_ = -1;
};

}  // namespace kestrova
