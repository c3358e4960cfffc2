// Which received frame is new to the archive, which is one more reception of
// a stored frame and which the archive holds already: one rule over a batch
// of one source's receptions and what the archive has stored near them. It
// asks no database; the importer fetches what it needs and writes what it
// decides.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova {

// One reception of the batch, in the order of its source.
struct IncomingFrame {
  int command = 0;
  std::string_view bytes;  // KISS removed, without the command byte
  std::optional<std::int64_t> timeMs;
  std::int64_t offset = 0;  // where it began in its source
};

// A reception of a stored frame by the importing station.
struct OwnReception {
  std::int64_t sourceId = 0;
  std::int64_t offset = 0;
  std::optional<std::int64_t> receiveMs;
};

// A stored frame whose time lies within the duplicate window of a time of
// the batch, with the importing station's receptions of it.
struct FrameCandidate {
  std::int64_t id = 0;
  int command = 0;
  std::string bytes;
  std::optional<std::int64_t> timeMs;
  std::vector<OwnReception> own;
};

// A reception of the importing station from this source stored already, at
// an offset of the batch, with its frame's command and bytes.
struct StoredOffset {
  std::int64_t offset = 0;
  int command = 0;
  std::string bytes;
};

// Receptions of the importing capture itself: those from `sourceId` at
// offsets below `below`. A capture is one source, or after parting from a
// stored one (Diverged) that source below the offset where it parted and a
// source of its own from there.
struct SourceSpan {
  std::int64_t sourceId = 0;
  std::int64_t below = INT64_MAX;
};

enum class Identity {
  New,        // a frame the archive does not have
  Duplicate,  // one more reception of stored frame `frameId`, by another station
  Archived,   // the archive has this reception already
  Diverged,   // the source's stored reception at this offset holds other bytes:
              // this is another capture from here on
};

struct IdentityDecision {
  Identity kind = Identity::New;
  std::int64_t frameId = 0;  // Duplicate: the frame; Archived: the frame it was stored as
};

// What one source's import carries from batch to batch: how many receptions
// of each (command, bytes, time) it has met so far that the station has from
// another source too (kept by a 64-bit hash of them).
struct IdentityLedger {
  std::unordered_map<std::uint64_t, std::uint32_t> met;
};

// The decisions for `batch`, received by one station from the source
// `self.back()` (`self`: the receptions of the capture itself), one per
// frame in order; they end after a Diverged one (the frames after it
// are to be decided again as another source's). The rule, in order:
//  1. A reception at an offset of this source stored already is that
//     reception again (Archived), when it holds the same bytes (or their
//     first 510, as archives before schema 6 stored a longer frame); else
//     Diverged.
//  2. The station's receptions of the same command and bytes at the same time
//     from another of its sources (any but the capture's own) (a listening archived live, and later its
//     recording) are this source's first receptions of them again, one for
//     one: the n-th such reception in this source is Archived while the
//     station has more than n of them elsewhere.
//  3. The same command and bytes as a stored frame whose time lies at most
//     `windowMs` away, which the station has not heard (one station does not
//     hear one transmission twice), is a Duplicate of the nearest such frame,
//     each frame taking one reception of the station.
//  4. Anything else, a frame without a time among it, is New. Repeats within
//     one source stay separate frames.
// The decisions do not depend on how a source is cut into batches: the
// ledger carries rule 2 over, and the receptions a batch writes are neither
// candidates of a later one (rule 3) nor at its offsets (rule 1).
std::vector<IdentityDecision> DecideIdentity(std::span<const IncomingFrame> batch, std::span<const SourceSpan> self,
                                             std::span<const FrameCandidate> candidates,
                                             std::span<const StoredOffset> stored, std::int64_t windowMs,
                                             IdentityLedger& ledger);

// The disjoint time windows ([first, second]) within which stored frames may
// be one transmission with a frame of the batch that is not at a stored
// offset, overlapping ones merged: where DecideIdentity's candidates lie.
std::vector<std::pair<std::int64_t, std::int64_t>> CandidateWindows(std::span<const IncomingFrame> batch,
                                                                    std::span<const StoredOffset> stored,
                                                                    std::int64_t windowMs);

}  // namespace kestrova
