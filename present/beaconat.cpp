/*
 * Picks the beacon by a linear scan. newest takes the last beacon, and a time takes the latest
 * beacon time at or before it, where >= lets a later equal time win. A stamp that is not a time
 * takes the last exact stamp match.
 */
#include "present/beaconat.h"

namespace kestrova {

std::optional<std::size_t> BeaconToShow(std::span<const ReceivedBeacon> beacons, std::optional<std::int64_t> ms,
                                        std::string_view stamp, bool newest) {
  if (beacons.empty()) return std::nullopt;
  if (newest) return beacons.size() - 1;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < beacons.size(); ++i) {
    const ReceivedBeacon& b = beacons[i];
    if (ms) {
      if (b.ms && *b.ms <= *ms && (!found || *b.ms >= *beacons[*found].ms)) found = i;
    } else if (b.stamp == stamp) {
      found = i;
    }
  }
  return found;
}

}  // namespace kestrova
