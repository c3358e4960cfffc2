/*
 * Builds per-pass, per-channel summaries of the record store. Each pass lists its record ranges
 * per record type. Accumulate walks the ranges of one channel's type and folds every value into a
 * ChannelStats, counting the values that the channel's limits judge as violating. PassStatistics
 * does this for every channel and ChannelPassStatistics for one, while AlarmsPerPass assigns each
 * alarm episode to the pass that holds its first record.
 */
#include "limits/passstats.h"

#include "limits/columns.h"

namespace kestrova {

namespace {

void Accumulate(const RecordStore& store, const Pass& pass, const ChannelLimits* l, int ch, ChannelStats& s) {
  for (const RecordRange& r : pass.ranges[static_cast<std::size_t>(TypeOf(ch) - 1)])
    ForEachValue(store, ch, r.first, r.end, [&](std::size_t, double v, const std::uint8_t* body) {
      // The first value sets min and max as they are, so a pass with no records of the type keeps
      // both at 0.
      if (s.count == 0 || v < s.min) s.min = v;
      if (s.count == 0 || v > s.max) s.max = v;
      s.sum += v;
      ++s.count;
      // Check(), with the value already read.
      if (l && ConditionHolds(*l, body) && Evaluate(*l, v).severity != Severity::None) ++s.violations;
    });
}

}  // namespace

std::vector<PassStats> PassStatistics(const RecordStore& store, const PassList& passes, const LimitSet& limits) {
  std::vector<PassStats> stats(passes.Passes().size());
  for (std::size_t p = 0; p < stats.size(); ++p)
    for (int ch = 0; ch < ChannelCount; ++ch)
      Accumulate(store, passes.Passes()[p], limits.For(ch), ch, stats[p][static_cast<std::size_t>(ch)]);
  return stats;
}

std::vector<ChannelStats> ChannelPassStatistics(const RecordStore& store, const PassList& passes,
                                                const LimitSet& limits, int channel) {
  std::vector<ChannelStats> stats(passes.Passes().size());
  for (std::size_t p = 0; p < stats.size(); ++p)
    Accumulate(store, passes.Passes()[p], limits.For(channel), channel, stats[p]);
  return stats;
}

std::vector<std::size_t> AlarmsPerPass(const PassList& passes, const std::vector<AlarmEpisode>& episodes) {
  std::vector<std::size_t> counts(passes.Passes().size());
  for (const AlarmEpisode& e : episodes)
    if (const auto p = passes.PassOf(TypeOf(e.channel), e.firstRecord)) ++counts[*p];
  return counts;
}

}  // namespace kestrova
