// Per pass and channel: minimum, mean, maximum and the records that violate
// the channel's limits; and the alarms that opened in each pass.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "limits/alarms.h"
#include "limits/limits.h"
#include "telemetry/passgroups.h"
#include "telemetry/records.h"

namespace kestrova {

struct ChannelStats {
  std::size_t count = 0;  // records of the channel's type in the pass
  double min = 0, max = 0, sum = 0;
  std::size_t violations = 0;  // records judged outside a limit (no persistence)
  double Mean() const { return count ? sum / static_cast<double>(count) : 0; }
};
using PassStats = std::array<ChannelStats, ChannelCount>;

// One entry per pass of `passes`.
std::vector<PassStats> PassStatistics(const RecordStore& store, const PassList& passes, const LimitSet& limits);

// One channel's entry of PassStatistics for every pass: what a view of one
// chosen channel needs, at a fortieth of the work.
std::vector<ChannelStats> ChannelPassStatistics(const RecordStore& store, const PassList& passes,
                                                const LimitSet& limits, int channel);

// How many of `episodes` opened (first record) in each pass.
std::vector<std::size_t> AlarmsPerPass(const PassList& passes, const std::vector<AlarmEpisode>& episodes);

}  // namespace kestrova
