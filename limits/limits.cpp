/*
 * Judges records against per-channel limits: Check tests the mode condition before the thresholds,
 * and LimitSet keeps at most one entry per channel, stored at the channel's number.
 */
#include "limits/limits.h"

namespace kestrova {

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Warning: return "warning";
    case Severity::Critical: return "critical";
    case Severity::None: break;
  }
  return "";
}

Verdict Check(const ChannelLimits& limits, const std::uint8_t* body) {
  // A record taken outside the entry's modes gets the default Verdict, Severity::None, and its
  // value is never read.
  if (!ConditionHolds(limits, body)) return {};
  return Evaluate(limits, ChannelValue(limits.channel, body));
}

void LimitSet::Set(const ChannelLimits& limits) { byChannel_[static_cast<std::size_t>(limits.channel)] = limits; }

bool LimitSet::Empty() const {
  for (const auto& e : byChannel_)
    if (e) return false;
  return true;
}

std::vector<int> LimitSet::Channels() const {
  std::vector<int> channels;
  for (int ch = 0; ch < ChannelCount; ++ch)
    if (byChannel_[static_cast<std::size_t>(ch)]) channels.push_back(ch);
  return channels;
}

}  // namespace kestrova
