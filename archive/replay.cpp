#include "archive/replay.h"

#include "capture/framegeometry.h"
#include "capture/kiss.h"

namespace kestrova {
namespace {

// One KISS frame: FEND, the command byte and the escaped bytes, FEND.
void AppendKiss(std::string& out, int command, std::string_view bytes) {
  out.push_back(static_cast<char>(FEND));
  auto put = [&out](std::uint8_t b) {
    if (b == FEND) {
      out.push_back(static_cast<char>(FESC));
      out.push_back(static_cast<char>(TFEND));
    } else if (b == FESC) {
      out.push_back(static_cast<char>(FESC));
      out.push_back(static_cast<char>(TFESC));
    } else {
      out.push_back(static_cast<char>(b));
    }
  };
  put(static_cast<std::uint8_t>(command));
  for (const char c : bytes) put(static_cast<std::uint8_t>(c));
  out.push_back(static_cast<char>(FEND));
}

}  // namespace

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
      AppendKiss(stream, MetadataCommand, stamp);
    }
    AppendKiss(stream, f.command, f.bytes);
    if (stream.size() >= Decoder::BlockSize) feed();
    return true;
  });
  feed();
  decoder.FinishInput(observer);
}

}  // namespace kestrova
