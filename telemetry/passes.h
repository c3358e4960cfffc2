// Passes: the satellite is heard over a station for minutes at a time, hours
// apart. Times closer together than the gap below belong to one pass. This is
// the only place that rule is written; the chart's "zoom to pass", the pass
// lists and the archive all group through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrova {

// A gap longer than this (milliseconds) between two consecutive times starts
// a new pass.
inline constexpr std::int64_t PassGapMs = 10 * 60 * 1000;

// Whether `later` begins a new pass after `earlier` (ms since the epoch,
// earlier <= later).
constexpr bool StartsNewPass(std::int64_t earlier, std::int64_t later) { return later - earlier > PassGapMs; }

// One pass as a half-open range [begin, end) of the times it was given.
struct PassBounds {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Splits times sorted in ascending order into passes.
std::vector<PassBounds> SplitIntoPasses(std::span<const std::int64_t> sortedTimesMs);

}  // namespace kestrova
