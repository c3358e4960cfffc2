#include "telemetry/timeindex.h"

#include <algorithm>

#include "telemetry/stamptime.h"

namespace kestrova {

void StampTimeIndex::Build(const RecordStore& store, int type) {
  runs_.clear();
  inOrder_ = true;
  indexed_ = 0;
  lastStamp_.clear();
  Extend(store, type);
}

void StampTimeIndex::Extend(const RecordStore& store, int type) {
  const std::size_t count = store.Count(type);
  if (count <= indexed_) return;
  // Records with the same stamp share its text, so a run is found by the
  // text's address and only the first record of a run is read.
  std::string_view last = lastStamp_;
  bool first = indexed_ > 0;  // compare the first new record by its text
  for (std::size_t i = indexed_ + 1; i <= count; ++i) {
    const std::string_view stamp = store.Stamp(type, i);
    const bool same = first ? stamp == last : stamp.data() == last.data() && stamp.size() == last.size();
    first = false;
    last = stamp;
    if (same && i > 1) continue;
    const std::optional<std::int64_t> ms = StampTimeMs(stamp);
    if (!ms) continue;
    if (!runs_.empty() && *ms < runs_.back().ms) inOrder_ = false;
    if (!runs_.empty() && *ms == runs_.back().ms) continue;
    runs_.push_back({i, *ms});
  }
  indexed_ = count;
  lastStamp_.assign(last);
}

std::optional<std::size_t> StampTimeIndex::FirstAtOrAfter(std::int64_t ms) const {
  if (inOrder_) {
    const auto it =
        std::lower_bound(runs_.begin(), runs_.end(), ms, [](const Run& r, std::int64_t t) { return r.ms < t; });
    if (it == runs_.end()) return std::nullopt;
    return it->first;
  }
  for (const Run& r : runs_)
    if (r.ms >= ms) return r.first;
  return std::nullopt;
}

}  // namespace kestrova
