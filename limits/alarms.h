// Alarm episodes: a channel's run of violating records, from the record that
// completed the persistence count's run to the last violating record before
// a record in limits. Records go in one at a time, in the order they arrived,
// so the same tracker serves a finished run and live reception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "limits/limits.h"
#include "telemetry/records.h"

namespace kestrova {

// An episode's state: still violating or back in limits, acknowledged or
// not. Cleared episodes (acknowledged and back in limits) are the history.
enum class AlarmState { Active, BackInLimits, Acknowledged, Cleared };

// "active", "back in limits", "acknowledged", "cleared".
const char* AlarmStateName(AlarmState state);

struct Acknowledgement {
  std::string who;
  std::int64_t whenMs = 0;  // ms since the epoch
};

struct AlarmEpisode {
  int channel = -1;
  Severity severity = Severity::None;  // the most severe of its records
  // Records of the channel's type (1-based) and their stamps (Windows-1252).
  std::size_t firstRecord = 0, lastRecord = 0;
  std::string firstStamp, lastStamp;
  std::size_t count = 0;  // violating records
  double worstValue = 0;  // the value farthest beyond the most severe limit crossed
  bool worstHigh = false;
  bool active = true;  // no record in limits since
  std::optional<Acknowledgement> acknowledged;

  AlarmState State() const {
    if (acknowledged) return active ? AlarmState::Acknowledged : AlarmState::Cleared;
    return active ? AlarmState::Active : AlarmState::BackInLimits;
  }
};

class AlarmTracker {
 public:
  explicit AlarmTracker(const LimitSet& limits);

  // The next record in arrival order: its type, index among records of that
  // type, body and stamp. Returns the number of episodes it opened.
  int Add(int type, std::size_t index, const std::uint8_t* body, std::string_view stamp);
  // The same for a record of `store`, its stamp read only when needed.
  int Add(const RecordStore& store, int type, std::size_t index);
  // Feeds every record of `store` after the last one added so far, one
  // channel's column at a time (on two threads for a large store): the
  // episodes of a finished run, or the news of live reception. The episodes
  // it opens are listed in the order they opened. Returns their number.
  int CatchUp(const RecordStore& store);

  // Every episode so far, in the order they opened.
  const std::vector<AlarmEpisode>& Episodes() const { return episodes_; }

  // Acknowledges episode `i` (or all). Episodes are never dropped: those
  // acknowledged and back in limits stay as the history.
  void Acknowledge(std::size_t i, const Acknowledgement& ack);
  void AcknowledgeAll(const Acknowledgement& ack);

 private:
  struct Watch {
    const ChannelLimits* limits = nullptr;
    std::size_t runStart = 0;  // first record of the current violating run
    std::string runStamp;
    std::size_t runCount = 0;
    Verdict runWorst;
    double runWorstValue = 0;
    std::size_t open = NoEpisode;  // index of its active episode
  };
  static constexpr std::size_t NoEpisode = static_cast<std::size_t>(-1);
  template <class StampOf>
  int AddWith(int type, std::size_t index, const std::uint8_t* body, StampOf&& stampOf);
  // One record's verdict `v` on `value` for watch `w`. Returns whether it
  // opened an episode. Without `withStamps`, the episodes' stamps are left for the
  // caller to fill in from their record numbers.
  // `list` holds w.open.
  template <class StampOf>
  bool Step(Watch& w, std::vector<AlarmEpisode>& list, std::size_t index, double value, const Verdict& v,
            StampOf&& stampOf, bool withStamps = true);

  LimitSet limits_;
  std::vector<Watch> watches_[2];  // by record type
  std::vector<AlarmEpisode> episodes_;
  std::size_t added_[2] = {0, 0};  // by record type: the last record added
};

// All episodes of a finished run's records, in the order they opened (by the
// stamp of their first record; a channel's episodes depend only on its own
// records, the mode condition on the record itself).
std::vector<AlarmEpisode> AlarmEpisodes(const RecordStore& store, const LimitSet& limits);

}  // namespace kestrova
