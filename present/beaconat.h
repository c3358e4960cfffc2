// Which beacon the beacon box shows: the one received at or before the
// moment the window shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

// A beacon as it was received: its stamp (Windows-1252), the stamp's time
// when it reads as one, and its text.
struct ReceivedBeacon {
  std::optional<std::int64_t> ms;
  std::string stamp, text;
};

// The beacon (index into `beacons`, which are in the order received) to show
// beside a record stamped `stamp`, whose time is `ms`: the latest beacon at
// or before that time (of beacons with one time, the last received); for a
// stamp that is not a time, the last beacon received under the same stamp;
// with `newest` (following a live pass), the last one received. nullopt:
// none.
std::optional<std::size_t> BeaconToShow(std::span<const ReceivedBeacon> beacons, std::optional<std::int64_t> ms,
                                        std::string_view stamp, bool newest);

}  // namespace kestrova
