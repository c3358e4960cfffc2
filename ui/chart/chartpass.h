// The pass around one record, for the chart's "zoom to the shown record's
// pass": plain arithmetic on the stamp-time index, grouped by the one pass
// rule (telemetry/passes.h).
#pragma once

#include <cstddef>
#include <optional>

#include "telemetry/timeindex.h"

namespace kestrova {

// Records [first, end) (0-based).
struct RecordSpan {
  std::size_t first = 0, end = 0;
};

// The records of the pass that holds record `record` (0-based): the records
// around it, in file order, whose places follow one another without a gap
// that starts a new pass. nullopt when the record has no place yet (no time
// read before or at it) or is not indexed.
std::optional<RecordSpan> PassAround(const StampTimeIndex& times, std::size_t record);

}  // namespace kestrova
