/*
 * Groups ascending times into passes, cutting wherever StartsNewPass sees a gap.
 */
#include "telemetry/passes.h"

namespace kestrova {

std::vector<PassBounds> SplitIntoPasses(std::span<const std::int64_t> sortedTimesMs) {
  std::vector<PassBounds> passes;
  std::size_t begin = 0;
  // Running one past the end closes the last pass; empty input gives none.
  for (std::size_t i = 1; i <= sortedTimesMs.size(); ++i) {
    if (i == sortedTimesMs.size() || StartsNewPass(sortedTimesMs[i - 1], sortedTimesMs[i])) {
      passes.push_back({begin, i});
      begin = i;
    }
  }
  return passes;
}

}  // namespace kestrova
