// Records grouped into passes by the pass rule of telemetry/passes.h. A
// record's time is its stamp's; a record whose stamp is not a time stays in
// the pass of the record that arrived before it. Captures opened out of time
// order still give one pass per visit of the satellite.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/records.h"

namespace kestrova {

// Records [first, end) of one type (1-based indices).
struct RecordRange {
  std::size_t first = 0, end = 0;
};

struct Pass {
  // The earliest and latest stamp time in the pass (ms since the epoch);
  // unset when none of its stamps is a time.
  std::optional<std::int64_t> startMs, endMs;
  std::array<std::size_t, 2> records{};            // by type: [0] type-1, [1] type-2
  std::array<std::vector<RecordRange>, 2> ranges;  // by type, ascending
};

class PassList {
 public:
  const std::vector<Pass>& Passes() const { return passes_; }
  // The pass (0-based) holding record `index` of `type`; nullopt when the
  // record was not grouped.
  std::optional<std::size_t> PassOf(int type, std::size_t index) const;

 private:
  friend class PassGrouper;
  struct Start {
    std::size_t first;  // first record of a range
    std::size_t pass;
  };
  std::vector<Pass> passes_;
  std::array<std::vector<Start>, 2> starts_;  // by type, sorted by first
};

// Takes records one at a time in the order they arrived, then groups them.
class PassGrouper {
 public:
  // The next record: its type, index among records of that type (1-based,
  // ascending within each type) and stamp.
  void Add(int type, std::size_t index, std::string_view stamp);
  // The passes of every record added so far.
  PassList Finish() const;

 private:
  friend PassList GroupIntoPasses(const RecordStore& store);
  // Consecutive records of one stamp.
  struct Run {
    std::uint32_t order;  // arrival order of runs
    bool hasMs;
    std::int64_t ms;
    std::array<std::uint32_t, 2> first, count;  // by type
  };
  static PassList Group(std::vector<Run>& runs);
  static PassList FromPasses(std::vector<Pass> passes);
  std::vector<Run> runs_;
  std::string lastStamp_;
};

// The passes of a finished run's records.
PassList GroupIntoPasses(const RecordStore& store);

}  // namespace kestrova
