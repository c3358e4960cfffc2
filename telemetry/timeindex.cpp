#include "telemetry/timeindex.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "telemetry/stamptime.h"

namespace kestrova {

void StampTimeIndex::Clear() {
  runs_.clear();
  keys_.clear();
  records_ = timed_ = 0;
  first_ = lastMs_ = earliest_ = None;
  backSteps_ = 0;
  order_.clear();
  order_.shrink_to_fit();
  orderMade_ = false;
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
    if (timed_ == 0) first_ = earliest_ = *ms;
    earliest_ = std::min(earliest_, *ms);
    if (lastMs_ != None && *ms < lastMs_ && backSteps_++ == 0)
      for (std::size_t r = 0; r < runs_.size(); ++r) keys_.push_back(runs_[r].time);  // the places so far
    lastMs_ = *ms;
    timed_ += count;
  }
  const bool timed = ms.has_value();
  const std::int64_t own = ms ? *ms : None;
  if (runs_.empty() || runs_[runs_.size() - 1].Own() != own || runs_[runs_.size() - 1].Timed() != timed) {
    runs_.push_back(Run{static_cast<std::uint64_t>(records_) << 1 | (timed ? 1u : 0u), timed ? own : key});
    if (backSteps_) keys_.push_back(key);
  }
  records_ += count;
  orderMade_ = false;
}

namespace {

// The first of [0, n) for which `after` holds, where it holds for a tail.
template <class F>
std::size_t FirstWhere(std::size_t n, F&& after) {
  std::size_t lo = 0;
  while (n > 0) {
    const std::size_t half = n / 2;
    if (after(lo + half)) {
      n = half;
    } else {
      lo += half + 1;
      n -= half + 1;
    }
  }
  return lo;
}

}  // namespace

std::size_t StampTimeIndex::RunOf(std::size_t i) const {
  return FirstWhere(runs_.size(), [&](std::size_t r) { return i < runs_[r].First(); }) - 1;
}

bool StampTimeIndex::IsTimed(std::size_t i) const { return i < records_ && runs_[RunOf(i)].Timed(); }

std::int64_t StampTimeIndex::KeyAt(std::size_t i) const {
  if (i >= records_) return LastTime();
  return Key(RunOf(i));
}

std::optional<std::int64_t> StampTimeIndex::TimeOf(std::size_t i) const {
  if (i >= records_) return std::nullopt;
  const Run& run = runs_[RunOf(i)];
  if (!run.Timed()) return std::nullopt;
  return run.time;
}

std::size_t StampTimeIndex::LowerBound(std::int64_t t) const {
  // Places never decrease, so the first run placed at or after t starts the
  // answer.
  const std::size_t r = FirstWhere(runs_.size(), [&](std::size_t k) { return Key(k) >= t; });
  return r == runs_.size() ? records_ : runs_[r].First();
}

const std::vector<std::uint32_t>* StampTimeIndex::TimeOrder() const {
  if (PositionsAreRecords()) return nullptr;
  if (!orderMade_) {
    // Runs hold records of one time side by side, so sorting the runs (by
    // time, then file order) sorts the records. Files hold stretches in time
    // order: those are merged pairwise, stably, in a few linear passes.
    // The timed runs by number (4 bytes each), their times read from the runs.
    std::vector<std::uint32_t> keyed;
    keyed.reserve(runs_.size());
    for (std::size_t r = 0; r < runs_.size(); ++r)
      if (runs_[r].Timed()) keyed.push_back(static_cast<std::uint32_t>(r));
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < keyed.size(); ++i)
      if (runs_[keyed[i]].time < runs_[keyed[i - 1]].time) bounds.push_back(i);
    bounds.push_back(keyed.size());
    const auto byTime = [this](std::uint32_t a, std::uint32_t b) { return runs_[a].time < runs_[b].time; };
    while (bounds.size() > 2) {
      std::vector<std::size_t> merged{0};
      for (std::size_t j = 0; j + 1 < bounds.size(); j += 2) {
        if (j + 2 < bounds.size())
          std::inplace_merge(keyed.begin() + static_cast<std::ptrdiff_t>(bounds[j]),
                             keyed.begin() + static_cast<std::ptrdiff_t>(bounds[j + 1]),
                             keyed.begin() + static_cast<std::ptrdiff_t>(bounds[j + 2]), byTime);
        merged.push_back(bounds[std::min(j + 2, bounds.size() - 1)]);
      }
      bounds = std::move(merged);
    }
    order_.resize(timed_);
    std::size_t k = 0;
    for (const std::uint32_t r : keyed)
      for (std::size_t i = runs_[r].First(), end = RunEnd(r); i < end; ++i) order_[k++] = static_cast<std::uint32_t>(i);
    orderMade_ = true;
  }
  return &order_;
}

std::size_t StampTimeIndex::RecordAtPosition(std::size_t k) const {
  const std::vector<std::uint32_t>* order = TimeOrder();
  return order ? (*order)[k] : k;
}

std::int64_t StampTimeIndex::TimeAtPosition(std::size_t k) const { return runs_[RunOf(RecordAtPosition(k))].Own(); }

std::size_t StampTimeIndex::PositionLowerBound(std::int64_t t) const {
  const std::vector<std::uint32_t>* order = TimeOrder();
  if (!order) return LowerBound(t);  // own times are places
  const auto it = std::lower_bound(order->begin(), order->end(), t,
                                   [this](std::uint32_t i, std::int64_t v) { return runs_[RunOf(i)].Own() < v; });
  return static_cast<std::size_t>(it - order->begin());
}

std::optional<std::size_t> StampTimeIndex::FirstAtOrAfter(std::int64_t ms) const {
  const std::size_t k = PositionLowerBound(ms);
  if (k >= timed_) return std::nullopt;
  return RecordAtPosition(k) + 1;
}

std::optional<std::size_t> StampTimeIndex::LatestAtOrBefore(std::int64_t ms) const {
  const std::size_t k = ms == INT64_MAX ? timed_ : PositionLowerBound(ms + 1);
  if (k == 0) return std::nullopt;
  return RecordAtPosition(k - 1) + 1;
}

}  // namespace kestrova
