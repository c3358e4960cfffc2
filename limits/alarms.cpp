#include "limits/alarms.h"

#include <algorithm>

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
  bool prune = false;  // an acknowledged episode went back in limits
  for (Watch& w : watches_[type - 1]) {
    const ChannelLimits& l = *w.limits;
    // Check(), with the value read once for the verdict and the episode.
    const double value = ChannelValue(l.channel, body);
    const Verdict v = ConditionHolds(l, body) ? Evaluate(l, value) : Verdict{};
    if (v.severity == Severity::None) {
      if (w.open != NoEpisode) {
        episodes_[w.open].active = false;
        prune = prune || episodes_[w.open].acknowledged.has_value();
      }
      w.open = NoEpisode;
      w.runCount = 0;
      continue;
    }
    if (w.open != NoEpisode) {
      AlarmEpisode& e = episodes_[w.open];
      e.lastRecord = index;
      e.lastStamp.assign(stampOf());
      ++e.count;
      if (Worse(v, w.runWorst)) {  // runWorst is the episode's worst while it is open
        e.severity = v.severity;
        e.worstValue = value;
        e.worstHigh = v.high;
        w.runWorst = v;
      }
      continue;
    }
    if (w.runCount == 0) {
      w.runStart = index;
      w.runStamp.assign(stampOf());
      w.runWorst = v;
      w.runWorstValue = value;
    } else if (Worse(v, w.runWorst)) {
      w.runWorst = v;
      w.runWorstValue = value;
    }
    if (++w.runCount < static_cast<std::size_t>(l.persistence)) continue;
    AlarmEpisode e;
    e.channel = l.channel;
    e.severity = w.runWorst.severity;
    e.firstRecord = w.runStart;
    e.firstStamp = w.runStamp;
    e.lastRecord = index;
    e.lastStamp.assign(stampOf());
    e.count = w.runCount;
    e.worstValue = w.runWorstValue;
    e.worstHigh = w.runWorst.high;
    w.open = episodes_.size();
    w.runCount = 0;
    episodes_.push_back(std::move(e));
    ++opened;
  }
  if (prune) Prune();
  return opened;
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
  std::vector<AlarmEpisode> episodes;
  for (const int ch : limits.Channels()) {
    LimitSet one;
    one.Set(*limits.For(ch));
    AlarmTracker tracker(one);
    const int type = TypeOf(ch);
    const std::size_t count = store.Count(type);
    for (std::size_t i = 1; i <= count; ++i) tracker.Add(store, type, i);
    episodes.insert(episodes.end(), std::make_move_iterator(tracker.episodes_.begin()),
                    std::make_move_iterator(tracker.episodes_.end()));
  }
  auto opened = [&](const AlarmEpisode& e) { return store.StampId(TypeOf(e.channel), e.firstRecord); };
  std::stable_sort(episodes.begin(), episodes.end(), [&](const AlarmEpisode& a, const AlarmEpisode& b) {
    const std::uint32_t ia = opened(a), ib = opened(b);
    return ia != ib ? ia < ib : TypeOf(a.channel) < TypeOf(b.channel);
  });
  return episodes;
}

}  // namespace kestrova
