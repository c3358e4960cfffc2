#include "ui/chart/chartpass.h"

#include "telemetry/passes.h"

namespace kestrova {

std::optional<RecordSpan> PassAround(const StampTimeIndex& times, std::size_t record) {
  const std::size_t n = times.Indexed();
  if (record >= n) return std::nullopt;
  const std::int64_t key = times.KeyAt(record);
  if (key == StampTimeIndex::None) return std::nullopt;
  // Places never go back, so the records of one place form one run: step
  // from place to place rather than from record to record.
  std::size_t first = times.LowerBound(key);
  std::int64_t firstKey = key;
  while (first > 0) {
    const std::int64_t before = times.KeyAt(first - 1);
    if (before == StampTimeIndex::None || StartsNewPass(before, firstKey)) break;
    first = times.LowerBound(before);
    firstKey = before;
  }
  std::size_t end = times.LowerBound(key + 1);
  std::int64_t lastKey = key;
  while (end < n) {
    const std::int64_t next = times.KeyAt(end);
    if (StartsNewPass(lastKey, next)) break;
    end = next == INT64_MAX ? n : times.LowerBound(next + 1);
    lastKey = next;
  }
  return RecordSpan{first, end};
}

}  // namespace kestrova
