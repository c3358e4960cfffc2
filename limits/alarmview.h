// What the window says about the alarm list as a whole (the indicator's
// text and level), and which episodes a filter of the list keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "limits/alarms.h"

namespace kestrova {

struct AlarmCounts {
  std::size_t episodes = 0;
  std::size_t active = 0;           // still beyond their limits
  std::size_t unacknowledged = 0;   // active or back in limits, not acknowledged
  Severity worst = Severity::None;  // the most severe unacknowledged episode
};
AlarmCounts CountAlarms(const std::vector<AlarmEpisode>& episodes);

// The indicator: its level picks the colours, its text says the same
// without them.
enum class AlarmLevel { NoLimits, Quiet, Warning, Critical };
struct AlarmIndication {
  AlarmLevel level = AlarmLevel::NoLimits;
  std::string text;  // UTF-8
};
// Counts are written with their digits grouped by `groupSeparator` (the
// window passes its locale's).
AlarmIndication IndicatorFor(bool limitsInForce, const AlarmCounts& counts, std::string_view groupSeparator = ",");

// The alarm list's filter; the default keeps every episode.
struct AlarmFilter {
  bool activeOnly = false;  // still beyond their limits
  bool unacknowledgedOnly = false;
  bool criticalOnly = false;
  bool hideCleared = false;  // the history: acknowledged and back in limits
  int channel = -1;          // -1: every channel
  bool Keeps(const AlarmEpisode& e) const;
};

// Whether an episode from `from` on (those a catch-up opened) is critical.
bool OpensCritical(const std::vector<AlarmEpisode>& episodes, std::size_t from);

}  // namespace kestrova
