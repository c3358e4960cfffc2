// Finding records by time: the records of one type, grouped into runs that
// share a stamp, each with the time its stamp reads as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/records.h"

namespace kestrova {

class StampTimeIndex {
 public:
  // Reads the stamps of the `type` records of `store` (one pass; records that
  // share a stamp are read once). Stamps that do not read as a time are left
  // out.
  void Build(const RecordStore& store, int type);
  // Reads the stamps of the records added to `store` since the last Build or
  // Extend (records are only ever added until the store is reset).
  void Extend(const RecordStore& store, int type);
  // Records read so far.
  std::size_t Indexed() const { return indexed_; }

  // True when at least one stamp reads as a time.
  bool AnyTime() const { return !runs_.empty(); }
  // True when the readable times never decrease in record order.
  bool InOrder() const { return inOrder_; }

  // Index (1-based) of the first record whose stamp time is at or after `ms`:
  // a binary search when the times are in order, a scan otherwise; nullopt
  // when no readable stamp is that late.
  std::optional<std::size_t> FirstAtOrAfter(std::int64_t ms) const;

 private:
  struct Run {
    std::size_t first;  // index of the run's first record
    std::int64_t ms;
  };
  std::vector<Run> runs_;
  bool inOrder_ = true;
  std::size_t indexed_ = 0;
  std::string lastStamp_;  // the stamp of record indexed_
};

}  // namespace kestrova
