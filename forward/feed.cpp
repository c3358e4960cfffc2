/*
 * Feeds each block to a KissReader. Each frame it yields either updates the metadata stamp or,
 * when ForwardsFrame takes it, is timed, encoded with EncodeForm and handed to onBody_, with
 * counts kept of frames sent and frames without a time.
 */
#include "forward/feed.h"

#include "capture/classify.h"
#include "telemetry/stamptime.h"

namespace kestrova {

FormFeed::FormFeed(ForwardStation station, BodyHandler onBody)
    : station_(std::move(station)), onBody_(std::move(onBody)) {
  reader_.KeepWhole(true);
  reader_.Reset();
}

void FormFeed::AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp) {
  // Stored before Feed, so a frame begun in an earlier block takes the stamp of the block that
  // completes it.
  receiveStamp_.assign(receiveStamp);
  reader_.Feed(data, n, [this](const Frame& f) { OnFrame(f); });
}

void FormFeed::EndOfInput() {
  reader_.Finish([this](const Frame& f) { OnFrame(f); });
}

void FormFeed::OnFrame(const Frame& f) {
  if (Classify(f) == FrameKind::Metadata) {
    metadataStamp_.assign(MetadataStamp(f));
    streamHasMetadata_ = true;
    return;
  }
  if (!ForwardsFrame(f)) return;  // also a frame cut off by the end
  // Once a metadata record has been seen, its stamp times every later frame; the flag is never
  // cleared, not even by EndOfInput.
  const std::optional<std::int64_t> time = StampTimeMs(streamHasMetadata_ ? metadataStamp_ : receiveStamp_);
  if (!time) {
    ++untimed_;
    return;
  }
  ForwardFrame frame;
  frame.timeMs = *time;
  // Drops the first byte, whose high four bits give the TNC port, and the last kept byte.
  frame.bytes = std::string_view(reinterpret_cast<const char*>(f.FrameBuf) + 1, static_cast<std::size_t>(f.Kept() - 2));
  frame.tncPort = f.FrameBuf[0] >> 4;
  std::string body = EncodeForm(station_, frame);
  // An empty body means the time fell outside FormTimestamp's range; it counts as untimed.
  if (body.empty()) {
    ++untimed_;
    return;
  }
  ++forwarded_;
  onBody_(std::move(body));
}

}  // namespace kestrova
