#include "present/beaconlog.h"

#include <algorithm>

#include "present/cp1252.h"
#include "present/escape.h"
#include "telemetry/stamptime.h"

namespace kestrova {

bool BeaconLog::Add(std::string_view stamp, std::string_view text) {
  // Frames are far shorter than a chunk; a stamp or text that is not is cut.
  const std::size_t room = ChunkedArray<char>::PerChunk / 2;
  stamp = stamp.substr(0, room);
  text = text.substr(0, room);
  if (!refs_.empty()) {
    const Ref& last = refs_[refs_.size() - 1];
    if (StampOf(last) == stamp && TextOf(last) == text) return false;
  }
  const std::size_t n = stamp.size() + text.size();
  char* at = n ? bytes_.GrowBy(n) : nullptr;
  if (n) {
    std::copy(stamp.begin(), stamp.end(), at);
    std::copy(text.begin(), text.end(), at + stamp.size());
  }
  const std::size_t index = refs_.size();
  refs_.push_back(Ref{n ? bytes_.size() - n : 0, static_cast<std::uint32_t>(stamp.size()),
                      static_cast<std::uint32_t>(text.size())});
  if (const std::optional<std::int64_t> ms = StampTimeMs(stamp))
    times_.push_back({*ms, index});
  else
    lastUntimed_[std::string(stamp)] = index;
  return true;
}

void BeaconLog::Clear() {
  bytes_.clear();
  refs_.clear();
  times_.clear();
  times_.shrink_to_fit();
  sorted_ = 0;
  lastUntimed_.clear();
}

BeaconLog::Entry BeaconLog::At(std::size_t i) const {
  const Ref& r = refs_[i];
  if (r.stampLength + r.textLength == 0) return {};
  return {EscapeControls(FromCp1252(StampOf(r))), ShowControls(FromCp1252(TextOf(r)))};
}

// Beacons mostly arrive in time order, and then this only checks the new
// ones; files read out of time order cost one merge of what arrived since
// the last question.
void BeaconLog::SortTimes() const {
  if (sorted_ == times_.size()) return;
  const auto byTime = [](const Timed& a, const Timed& b) { return a.ms < b.ms; };
  const auto mid = times_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  std::stable_sort(mid, times_.end(), byTime);
  if (mid != times_.begin() && mid->ms < (mid - 1)->ms) std::inplace_merge(times_.begin(), mid, times_.end(), byTime);
  sorted_ = times_.size();
}

std::optional<std::size_t> BeaconLog::ToShow(std::optional<std::int64_t> ms, std::string_view stamp,
                                             bool newest) const {
  if (refs_.empty()) return std::nullopt;
  if (newest) return refs_.size() - 1;
  if (!ms) {
    const auto it = lastUntimed_.find(std::string(stamp));
    return it != lastUntimed_.end() ? std::optional<std::size_t>(it->second) : std::nullopt;
  }
  SortTimes();
  // Stable order keeps beacons of one time in the order received, so the
  // last at or before `ms` is the latest received of the latest time.
  const auto after =
      std::upper_bound(times_.begin(), times_.end(), *ms, [](std::int64_t v, const Timed& t) { return v < t.ms; });
  if (after == times_.begin()) return std::nullopt;
  return std::prev(after)->index;
}

}  // namespace kestrova
