#include "archive/replay.h"

#include "capture/framegeometry.h"
#include "capture/kiss.h"
#include "capture/kisswriter.h"

namespace kestrova {

void ReplayInto(Archive& archive, const FrameRange& range, Decoder& decoder, DecodeObserver& observer) {
  std::string stream;
  stream.reserve(Decoder::BlockSize + 2048);
  std::string stamp = decoder.CurrentStamp();
  auto feed = [&] {
    decoder.FeedBlock(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), observer);
    stream.clear();
  };
  archive.Replay(range, [&](const ArchivedFrame& f) {
    if (f.stamp != stamp) {
      stamp.assign(f.stamp);
      AppendKissFrame(stream, MetadataCommand, reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size());
    }
    AppendKissFrame(stream, static_cast<std::uint8_t>(f.command), reinterpret_cast<const std::uint8_t*>(f.bytes.data()),
                    f.bytes.size());
    if (stream.size() >= Decoder::BlockSize) feed();
    return true;
  });
  feed();
  decoder.FinishInput(observer);
}

}  // namespace kestrova
