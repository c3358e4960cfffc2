// Limits: per channel a warning band and a critical band, the number of
// consecutive violating records before an alarm, and an optional condition
// on the satellite's mode. The window, the batch command and the archive all
// judge values through this file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "telemetry/channels.h"

namespace kestrova {

// The channel that a condition reads (Sat Mode, carried by type-1 records).
inline constexpr int ModeChannel = 3;

enum class Severity : std::uint8_t { None = 0, Warning = 1, Critical = 2 };

// "warning", "critical" or "" for Severity::None.
const char* SeverityName(Severity severity);

// A value's state against its channel's limits: how bad, and on which side.
struct Verdict {
  Severity severity = Severity::None;
  bool high = false;  // above the high limit (else below the low one)
  // How far beyond the limit that was crossed for `severity` (0 when None).
  double excess = 0;
};

struct ChannelLimits {
  int channel = -1;
  // Any of the four may be missing. A value strictly below a low limit or
  // strictly above a high one violates it; a value on the limit is in limits.
  std::optional<double> redLow, yellowLow, yellowHigh, redHigh;
  int persistence = 1;     // consecutive violating records before an alarm
  std::vector<int> modes;  // judged only while the mode channel reads one of these; empty: always
  int line = 0;            // where the entry starts in its file
};

// The verdict on `value` by the thresholds alone.
inline Verdict Evaluate(const ChannelLimits& limits, double value) {
  if (limits.redLow && value < *limits.redLow) return {Severity::Critical, false, *limits.redLow - value};
  if (limits.redHigh && value > *limits.redHigh) return {Severity::Critical, true, value - *limits.redHigh};
  if (limits.yellowLow && value < *limits.yellowLow) return {Severity::Warning, false, *limits.yellowLow - value};
  if (limits.yellowHigh && value > *limits.yellowHigh) return {Severity::Warning, true, value - *limits.yellowHigh};
  return {};
}

// Whether the condition of `limits` holds for a record of the channel's type
// (true without a condition; a condition is only given for type-1 channels).
inline bool ConditionHolds(const ChannelLimits& limits, const std::uint8_t* body) {
  if (limits.modes.empty()) return true;
  constexpr const Channel& ModeField = ChannelTable[ModeChannel];
  static_assert(ModeField.type == 1 && ModeField.reader == Field::U8);
  const int mode = static_cast<int>(FieldValue<Field::U8>(ModeField, body));
  for (const int m : limits.modes)
    if (m == mode) return true;
  return false;
}

// The verdict on the channel's value in a record body of the channel's type:
// the condition, then the thresholds. A record whose condition does not hold
// is not judged (Severity::None).
Verdict Check(const ChannelLimits& limits, const std::uint8_t* body);

// The limits of a whole file: at most one entry per channel.
class LimitSet {
 public:
  // Adds or replaces the entry of limits.channel.
  void Set(const ChannelLimits& limits);
  const ChannelLimits* For(int channel) const {
    const auto& e = byChannel_[static_cast<std::size_t>(channel)];
    return e ? &*e : nullptr;
  }
  bool Empty() const;
  // Channels with limits, ascending.
  std::vector<int> Channels() const;

 private:
  std::array<std::optional<ChannelLimits>, ChannelCount> byChannel_;
};

}  // namespace kestrova
