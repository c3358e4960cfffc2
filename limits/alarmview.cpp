/*
 * Summarises the alarm episode list for the window. CountAlarms tallies the list, and IndicatorFor
 * turns those counts into the indicator's level and text. AlarmFilter and OpensCritical pick
 * episodes out of the list.
 */
#include "limits/alarmview.h"

#include <algorithm>
#include <string>

namespace kestrova {

AlarmCounts CountAlarms(const std::vector<AlarmEpisode>& episodes) {
  AlarmCounts c;
  c.episodes = episodes.size();
  for (const AlarmEpisode& e : episodes) {
    c.active += e.active ? 1 : 0;
    if (e.acknowledged) continue;
    ++c.unacknowledged;
    // Only unacknowledged episodes set worst, compared by Severity's declared order; active counts
    // every episode, acknowledged or not.
    c.worst = std::max(c.worst, e.severity);
  }
  return c;
}

namespace {

std::string Grouped(std::size_t n, std::string_view separator) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit that starts a group of three counted from the right:
    // 1234567 gives "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace

AlarmIndication IndicatorFor(bool limitsInForce, const AlarmCounts& counts, std::string_view groupSeparator) {
  if (!limitsInForce) return {AlarmLevel::NoLimits, "No limits"};
  // Episodes that are acknowledged but still active leave the level Quiet; only unacknowledged
  // ones raise it.
  if (counts.unacknowledged == 0) {
    if (counts.active == 0) return {AlarmLevel::Quiet, "No alarms"};
    return {AlarmLevel::Quiet, "No new alarms (" + Grouped(counts.active, groupSeparator) + " active)"};
  }
  // Any unacknowledged episode below Critical shows as a warning.
  const bool critical = counts.worst == Severity::Critical;
  // The mark and the word carry the level without colour.
  return {critical ? AlarmLevel::Critical : AlarmLevel::Warning,
          std::string(critical ? "\u25A0 CRITICAL: " : "\u25B2 Warning: ") +
              Grouped(counts.unacknowledged, groupSeparator) + " unacknowledged"};
}

bool AlarmFilter::Keeps(const AlarmEpisode& e) const {
  if (activeOnly && !e.active) return false;
  if (unacknowledgedOnly && e.acknowledged) return false;
  if (criticalOnly && e.severity != Severity::Critical) return false;
  if (hideCleared && e.State() == AlarmState::Cleared) return false;
  // Every flag that is set must hold; a channel of -1 matches any.
  return channel < 0 || e.channel == channel;
}

bool OpensCritical(const std::vector<AlarmEpisode>& episodes, std::size_t from) {
  // A from at or past the end finds nothing and gives false.
  for (std::size_t i = from; i < episodes.size(); ++i)
    if (episodes[i].severity == Severity::Critical) return true;
  return false;
}

}  // namespace kestrova
