#include "limits/alarms.h"

#include <algorithm>

#include "limits/columns.h"
#include "telemetry/records.h"

namespace kestrova {

namespace {

// Whether `v` is worse than `w`: more severe, or as severe and farther out.
bool Worse(const Verdict& v, const Verdict& w) {
  return v.severity != w.severity ? v.severity > w.severity : v.excess > w.excess;
}

}  // namespace

const char* AlarmStateName(AlarmState state) {
  switch (state) {
    case AlarmState::Active: return "active";
    case AlarmState::BackInLimits: return "back in limits";
    case AlarmState::Acknowledged: return "acknowledged";
  }
  return "";
}

AlarmTracker::AlarmTracker(const LimitSet& limits) : limits_(limits) {
  for (const int ch : limits_.Channels()) {
    Watch w;
    w.limits = limits_.For(ch);
    watches_[TypeOf(ch) - 1].push_back(std::move(w));
  }
}

int AlarmTracker::Add(int type, std::size_t index, const std::uint8_t* body, std::string_view stamp) {
  return AddWith(type, index, body, [stamp] { return stamp; });
}

int AlarmTracker::Add(const RecordStore& store, int type, std::size_t index) {
  return AddWith(type, index, store.Body(type, index), [&] { return store.Stamp(type, index); });
}

template <class StampOf>
int AlarmTracker::AddWith(int type, std::size_t index, const std::uint8_t* body, StampOf&& stampOf) {
  int opened = 0;
  bool prune = false;
  for (Watch& w : watches_[type - 1]) {
    const ChannelLimits& l = *w.limits;
    // Check(), with the value read once for the verdict and the episode.
    const double value = ChannelValue(l.channel, body);
    const Verdict v = ConditionHolds(l, body) ? Evaluate(l, value) : Verdict{};
    if (Step(w, index, value, v, stampOf, prune)) ++opened;
  }
  if (prune) Prune();
  return opened;
}

template <class StampOf>
bool AlarmTracker::Step(Watch& w, std::size_t index, double value, const Verdict& v, StampOf&& stampOf, bool& prune,
                        bool withStamps) {
  if (v.severity == Severity::None) {
    if (w.open != NoEpisode) {
      episodes_[w.open].active = false;
      prune = prune || episodes_[w.open].acknowledged.has_value();
    }
    w.open = NoEpisode;
    w.runCount = 0;
    return false;
  }
  if (w.open != NoEpisode) {
    AlarmEpisode& e = episodes_[w.open];
    e.lastRecord = index;
    if (withStamps) e.lastStamp.assign(stampOf());
    ++e.count;
    if (Worse(v, w.runWorst)) {  // runWorst is the episode's worst while it is open
      e.severity = v.severity;
      e.worstValue = value;
      e.worstHigh = v.high;
      w.runWorst = v;
    }
    return false;
  }
  if (w.runCount == 0) {
    w.runStart = index;
    if (withStamps) w.runStamp.assign(stampOf());
    w.runWorst = v;
    w.runWorstValue = value;
  } else if (Worse(v, w.runWorst)) {
    w.runWorst = v;
    w.runWorstValue = value;
  }
  if (++w.runCount < static_cast<std::size_t>(w.limits->persistence)) return false;
  AlarmEpisode e;
  e.channel = w.limits->channel;
  e.severity = w.runWorst.severity;
  e.firstRecord = w.runStart;
  e.lastRecord = index;
  if (withStamps) {
    e.firstStamp = w.runStamp;
    e.lastStamp.assign(stampOf());
  }
  e.count = w.runCount;
  e.worstValue = w.runWorstValue;
  e.worstHigh = w.runWorst.high;
  w.open = episodes_.size();
  w.runCount = 0;
  episodes_.push_back(std::move(e));
  return true;
}

void AlarmTracker::Acknowledge(std::size_t i, const Acknowledgement& ack) {
  if (i >= episodes_.size()) return;
  if (!episodes_[i].acknowledged) episodes_[i].acknowledged = ack;
  Prune();
}

void AlarmTracker::AcknowledgeAll(const Acknowledgement& ack) {
  for (AlarmEpisode& e : episodes_)
    if (!e.acknowledged) e.acknowledged = ack;
  Prune();
}

void AlarmTracker::Prune() {
  std::vector<std::size_t> newIndex(episodes_.size(), NoEpisode);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < episodes_.size(); ++i) {
    if (!episodes_[i].Listed()) continue;
    newIndex[i] = kept;
    if (kept != i) episodes_[kept] = std::move(episodes_[i]);
    ++kept;
  }
  episodes_.resize(kept);
  for (auto& watches : watches_)
    for (Watch& w : watches)
      if (w.open != NoEpisode) w.open = newIndex[w.open];
}

std::vector<AlarmEpisode> AlarmEpisodes(const RecordStore& store, const LimitSet& limits) {
  // Channel by channel: each channel's episodes depend only on its own
  // records, and one channel's column at a time runs faster. Then in the
  // order the episodes opened.
  std::vector<std::vector<AlarmEpisode>> byChannel;
  for (const int ch : limits.Channels()) {
    LimitSet one;
    one.Set(*limits.For(ch));
    AlarmTracker tracker(one);
    const int type = TypeOf(ch);
    AlarmTracker::Watch& w = tracker.watches_[type - 1].front();
    const ChannelLimits& l = *w.limits;
    bool prune = false;  // stays false: nothing is acknowledged here
    // What Add does per record, with the channel's reader resolved once; a
    // record in limits with no run or episode open changes nothing, and the
    // episodes' stamps are read once at the end.
    ForEachValue(
        store, ch, 1, store.Count(type) + 1,
        [&](std::size_t i, double value, const std::uint8_t* body) __attribute__((always_inline)) {
          const Verdict v = ConditionHolds(l, body) ? Evaluate(l, value) : Verdict{};
          if (v.severity == Severity::None && w.open == AlarmTracker::NoEpisode && w.runCount == 0) return;
          tracker.Step(
              w, i, value, v, [] { return std::string_view(); }, prune, false);
        });
    for (AlarmEpisode& e : tracker.episodes_) {
      e.firstStamp.assign(store.Stamp(type, e.firstRecord));
      e.lastStamp.assign(store.Stamp(type, e.lastRecord));
    }
    byChannel.push_back(std::move(tracker.episodes_));
  }
  // Sorted by (stamp of the first record, type, place in byChannel): the
  // order a stable sort of the channels' lists one after another gives,
  // with the episodes themselves moved only once.
  struct Key {
    std::uint32_t stampId;
    int type;
    std::uint32_t list, i;
  };
  std::vector<Key> keys;
  for (std::uint32_t c = 0; c < byChannel.size(); ++c)
    for (std::uint32_t i = 0; i < byChannel[c].size(); ++i) {
      const AlarmEpisode& e = byChannel[c][i];
      const int type = TypeOf(e.channel);
      keys.push_back({store.StampId(type, e.firstRecord), type, c, i});
    }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.stampId != b.stampId) return a.stampId < b.stampId;
    if (a.type != b.type) return a.type < b.type;
    return a.list != b.list ? a.list < b.list : a.i < b.i;
  });
  std::vector<AlarmEpisode> episodes;
  episodes.reserve(keys.size());
  for (const Key& k : keys) episodes.push_back(std::move(byChannel[k.list][k.i]));
  return episodes;
}

}  // namespace kestrova
