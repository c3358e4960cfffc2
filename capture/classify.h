// Frame addressing and classification.
#pragma once

#include <string>
#include <string_view>

#include "capture/framegeometry.h"
#include "capture/kiss.h"

namespace kestrova {

inline constexpr std::string_view SatelliteCallSign = "QX7ZRV";

enum class FrameKind { Other, Metadata, Type1, Type2, Beacon };

// AX.25 source address of the frame (positions 9 to 15), e.g. "QX7ZRV-1";
// empty when the frame's own bytes do not reach position 15.
std::string SourceAddress(const Frame& f);

// What the frame is. Telemetry and beacons need the frame's own bytes to
// reach the type byte at position 18, a complete frame, and a source address
// containing the satellite's call sign; type-1 frames have FrameLen 89,
// type-2 frames FrameLen 35.
FrameKind Classify(const Frame& f);

// First ";"-separated field of a metadata record's text (positions 2 to
// FrameLen - 1, 8-bit Windows-1252 bytes, only as far as stored).
std::string_view MetadataStamp(const Frame& f);

// A beacon frame's text: positions 19 up to min(47, FrameLen - 1) of this
// frame, zero bytes left out; Windows-1252 bytes.
std::string BeaconText(const Frame& f);

}  // namespace kestrova
