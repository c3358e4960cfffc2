// The limits in force in the window and what they say about the records
// loaded: each value's verdict, the alarm episodes (with the session's
// acknowledgements) and the passes with one channel's statistics. Follows
// the record store after a run and while listening; no widgets.
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "limits/alarms.h"
#include "limits/limits.h"
#include "limits/passstats.h"
#include "telemetry/passgroups.h"
#include "telemetry/records.h"

namespace kestrova {

class LimitsMonitor : public QObject {
  Q_OBJECT
 public:
  // `store` must outlive the monitor.
  explicit LimitsMonitor(const RecordStore& store, QObject* parent = nullptr);
  ~LimitsMonitor() override;

  // --- The limits ---------------------------------------------------------
  // nullptr while no limits are in force.
  const LimitSet* Limits() const { return limits_ ? &*limits_ : nullptr; }
  const ChannelLimits* For(int channel) const { return limits_ ? limits_->For(channel) : nullptr; }
  const QString& LimitsPath() const { return path_; }  // as read, empty without limits
  // Reads the limits file at `path`. A file with an error is refused whole
  // and the limits in force stay: returns the message (path, line, reason),
  // or an empty text when the file is now in force.
  QString Load(const QString& path);
  void SetLimits(const LimitSet& limits, const QString& path);
  // " — limits: NAME" for the window title, empty without limits.
  QString TitleSuffix() const;
  // The channel's limits in words, for a tooltip; empty without limits.
  QString LimitsText(int channel) const;

  // --- The records --------------------------------------------------------
  // The verdict on record `record` (1-based) of the channel's type.
  Verdict VerdictAt(int channel, std::size_t record) const;
  // One byte per record of the channel's type: Severity, plus HighBit when
  // above the high limit; empty without limits for the channel.
  static constexpr std::uint8_t HighBit = 4;
  std::vector<std::uint8_t> Severities(int channel) const;

  // Starts over with an empty store (a new run is about to fill it).
  void Restart();
  // While a run fills the store, limits put in force wait for its end
  // (Update) before they judge any record.
  void SetRunning(bool running) { running_ = running; }
  // Judges the records that arrived since the last call. New episodes:
  // alarmsOpened with a one-line text about the newest.
  void Update();

  // --- Alarms -------------------------------------------------------------
  const std::vector<AlarmEpisode>& Episodes() const;
  // Who acknowledges: the user's login name.
  static QString UserName();
  void Acknowledge(std::size_t episode);
  void AcknowledgeAll();

  // --- Passes -------------------------------------------------------------
  // Made when first asked after the records changed.
  const PassList& Passes();
  const std::vector<std::size_t>& AlarmsPerPass();
  // `channel`'s minimum, mean, maximum and violations per pass.
  const std::vector<ChannelStats>& ChannelStatistics(int channel);
  // Every channel's statistics per pass (for the export).
  std::vector<PassStats> AllStatistics();

 signals:
  void limitsChanged();    // another limits file, or none
  void episodesChanged();  // the alarm list changed
  void recordsJudged();    // the records changed (passes and statistics are stale)
  void alarmsOpened(const QString& text);

 private:
  void Rejudge();  // all records again
  void ApplyAcknowledgements();
  void Stale();

  const RecordStore& store_;
  std::optional<LimitSet> limits_;
  QString path_;
  std::unique_ptr<AlarmTracker> tracker_;
  // Every acknowledgement of the session, by channel, first record and its
  // stamp: an episode judged again (other limits, the file opened again)
  // keeps it.
  std::map<std::tuple<int, std::size_t, std::string>, Acknowledgement> acks_;
  std::size_t seen_[2] = {0, 0};  // records judged, by type
  bool running_ = false;

  bool passesValid_ = false;
  PassList passes_;
  std::vector<std::size_t> alarmsPerPass_;
  int statsChannel_ = -1;
  std::vector<ChannelStats> stats_;
};

}  // namespace kestrova
