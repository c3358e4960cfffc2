// Fuzzes the decoding path: any bytes must decode without fault, and the
// result must not depend on how the file is cut into read blocks.
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "telemetry/decode.h"
#include "telemetry/storesink.h"

namespace {

using kestrova::Decoder;

// Gathers every frame length the decoder lists, across all calls, so two runs compare as a whole.
struct Lengths : kestrova::DecodeObserver {
  std::vector<std::uint32_t> all;
  bool WantsFrameLengths() const override { return true; }
  void FramesListed(std::span<const std::uint32_t> lens) override { all.insert(all.end(), lens.begin(), lens.end()); }
};

// Feeds the input in steps of block bytes, the last one shorter: 10 bytes in blocks of 4 go as 4,
// 4 and 2; FinishInput then ends any frame still open.
std::vector<std::uint32_t> Decode(Decoder& d, const std::uint8_t* data, std::size_t size, std::size_t block) {
  Lengths lengths;
  for (std::size_t i = 0; i < size; i += block) d.FeedBlock(data + i, std::min(block, size - i), lengths);
  d.FinishInput(lengths);
  return lengths.all;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a block size from 1 to 13, e.g. 27 gives 27 % 13 + 1 = 2; the rest is the
  // stream.
  const std::size_t block = data[0] % 13 + 1;
  ++data;
  --size;
  kestrova::StoreSink wholeStore, piecesStore;
  Decoder whole(wholeStore), pieces(piecesStore);
  // One block of everything against the chosen cut; any difference aborts.
  const auto wholeLengths = Decode(whole, data, size, size ? size : 1);
  const auto piecesLengths = Decode(pieces, data, size, block);

  const auto& a = wholeStore.Records();
  const auto& b = piecesStore.Records();
  Check(wholeLengths == piecesLengths);
  Check(whole.CurrentStamp() == pieces.CurrentStamp() && whole.Beacon() == pieces.Beacon());
  Check(a.Type1Count() == b.Type1Count() && a.Type2Count() == b.Type2Count());
  for (int type = 1; type <= 2; ++type)
    for (std::size_t i = 1; i <= a.Count(type); ++i) {
      const std::size_t len = type == 1 ? kestrova::Type1BodyLen : kestrova::Type2BodyLen;
      Check(a.Stamp(type, i) == b.Stamp(type, i) && std::memcmp(a.Body(type, i), b.Body(type, i), len) == 0);
    }
  return 0;
}
