#include "telemetry/timeindex.h"

#include <algorithm>

#include "telemetry/stamptime.h"

namespace kestrova {

void StampTimeIndex::Clear() {
  runs_.clear();
  records_ = timed_ = 0;
  first_ = lastMs_ = None;
  inOrder_ = true;
  lastStamp_.clear();
  lastStampMs_.reset();
}

void StampTimeIndex::Build(const RecordStore& store, int type) {
  Clear();
  Extend(store, type);
}

void StampTimeIndex::Extend(const RecordStore& store, int type) {
  const std::size_t count = store.Count(type);
  if (count <= records_) return;
  // Records with the same stamp share its text, so a run is found by the
  // text's address and only the first record of a run is read.
  std::string_view last = lastStamp_;
  std::optional<std::int64_t> ms = lastStampMs_;
  bool first = records_ > 0;  // compare the first new record by its text
  std::size_t pending = 0;    // records read as `ms` but not yet appended
  for (std::size_t i = records_ + 1; i <= count; ++i) {
    const std::string_view stamp = store.Stamp(type, i);
    const bool same = first ? stamp == last : stamp.data() == last.data() && stamp.size() == last.size();
    first = false;
    last = stamp;
    if (same && i > 1) {
      ++pending;
      continue;
    }
    if (pending) Append(ms, pending);
    ms = StampTimeMs(stamp);
    pending = 1;
  }
  if (pending) Append(ms, pending);
  lastStamp_.assign(last);
  lastStampMs_ = ms;
}

void StampTimeIndex::Append(std::optional<std::int64_t> ms, std::size_t count) {
  if (count == 0) return;
  const std::int64_t before = LastTime();
  const std::int64_t key = ms ? std::max(before, *ms) : before;
  if (ms) {
    if (timed_ == 0) first_ = *ms;
    if (lastMs_ != None && *ms < lastMs_) inOrder_ = false;
    lastMs_ = *ms;
    timed_ += count;
  }
  const bool timed = ms.has_value();
  if (runs_.empty() || runs_.back().key != key || runs_.back().Timed() != timed)
    runs_.push_back(Run{static_cast<std::uint64_t>(records_) << 1 | (timed ? 1u : 0u), key});
  records_ += count;
}

std::size_t StampTimeIndex::RunOf(std::size_t i) const {
  const auto it =
      std::upper_bound(runs_.begin(), runs_.end(), i, [](std::size_t r, const Run& run) { return r < run.First(); });
  return static_cast<std::size_t>(it - runs_.begin()) - 1;
}

bool StampTimeIndex::IsTimed(std::size_t i) const { return i < records_ && runs_[RunOf(i)].Timed(); }

std::int64_t StampTimeIndex::KeyAt(std::size_t i) const {
  if (i >= records_) return LastTime();
  return runs_[RunOf(i)].key;
}

std::size_t StampTimeIndex::LowerBound(std::int64_t t) const {
  // Places never decrease, so the first run placed at or after t starts the
  // answer.
  const auto it =
      std::lower_bound(runs_.begin(), runs_.end(), t, [](const Run& r, std::int64_t v) { return r.key < v; });
  return it == runs_.end() ? records_ : it->First();
}

std::optional<std::size_t> StampTimeIndex::FirstAtOrAfter(std::int64_t ms) const {
  // A record's place first reaches ms at the first record whose own time
  // does.
  const std::size_t i = LowerBound(ms);
  if (i >= records_) return std::nullopt;
  return i + 1;
}

}  // namespace kestrova
