/*
 * Decides, for each reception of one source's batch, whether the archive holds it already, whether
 * it is another reception of a stored frame or a new one, and gives the time windows in which its
 * candidates lie. CandidateWindows comes first, so that the caller can fetch the FrameCandidates
 * that DecideIdentity then reads. Both functions find stored receptions by offset through
 * ByOffset. DecideIdentity builds two lookups from the candidates: the station's receptions from
 * its other sources, and the unheard frames by bytes. It then applies to each frame the stored
 * offset, then those receptions with the ledger's running counts, then the nearest unheard frame.
 */
#include "archive/identity.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace kestrova {
namespace {

// A reception's content and time, as rule 2 compares them.
struct Heard {
  int command;
  // Views the candidate's or the frame's bytes, so a Heard lives no longer than the spans
  // DecideIdentity was given.
  std::string_view bytes;
  std::int64_t ms;
  // All three fields take part, so the same bytes at another millisecond, or under another
  // command, make another key.
  bool operator==(const Heard&) const = default;
};

// Mixes the bytes' hash with the time and then the command, each step also folding in shifted
// copies of the running value; the ledger counts by this full 64-bit value, so equal receptions
// share one count across batches.
std::uint64_t HashOf(const Heard& h) {
  std::uint64_t x = std::hash<std::string_view>{}(h.bytes);
  x ^= static_cast<std::uint64_t>(h.ms) * 0x9E3779B97F4A7C15ull + (x << 6) + (x >> 2);
  x ^= static_cast<std::uint64_t>(h.command) * 0xC2B2AE3D27D4EB4Full + (x << 6) + (x >> 2);
  return x;
}

struct HeardHash {
  std::size_t operator()(const Heard& h) const { return static_cast<std::size_t>(HashOf(h)); }
};

// Archives of schema versions before 6 hold a frame longer than this cut to
// this many bytes: the frame is the same when the rest of it agrees.
constexpr std::size_t CutFrameBytes = 510;

// The pointers point into `stored`; when two rows share an offset, emplace keeps the first.
std::unordered_map<std::int64_t, const StoredOffset*> ByOffset(std::span<const StoredOffset> stored) {
  std::unordered_map<std::int64_t, const StoredOffset*> at;
  at.reserve(stored.size());
  for (const StoredOffset& s : stored) at.emplace(s.offset, &s);
  return at;
}

}  // namespace

// With windowMs 1000 and times 5000, 5500 and 9000, the windows are 5000 to [4000,6000], then 5500
// stretching it to [4000,6500], then 9000 opening [8000,10000]; an empty batch gives none.
std::vector<std::pair<std::int64_t, std::int64_t>> CandidateWindows(std::span<const IncomingFrame> batch,
                                                                    std::span<const StoredOffset> stored,
                                                                    std::int64_t windowMs) {
  const auto at = ByOffset(stored);
  std::vector<std::int64_t> times;
  // A frame without a time is New and a frame at a stored offset falls to rule 1, so neither needs
  // candidates.
  for (const IncomingFrame& f : batch)
    if (f.timeMs && !at.count(f.offset)) times.push_back(*f.timeMs);
  std::sort(times.begin(), times.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> windows;
  for (const std::int64_t t : times) {
    const std::int64_t from = t - windowMs, to = t + windowMs;
    // The times are sorted, so the last window ends latest and one comparison merges every
    // overlap; windows that only touch at one millisecond merge too.
    if (!windows.empty() && from <= windows.back().second)
      windows.back().second = to;
    else
      windows.emplace_back(from, to);
  }
  return windows;
}

std::vector<IdentityDecision> DecideIdentity(std::span<const IncomingFrame> batch, std::span<const SourceSpan> self,
                                             std::span<const FrameCandidate> candidates,
                                             std::span<const StoredOffset> stored, std::int64_t windowMs,
                                             IdentityLedger& ledger) {
  const auto at = ByOffset(stored);
  // Such receptions are left out of rule 2's counts, so the capture never matches itself.
  auto own = [self](const OwnReception& r) {
    return std::any_of(self.begin(), self.end(),
                       [&r](const SourceSpan& s) { return r.sourceId == s.sourceId && r.offset < s.below; });
  };

  // Rule 2: the station's receptions from its other sources, by what and when.
  std::unordered_map<Heard, std::pair<std::uint32_t, std::int64_t>, HeardHash> elsewhere;  // count, a frame id
  // Rule 3: the frames the station has not heard, by their bytes.
  std::unordered_multimap<std::string_view, std::size_t> unheard;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const FrameCandidate& c = candidates[i];
    // A candidate the station never received goes to rule 3 only if it has a time, because rule 3
    // measures the gap to it.
    if (c.own.empty()) {
      if (c.timeMs) unheard.emplace(c.bytes, i);
      continue;
    }
    for (const OwnReception& r : c.own)
      if (r.receiveMs && !own(r)) {
        auto& [count, id] = elsewhere[Heard{c.command, c.bytes, *r.receiveMs}];
        // Every reception counts, but only the first frame's id is kept for the Archived decision.
        if (count++ == 0) id = c.id;
      }
  }
  std::vector<bool> taken(candidates.size(), false);  // rule 3: heard by this batch

  std::vector<IdentityDecision> out;
  out.reserve(batch.size());
  for (const IncomingFrame& f : batch) {
    IdentityDecision& d = out.emplace_back();
    if (const auto s = at.find(f.offset); s != at.end()) {
      const std::string_view was = s->second->bytes;
      // A stored frame of exactly 510 bytes matches a longer incoming one whose first 510 bytes
      // agree; any other stored length must match exactly.
      const bool same = s->second->command == f.command &&
                        (was == f.bytes || (was.size() == CutFrameBytes && f.bytes.substr(0, CutFrameBytes) == was));
      d.kind = same ? Identity::Archived : Identity::Diverged;
      // The decisions stop here, so `out` can be shorter than `batch`.
      if (!same) break;
      continue;
    }
    if (!f.timeMs) continue;  // New: never merged
    const Heard heard{f.command, f.bytes, *f.timeMs};
    if (const auto e = elsewhere.find(heard); e != elsewhere.end()) {
      // With two such receptions elsewhere, the first and second meetings see met 0 and 1, which
      // are below 2, so both are Archived as the first frame; the third sees 2 and falls to rule
      // 3. met grows even when the rule fails.
      std::uint32_t& met = ledger.met[HashOf(heard)];
      if (met++ < e->second.first) {
        d.kind = Identity::Archived;
        d.frameId = e->second.second;
        continue;
      }
    }
    // candidates.size() means none found yet.
    std::size_t nearest = candidates.size();
    const auto [from, to] = unheard.equal_range(f.bytes);
    // The nearest wins, and on an equal gap the smaller id wins: for a frame at 10000, candidates
    // at 9400 (id 7) and 10600 (id 3) both lie 600 away, so id 3 is chosen.
    for (auto it = from; it != to; ++it) {
      const FrameCandidate& c = candidates[it->second];
      if (taken[it->second] || c.command != f.command) continue;
      // Only candidates with a time entered `unheard`, so dereferencing is sound.
      const std::int64_t gap = std::abs(*c.timeMs - *f.timeMs);
      if (gap > windowMs) continue;
      if (nearest == candidates.size() || gap < std::abs(*candidates[nearest].timeMs - *f.timeMs) ||
          (gap == std::abs(*candidates[nearest].timeMs - *f.timeMs) && c.id < candidates[nearest].id))
        nearest = it->second;
    }
    if (nearest < candidates.size()) {
      taken[nearest] = true;
      d.kind = Identity::Duplicate;
      d.frameId = candidates[nearest].id;
    }
  }
  return out;
}

}  // namespace kestrova
