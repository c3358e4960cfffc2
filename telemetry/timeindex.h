// Where records lie in time: the records of one type, grouped into runs that
// share a stamp time, read once as the records arrive. One index serves both
// "Go to" a time and the chart's time axis.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/chunked.h"
#include "telemetry/records.h"

namespace kestrova {

// A record's place ("key") is the latest time read up to it, so places never
// go back even where stamps do, and the records of any time span form one
// run in file order. A record's own time is the time its stamp reads as.
// The records with a time are also kept in time order (by own time, then
// file order): their "positions" 0 .. Timed() - 1. While stamps never go back
// and every stamp reads as a time, positions are record numbers and nothing
// more is kept; otherwise the time order is made when first asked for, 4
// bytes per record. Records are numbered from 0 here, except by
// FirstAtOrAfter and LatestAtOrBefore (1-based, as the window counts).
// Memory: 16 bytes per run of records that share their own time and whether
// their stamp reads as one (24 once a time has gone back: places are then
// kept beside the runs), plus the time order when it is made. The runs are
// kept in chunks, so that growing never copies them.
class StampTimeIndex {
 public:
  static constexpr std::int64_t None = INT64_MIN;  // the place before the first time

  // Reads the stamps of the `type` records of `store` (one pass; records that
  // share a stamp are read once). Stamps that do not read as a time are left
  // out.
  void Build(const RecordStore& store, int type);
  // Reads the stamps of the records added to `store` since the last Build or
  // Extend (records are only ever added until the store is reset).
  void Extend(const RecordStore& store, int type);
  // Adds `count` records whose stamps read as `ms` (nullopt: not a time).
  void Append(std::optional<std::int64_t> ms, std::size_t count = 1);
  void Clear();
  // Records read so far.
  std::size_t Indexed() const { return records_; }
  std::size_t Timed() const { return timed_; }  // records whose stamp reads as a time

  // True when at least one stamp reads as a time.
  bool AnyTime() const { return timed_ > 0; }
  // True when the readable times never decrease in record order.
  bool InOrder() const { return backSteps_ == 0; }
  // Places where a readable time is earlier than the one read before it.
  std::size_t BackSteps() const { return backSteps_; }
  std::int64_t FirstTime() const { return first_; }        // of the first record with a time
  std::int64_t EarliestTime() const { return earliest_; }  // the earliest time (None: no time)
  std::int64_t LastTime() const { return runs_.empty() ? None : Key(runs_.size() - 1); }  // the latest time

  bool IsTimed(std::size_t i) const;
  // Own time of record i; nullopt when its stamp does not read as a time.
  std::optional<std::int64_t> TimeOf(std::size_t i) const;
  // Place of record i: None before the first record with a time.
  std::int64_t KeyAt(std::size_t i) const;
  // First record whose place is at or after t (Indexed() when none).
  std::size_t LowerBound(std::int64_t t) const;
  // Index (1-based) of the record nearest at or after `ms` over all records
  // (the first in file order of those with that time); nullopt when no
  // readable stamp is that late.
  std::optional<std::size_t> FirstAtOrAfter(std::int64_t ms) const;
  // Index (1-based) of the latest record at or before `ms` (the last in file
  // order of those with that time); nullopt when no readable stamp is that
  // early.
  std::optional<std::size_t> LatestAtOrBefore(std::int64_t ms) const;

  // Time order: the first position whose time is at or after t (Timed() when
  // none), the record (0-based) at position k < Timed(), and its time.
  std::size_t PositionLowerBound(std::int64_t t) const;
  std::size_t RecordAtPosition(std::size_t k) const;
  std::int64_t TimeAtPosition(std::size_t k) const;
  // The time order as record numbers, or null while positions are record
  // numbers. Made here when first needed after records were added.
  const std::vector<std::uint32_t>* TimeOrder() const;
  bool PositionsAreRecords() const { return InOrder() && timed_ == records_; }

  // Calls f(first, end) for every run [first, end) of records with a time.
  template <typename F>
  void ForEachTimedRun(F&& f) const {
    for (std::size_t r = 0; r < runs_.size(); ++r)
      if (runs_[r].Timed()) f(runs_[r].First(), RunEnd(r));
  }
  std::size_t MemoryBytes() const {
    return runs_.MemoryBytes() + keys_.MemoryBytes() + order_.capacity() * sizeof(std::uint32_t);
  }

 private:
  struct Run {
    std::uint64_t bits;  // the run's first record << 1 | whether its records have a time
    // The records' own time when they have one, otherwise the run's place
    // (while no time has gone back, a timed run's place is its own time).
    std::int64_t time;
    std::size_t First() const { return static_cast<std::size_t>(bits >> 1); }
    bool Timed() const { return bits & 1u; }
    std::int64_t Own() const { return Timed() ? time : None; }
  };
  std::size_t RunOf(std::size_t i) const;  // the run holding record i < Indexed()
  std::size_t RunEnd(std::size_t r) const { return r + 1 < runs_.size() ? runs_[r + 1].First() : records_; }
  std::int64_t Key(std::size_t r) const { return backSteps_ ? keys_[r] : runs_[r].time; }

  ChunkedArray<Run> runs_;
  ChunkedArray<std::int64_t> keys_;  // each run's place, kept once a time has gone back
  std::size_t records_ = 0, timed_ = 0;
  std::int64_t first_ = None, lastMs_ = None, earliest_ = None;
  std::size_t backSteps_ = 0;
  mutable std::vector<std::uint32_t> order_;  // positions -> records, when made
  mutable bool orderMade_ = false;
  std::string lastStamp_;  // the stamp of the last record read
  std::optional<std::int64_t> lastStampMs_;
};

}  // namespace kestrova
