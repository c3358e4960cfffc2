/*
 * Rebuilds a capture's KISS byte stream from archived frames and hands it out in blocks.
 * ReplayInto feeds those blocks to a Decoder, then finishes its input.
 */
#include "archive/replay.h"

#include "capture/framegeometry.h"
#include "capture/kiss.h"
#include "capture/kisswriter.h"

namespace kestrova {

void ReplayBlocks(Archive& archive, const FrameRange& range, std::string stamp, std::size_t blockBytes,
                  const std::function<bool(std::string& bytes, std::uint64_t frames)>& block) {
  std::string stream;
  stream.reserve(blockBytes + 2048);
  std::uint64_t frames = 0;
  bool go = true;
  archive.Replay(range, [&](const ArchivedFrame& f) {
    // `stamp` is taken by value and updated here, so a metadata frame is written only where the
    // stamp changes.
    if (f.stamp != stamp) {
      stamp.assign(f.stamp);
      AppendKissFrame(stream, MetadataCommand, reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size());
    }
    AppendKissFrame(stream, static_cast<std::uint8_t>(f.command), reinterpret_cast<const std::uint8_t*>(f.bytes.data()),
                    f.bytes.size());
    ++frames;
    // Small frames gather until the stream reaches blockBytes.
    if (stream.size() < blockBytes) return true;
    go = block(stream, frames);
    // Cleared, since `block` may have swapped the bytes out.
    stream.clear();
    return go;
  });
  // The remainder is handed over only when no block stopped the replay.
  if (go && !stream.empty()) block(stream, frames);
}

void ReplayInto(Archive& archive, const FrameRange& range, Decoder& decoder, DecodeObserver& observer) {
  // The replay starts from the decoder's own stamp, so no metadata frame repeats it; the frame
  // count is ignored.
  ReplayBlocks(archive, range, decoder.CurrentStamp(), Decoder::BlockSize, [&](std::string& bytes, std::uint64_t) {
    decoder.FeedBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), observer);
    return true;
  });
  decoder.FinishInput(observer);
}

}  // namespace kestrova
