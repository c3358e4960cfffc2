#include "limits/alarms.h"

#include <algorithm>
#include <limits>
#include <thread>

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
    case AlarmState::Cleared: return "cleared";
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
  added_[type - 1] = std::max(added_[type - 1], index);
  return AddWith(type, index, body, [stamp] { return stamp; });
}

int AlarmTracker::Add(const RecordStore& store, int type, std::size_t index) {
  added_[type - 1] = std::max(added_[type - 1], index);
  return AddWith(type, index, store.Body(type, index), [&] { return store.Stamp(type, index); });
}

template <class StampOf>
int AlarmTracker::AddWith(int type, std::size_t index, const std::uint8_t* body, StampOf&& stampOf) {
  int opened = 0;
  for (Watch& w : watches_[type - 1]) {
    const ChannelLimits& l = *w.limits;
    // Check(), with the value read once for the verdict and the episode.
    const double value = ChannelValue(l.channel, body);
    const Verdict v = ConditionHolds(l, body) ? Evaluate(l, value) : Verdict{};
    if (Step(w, episodes_, index, value, v, stampOf)) ++opened;
  }
  return opened;
}

template <class StampOf>
bool AlarmTracker::Step(Watch& w, std::vector<AlarmEpisode>& list, std::size_t index, double value, const Verdict& v,
                        StampOf&& stampOf, bool withStamps) {
  if (v.severity == Severity::None) {
    if (w.open != NoEpisode) list[w.open].active = false;
    w.open = NoEpisode;
    w.runCount = 0;
    return false;
  }
  if (w.open != NoEpisode) {
    AlarmEpisode& e = list[w.open];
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
  w.open = list.size();
  w.runCount = 0;
  list.push_back(std::move(e));
  return true;
}

void AlarmTracker::Acknowledge(std::size_t i, const Acknowledgement& ack) {
  if (i >= episodes_.size()) return;
  if (!episodes_[i].acknowledged) episodes_[i].acknowledged = ack;
}

void AlarmTracker::AcknowledgeAll(const Acknowledgement& ack) {
  for (AlarmEpisode& e : episodes_)
    if (!e.acknowledged) e.acknowledged = ack;
}

int AlarmTracker::CatchUp(const RecordStore& store) {
  // Each channel's episodes depend only on its own records (the mode
  // condition reads the record itself), so the channels go one column at a
  // time, each into a list of its own that starts with its open episode.
  struct Column {
    Watch* w = nullptr;
    int type = 1;
    std::size_t from = 0, end = 0;
    std::size_t carried = NoEpisode;  // the open episode continued, as it was in episodes_
    std::vector<AlarmEpisode> list;
    std::size_t openAfter = NoEpisode;  // the episode open at the end, in `list`
  };
  std::vector<Column> columns;
  std::size_t work = 0;
  for (int type = 1; type <= 2; ++type) {
    const std::size_t from = added_[type - 1] + 1, end = store.Count(type) + 1;
    if (end <= from) continue;
    for (Watch& w : watches_[type - 1]) {
      Column c;
      c.w = &w;
      c.type = type;
      c.from = from;
      c.end = end;
      if (w.open != NoEpisode) {
        c.carried = w.open;
        c.list.push_back(episodes_[w.open]);
        w.open = 0;
      }
      columns.push_back(std::move(c));
      work += end - from;
    }
    added_[type - 1] = end - 1;
  }
  auto run = [this, &store](Column& c) {
    Watch& w = *c.w;
    const ChannelLimits& l = *w.limits;
    // What Add does per record, with the channel's reader resolved once; a
    // record in limits with no run or episode open changes nothing, and the
    // stamps are read at the end, for the episodes only.
    // Most values lie inside the innermost band: two comparisons settle them.
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    const double inLow = l.yellowLow ? *l.yellowLow : l.redLow ? *l.redLow : -Infinity;
    const double inHigh = l.yellowHigh ? *l.yellowHigh : l.redHigh ? *l.redHigh : Infinity;
    ForEachValue(
        store, l.channel, c.from,
        c.end, [&](std::size_t i, double value, const std::uint8_t* body) __attribute__((always_inline)) {
          const bool quiet = w.open == NoEpisode && w.runCount == 0;
          if (quiet && value >= inLow && value <= inHigh) return;
          const Verdict v = ConditionHolds(l, body) ? Evaluate(l, value) : Verdict{};
          if (v.severity == Severity::None && quiet) return;
          Step(
              w, c.list, i, value, v, [] { return std::string_view(); }, false);
        });
    if (w.runCount > 0 && w.runStart >= c.from) w.runStamp.assign(store.Stamp(c.type, w.runStart));
    c.openAfter = w.open;
    for (std::size_t k = 0; k < c.list.size(); ++k) {
      AlarmEpisode& e = c.list[k];
      if (k > 0 || c.carried == NoEpisode) e.firstStamp.assign(store.Stamp(c.type, e.firstRecord));
      e.lastStamp.assign(store.Stamp(c.type, e.lastRecord));
    }
  };
  // Large catch-ups (a finished run) share the columns between two threads.
  constexpr std::size_t ThreadedWork = 200000;
  if (work >= ThreadedWork && columns.size() > 1) {
    std::thread other([&] {
      for (std::size_t k = 1; k < columns.size(); k += 2) run(columns[k]);
    });
    for (std::size_t k = 0; k < columns.size(); k += 2) run(columns[k]);
    other.join();
  } else {
    for (Column& c : columns) run(c);
  }
  // Continued episodes go back in place; new ones are appended in the order
  // they opened: by the stamp of their first record, then type, then channel.
  struct Key {
    std::uint32_t stampId;
    int type;
    std::uint32_t column, i;
  };
  std::vector<Key> keys;
  for (std::uint32_t k = 0; k < columns.size(); ++k) {
    Column& c = columns[k];
    std::uint32_t i = 0;
    c.w->open = NoEpisode;
    if (c.carried != NoEpisode) {
      episodes_[c.carried] = std::move(c.list[0]);
      if (c.openAfter == 0) c.w->open = c.carried;
      i = 1;
    }
    for (; i < c.list.size(); ++i) keys.push_back({store.StampId(c.type, c.list[i].firstRecord), c.type, k, i});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.stampId != b.stampId) return a.stampId < b.stampId;
    if (a.type != b.type) return a.type < b.type;
    return a.column != b.column ? a.column < b.column : a.i < b.i;
  });
  episodes_.reserve(episodes_.size() + keys.size());
  for (const Key& key : keys) {
    Column& c = columns[key.column];
    if (c.openAfter == key.i) c.w->open = episodes_.size();
    episodes_.push_back(std::move(c.list[key.i]));
  }
  return static_cast<int>(keys.size());
}

std::vector<AlarmEpisode> AlarmEpisodes(const RecordStore& store, const LimitSet& limits) {
  AlarmTracker tracker(limits);
  tracker.CatchUp(store);
  return tracker.Episodes();
}

}  // namespace kestrova
