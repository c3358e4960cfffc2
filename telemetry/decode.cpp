/*
 * Decoder turns capture bytes into records and observer reports. FeedBlock cuts the input into
 * pieces of at most BlockSize and hands each to the KISS reader. The reader calls HandleFrame per
 * frame, which passes telemetry to the sink and updates the stamp and beacon. After every piece,
 * Report hands the observer the lengths, beacons and changes gathered since the last one. The sink
 * hears a new stamp only just before the next record that needs it.
 */
#include "telemetry/decode.h"

#include <algorithm>
#include <limits>

#include "capture/classify.h"

namespace kestrova {

void Decoder::TellStamp() {
  if (stampTold_) return;
  sink_.StampChanged(currentStamp_);
  stampTold_ = true;
}

template <bool ListFrames>
inline void Decoder::HandleFrame(const Frame& f) {
  if constexpr (ListFrames) {
    constexpr std::int64_t MaxListed = std::numeric_limits<std::uint32_t>::max();
    // FrameLen past the uint32 range is clamped rather than wrapped: a 5,000,000,000-byte frame is
    // listed as 4,294,967,295.
    frameLens_.push_back(static_cast<std::uint32_t>(std::min(f.FrameLen, MaxListed)));
  }
  switch (Classify(f)) {
    case FrameKind::Type1:
      // Announces a pending stamp before the record, so records always follow the stamp that
      // applies to them.
      TellStamp();
      sink_.Type1(f.FrameBuf + (BodyStart - 1));
      break;
    case FrameKind::Type2:
      TellStamp();
      sink_.Type2(f.FrameBuf + (BodyStart - 1));
      break;
    case FrameKind::Metadata:
      currentStamp_.assign(MetadataStamp(f));
      // Clearing this defers the sink's StampChanged to the next telemetry record, so several
      // metadata frames in a row reach the sink only as the last one.
      stampTold_ = false;
      stampChanged_ = sawMetadata_ = streamHasMetadata_ = true;
      break;
    case FrameKind::Beacon:
      AssignBeaconText(f, beacon_);
      beaconChanged_ = sawBeacon_ = true;
      // Each listed beacon keeps the stamp current when it arrived, not the block's last stamp.
      if (listBeacons_) beacons_.emplace_back(currentStamp_, beacon_);
      break;
    case FrameKind::Other: ++otherFrames_; break;
  }
}

void Decoder::Report(DecodeObserver& observer) {
  if (!frameLens_.empty()) {
    observer.FramesListed(frameLens_);
    frameLens_.clear();
  }
  if (stampChanged_) observer.StampChanged(currentStamp_);
  for (const auto& [stamp, text] : beacons_) observer.BeaconReceived(stamp, text);
  beacons_.clear();
  if (beaconChanged_) observer.BeaconChanged(beacon_);
  // Cleared after reporting so a later block that changes nothing reports no stamp or beacon.
  stampChanged_ = beaconChanged_ = false;
}

void Decoder::FeedBlock(const std::uint8_t* data, std::size_t n, DecodeObserver& observer) {
  const bool list = observer.WantsFrameLengths();
  listBeacons_ = observer.WantsBeacons();
  while (n > 0) {
    // At most one block between two reports keeps the list of lengths short.
    const std::size_t piece = std::min(n, BlockSize);
    // The template choice is made once per piece, keeping the listing test out of the per-frame
    // path.
    if (list)
      reader_.Feed(data, piece, [this](const Frame& f) { HandleFrame<true>(f); });
    else
      reader_.Feed(data, piece, [this](const Frame& f) { HandleFrame<false>(f); });
    Report(observer);
    data += piece;
    n -= piece;
  }
}

void Decoder::FinishInput(DecodeObserver& observer) {
  listBeacons_ = observer.WantsBeacons();
  if (observer.WantsFrameLengths())
    reader_.Finish([this](const Frame& f) { HandleFrame<true>(f); });
  else
    reader_.Finish([this](const Frame& f) { HandleFrame<false>(f); });
  Report(observer);
}

void Decoder::Join(const Decoder& later, DecodeObserver& observer) {
  otherFrames_ += later.otherFrames_;
  if (later.sawMetadata_) {
    currentStamp_ = later.currentStamp_;
    // The later records were appended already; the next record in this sink must be preceded by
    // the later stamp.
    stampTold_ = false;
    stampChanged_ = sawMetadata_ = true;
  }
  if (later.sawBeacon_) {
    beacon_ = later.beacon_;
    beaconChanged_ = sawBeacon_ = true;
  }
  Report(observer);
}

}  // namespace kestrova
