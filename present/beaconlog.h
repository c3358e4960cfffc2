// The beacons of a run, and which one belongs beside the moment the window
// shows.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "telemetry/chunked.h"

namespace kestrova {

// The beacons of the run and of listening, as the decoder reports them: a
// beacon text that changed, with the stamp current then. A long run brings
// millions: each is kept once, as the decoder's bytes (Windows-1252), stamp
// and text side by side, 16 bytes beside them and 16 more for a stamp that
// reads as a time; made a text only when shown.
class BeaconLog {
 public:
  struct Entry {
    QString stamp, text;  // shown as they are, as plain text
  };
  // A beacon reported again with the same stamp and text is kept once;
  // false then.
  bool Add(std::string_view cp1252Stamp, std::string_view cp1252Text);
  void Clear();
  std::size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  // Entry i (0-based) as the window shows it: controls escaped in the stamp
  // and shown in the text.
  Entry At(std::size_t i) const;

  // The beacon (0-based, in the order received) to show beside a record
  // stamped `stamp`, whose time is `ms`: the latest beacon at or before that
  // time (of beacons with one time, the last received); for a stamp that is
  // not a time, the last beacon received under the same stamp; with
  // `newest` (following a live pass), the last one received. nullopt: none.
  // Answers in logarithmic time however the beacons arrived.
  std::optional<std::size_t> ToShow(std::optional<std::int64_t> ms, std::string_view stamp, bool newest) const;

 private:
  struct Ref {
    std::uint64_t offset;
    std::uint32_t stampLength, textLength;
  };
  struct Timed {
    std::int64_t ms;
    std::uint64_t index;
  };
  std::string_view StampOf(const Ref& r) const { return {&bytes_[r.offset], r.stampLength}; }
  std::string_view TextOf(const Ref& r) const { return {&bytes_[r.offset] + r.stampLength, r.textLength}; }
  void SortTimes() const;

  ChunkedArray<char> bytes_;
  ChunkedArray<Ref> refs_;
  // Beacons whose stamp is a time, in time order up to `sorted_` (of one
  // time, in the order received); those after it arrived since and are
  // merged in when next asked.
  mutable std::vector<Timed> times_;
  mutable std::size_t sorted_ = 0;
  std::unordered_map<std::string, std::size_t> lastUntimed_;  // stamp that is no time → its last beacon
};

}  // namespace kestrova
