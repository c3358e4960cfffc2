// Fuzzes the decoding path: any bytes must decode without fault, and the
// result must not depend on how the file is cut into read blocks.
#include <cstring>
#include <cstdint>
#include <cstdlib>

#include "telemetry/decode.h"

namespace {

using kestrova::Decoder;
using kestrova::Frame;
using kestrova::KissReader;

void Decode(Decoder& d, const std::uint8_t* data, std::size_t size, std::size_t block) {
  kestrova::DecodeObserver quiet;
  KissReader reader;
  reader.Reset();
  auto onFrame = [&](const Frame& f) { d.HandleFrame(f, quiet); };
  for (std::size_t i = 0; i < size; i += block) reader.Feed(data + i, std::min(block, size - i), onFrame);
  reader.Finish(onFrame);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t block = data[0] % 13 + 1;
  ++data;
  --size;
  Decoder whole, pieces;
  Decode(whole, data, size, size ? size : 1);
  Decode(pieces, data, size, block);

  const auto& a = whole.Records();
  const auto& b = pieces.Records();
  Check(whole.FrameLengths().size() == pieces.FrameLengths().size());
  for (std::size_t i = 0; i < whole.FrameLengths().size(); ++i) Check(whole.FrameLengths()[i] == pieces.FrameLengths()[i]);
  Check(whole.CurrentStamp() == pieces.CurrentStamp() && whole.Beacon() == pieces.Beacon());
  Check(a.Type1Count() == b.Type1Count() && a.Type2Count() == b.Type2Count());
  for (int type = 1; type <= 2; ++type)
    for (std::size_t i = 1; i <= a.Count(type); ++i) {
      const std::size_t len = type == 1 ? kestrova::Type1BodyLen : kestrova::Type2BodyLen;
      Check(a.Stamp(type, i) == b.Stamp(type, i) && std::memcmp(a.Body(type, i), b.Body(type, i), len) == 0);
    }
  return 0;
}
