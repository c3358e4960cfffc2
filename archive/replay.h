// Loading archived frames into a decoding run, as if their capture were read.
#pragma once

#include <functional>
#include <string>

#include "archive/archive.h"
#include "telemetry/decode.h"

namespace kestrova {

// The frames of `range` in order, framed as their capture held them: each
// after a metadata record of the stamp it was received under, where that
// stamp differs from the one before (`stamp`: the stamp current before the
// first frame). The bytes are handed to `block` in pieces of at least
// `blockBytes` (the last may be shorter), with the number of frames framed
// so far; `block` may keep the bytes by swapping them out, and stops the
// replay by returning false. Throws ArchiveError.
void ReplayBlocks(Archive& archive, const FrameRange& range, std::string stamp, std::size_t blockBytes,
                  const std::function<bool(std::string& bytes, std::uint64_t frames)>& block);

// Feeds the frames of `range` into `decoder` in order: the run then holds
// the records and stamps that decoding the frames' captures gives. Throws
// ArchiveError.
void ReplayInto(Archive& archive, const FrameRange& range, Decoder& decoder, DecodeObserver& observer);

}  // namespace kestrova
