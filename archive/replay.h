// Loading archived frames into a decoding run, as if their capture were read.
#pragma once

#include "archive/archive.h"
#include "telemetry/decode.h"

namespace kestrova {

// Feeds the frames of `range` into `decoder` in order, each after the stamp
// it was received under: the run then holds the records and stamps that
// decoding the frames' captures gives. Throws ArchiveError.
void ReplayInto(Archive& archive, const FrameRange& range, Decoder& decoder, DecodeObserver& observer);

}  // namespace kestrova
