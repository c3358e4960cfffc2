/*
 * Groups decoded records into passes and answers which pass holds a given record. PassGrouper::Add
 * collects runs of consecutive same-stamp records as they arrive, and Finish hands a copy of them
 * to Group. GroupIntoPasses first tries one walk over a RecordStore that succeeds when no stamp
 * time goes backwards. When a time does go backwards, it instead builds the same runs from stamp
 * ids and passes them to Group. Group orders runs by time, cuts them with SplitIntoPasses and
 * turns each slice into record ranges. FromPasses then indexes every range's first record so
 * PassOf can binary-search it.
 */
#include "telemetry/passgroups.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <thread>

#include "telemetry/passes.h"
#include "telemetry/stamptime.h"

namespace kestrova {

// Finds the last range start at or below index; that start's pass is the only candidate, and its
// ranges are checked because index may lie past that range's end. E.g. starts (1, pass 0), (50,
// pass 1) and index 60 check pass 1.
std::optional<std::size_t> PassList::PassOf(int type, std::size_t index) const {
  const auto& starts = starts_[static_cast<std::size_t>(type - 1)];
  auto it =
      std::upper_bound(starts.begin(), starts.end(), index, [](std::size_t i, const Start& s) { return i < s.first; });
  // Index lies before every start, as with index 0 or no records of this type.
  if (it == starts.begin()) return std::nullopt;
  --it;
  for (const RecordRange& r : passes_[it->pass].ranges[static_cast<std::size_t>(type - 1)])
    if (index >= r.first && index < r.end) return it->pass;
  return std::nullopt;
}

void PassGrouper::Add(int type, std::size_t index, std::string_view stamp) {
  const std::size_t t = static_cast<std::size_t>(type - 1);
  Run* run = runs_.empty() ? nullptr : &runs_.back();
  // A run is cut on a new stamp text or when this type's next index would not follow on, so each
  // run's records of one type form the single range [first, first + count).
  if (!run || stamp != lastStamp_ || (run->count[t] && run->first[t] + run->count[t] != index)) {
    lastStamp_.assign(stamp);
    const std::optional<std::int64_t> ms = StampTimeMs(stamp);
    // Order is the run's arrival position; an untimed run keeps ms 0 with hasMs false.
    runs_.push_back({static_cast<std::uint32_t>(runs_.size()), ms.has_value(), ms.value_or(0), {}, {}});
    run = &runs_.back();
  }
  if (run->count[t]++ == 0) run->first[t] = static_cast<std::uint32_t>(index);
}

PassList PassGrouper::Finish() const {
  // Group takes a non-const vector while Finish is const, so it gets a copy.
  std::vector<Run> runs = runs_;
  return Group(runs);
}

PassList PassGrouper::Group(std::vector<Run>& runs) {
  PassList list;
  if (runs.empty()) return list;
  // Times for sorting: an untimed run goes with the run before it in arrival
  // order (leading untimed runs with the first timed one).
  std::vector<std::int64_t> sortMs(runs.size());
  // E.g. run times none, 100, none, 90 give sortMs 100, 100, 100, 90; with no timed run every
  // entry is 0.
  const auto firstTimed = std::find_if(runs.begin(), runs.end(), [](const Run& r) { return r.hasMs; });
  std::int64_t carried = firstTimed == runs.end() ? 0 : firstTimed->ms;
  for (std::size_t i = 0; i < runs.size(); ++i) sortMs[i] = carried = runs[i].hasMs ? runs[i].ms : carried;
  std::vector<std::uint32_t> order(runs.size());
  std::iota(order.begin(), order.end(), 0u);
  // The stable sort keeps arrival order among equal times, so an untimed run stays right after the
  // run it followed. In the example, order becomes 3, 0, 1, 2 and sortMs 90, 100, 100, 100:
  // SplitIntoPasses sees ascending times, and its bounds are positions in order.
  if (!std::is_sorted(sortMs.begin(), sortMs.end())) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return sortMs[a] < sortMs[b]; });
    std::vector<std::int64_t> sorted(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = sortMs[order[i]];
    sortMs.swap(sorted);
  }
  for (const PassBounds& b : SplitIntoPasses(sortMs)) {
    Pass pass;
    bool ordered = true;
    for (std::size_t i = b.begin; i < b.end; ++i) {
      const Run& r = runs[order[i]];
      if (r.hasMs) {
        // Runs come in ascending time, so the first timed run gives startMs and the last gives
        // endMs.
        if (!pass.startMs) pass.startMs = r.ms;
        pass.endMs = r.ms;
      }
      for (std::size_t t = 0; t < 2; ++t) {
        if (!r.count[t]) continue;
        pass.records[t] += r.count[t];
        auto& ranges = pass.ranges[t];
        // Widened before the add so first + count cannot wrap in 32 bits.
        const RecordRange range{r.first[t], std::size_t{r.first[t]} + r.count[t]};
        if (!ranges.empty() && ranges.back().end == range.first)
          ranges.back().end = range.end;
        else {
          // A range starting below the previous one means sorting moved runs; the flag makes the
          // pass's ranges get sorted and abutting ones merged below.
          if (!ranges.empty() && ranges.back().first > range.first) ordered = false;
          ranges.push_back(range);
        }
      }
    }
    if (!ordered)
      for (auto& ranges : pass.ranges) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const RecordRange& a, const RecordRange& c) { return a.first < c.first; });
        std::vector<RecordRange> merged;
        for (const RecordRange& r : ranges) {
          if (!merged.empty() && merged.back().end == r.first)
            merged.back().end = r.end;
          else
            merged.push_back(r);
        }
        ranges.swap(merged);
      }
    list.passes_.push_back(std::move(pass));
  }
  return FromPasses(std::move(list.passes_));
}

// Starts are gathered pass by pass; they need sorting only when passes interleave in record index,
// as captures out of time order make them.
PassList PassGrouper::FromPasses(std::vector<Pass> passes) {
  PassList list;
  list.passes_ = std::move(passes);
  for (std::size_t index = 0; index < list.passes_.size(); ++index)
    for (std::size_t t = 0; t < 2; ++t)
      for (const RecordRange& r : list.passes_[index].ranges[t]) list.starts_[t].push_back({r.first, index});
  for (auto& starts : list.starts_)
    if (!std::is_sorted(starts.begin(), starts.end(),
                        [](const PassList::Start& a, const PassList::Start& b) { return a.first < b.first; }))
      std::sort(starts.begin(), starts.end(),
                [](const PassList::Start& a, const PassList::Start& b) { return a.first < b.first; });
  return list;
}

namespace {

// StampTimeMs reads only four-digit years, so no stamp time comes near this value.
constexpr std::int64_t NoTime = std::numeric_limits<std::int64_t>::min();

// Every stamp's time (NoTime: not a time), by stamp id: each stamp read once,
// a large store's on two threads.
std::vector<std::int64_t> StampTimes(const RecordStore& store) {
  const std::size_t n = store.StampCount();
  std::vector<std::int64_t> ms(n);
  auto parse = [&](std::size_t from, std::size_t to) {
    for (std::size_t id = from; id < to; ++id)
      ms[id] = StampTimeMs(store.StampText(static_cast<std::uint32_t>(id))).value_or(NoTime);
  };
  // Each half writes its own slice of ms; the later half runs on a second thread, joined before ms
  // is returned.
  if (n < 65536) {
    parse(0, n);
  } else {
    std::thread later(parse, n / 2, n);
    parse(0, n / 2);
    later.join();
  }
  return ms;
}

std::optional<std::int64_t> TimeOf(const std::vector<std::int64_t>& ms, std::uint32_t id) {
  return ms[id] == NoTime ? std::nullopt : std::optional<std::int64_t>(ms[id]);
}

// The common case, records in time order: one walk in arrival order (stamp
// ids order the two types), passes built as it goes. Nothing when a time
// goes backwards (the caller then sorts).
bool GroupInTimeOrder(const RecordStore& store, const std::vector<std::int64_t>& times, std::vector<Pass>& passes) {
  const std::size_t count[2] = {store.Type1Count(), store.Type2Count()};
  // Next record of each type, 1-based; a type is done once its cursor passes its count.
  std::size_t next[2] = {1, 1};
  std::uint32_t lastId = 0;
  bool anyId = false, anyTime = false;
  std::int64_t lastMs = 0;
  Pass* current = nullptr;
  while (next[0] <= count[0] || next[1] <= count[1]) {
    std::size_t t = next[0] <= count[0] ? 0 : 1;
    std::uint32_t id = store.StampId(static_cast<int>(t + 1), next[t]);
    // Takes the type whose next record has the smaller stamp id; on equal ids type 1 goes first.
    if (t == 0 && next[1] <= count[1]) {
      const std::uint32_t id2 = store.StampId(2, next[1]);
      if (id2 < id) {
        t = 1;
        id = id2;
      }
    }
    // Each stamp id's time is read once. An untimed stamp leaves lastMs and the current pass
    // unchanged, so its records join that pass.
    if (!anyId || id != lastId) {
      anyId = true;
      lastId = id;
      const std::optional<std::int64_t> ms = TimeOf(times, id);
      if (ms) {
        // Passes built so far are left unfinished; the caller drops them and sorts.
        if (anyTime && *ms < lastMs) return false;
        if (current && anyTime && StartsNewPass(lastMs, *ms)) current = nullptr;
        if (!current) current = &passes.emplace_back();
        if (!current->startMs) current->startMs = ms;
        current->endMs = ms;
        lastMs = *ms;
        anyTime = true;
      }
    }
    // Leading untimed records open a pass with no time, which the first timed stamp then fills in,
    // matching how Group places leading untimed runs.
    if (!current) current = &passes.emplace_back();
    auto& ranges = current->ranges[t];
    if (!ranges.empty() && ranges.back().end == next[t])
      ++ranges.back().end;
    else
      ranges.push_back({next[t], next[t] + 1});
    ++current->records[t];
    ++next[t];
  }
  return true;
}

}  // namespace

PassList GroupIntoPasses(const RecordStore& store) {
  const std::vector<std::int64_t> times = StampTimes(store);
  {
    std::vector<Pass> passes;
    // The scope frees the abandoned passes before the sorting path allocates its runs.
    if (GroupInTimeOrder(store, times, passes)) return PassGrouper::FromPasses(std::move(passes));
  }
  // One run per stamp and type; stamp ids give the arrival order across the
  // two types.
  std::vector<PassGrouper::Run> byType[2];
  for (int type = 1; type <= 2; ++type) {
    auto& runs = byType[type - 1];
    const std::size_t t = static_cast<std::size_t>(type - 1);
    const std::size_t count = store.Count(type);
    runs.reserve(count);
    for (std::size_t i = 1; i <= count; ++i) {
      const std::uint32_t id = store.StampId(type, i);
      // Order holds the stamp id, so consecutive records with one id extend the same run.
      if (!runs.empty() && runs.back().order == id) {
        ++runs.back().count[t];
        continue;
      }
      const std::optional<std::int64_t> ms = TimeOf(times, id);
      PassGrouper::Run run{id, ms.has_value(), ms.value_or(0), {}, {}};
      run.first[t] = static_cast<std::uint32_t>(i);
      run.count[t] = 1;
      runs.push_back(run);
    }
  }
  std::vector<PassGrouper::Run> runs;
  runs.reserve(byType[0].size() + byType[1].size());
  // std::merge is stable, so on equal ids the type-1 run comes first; runs of both types with one
  // id stay separate runs.
  std::merge(byType[0].begin(), byType[0].end(), byType[1].begin(), byType[1].end(), std::back_inserter(runs),
             [](const PassGrouper::Run& a, const PassGrouper::Run& b) { return a.order < b.order; });
  return PassGrouper::Group(runs);
}

}  // namespace kestrova
