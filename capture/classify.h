// Frame addressing and classification.
#pragma once

#include <cstdint>
#include <cstring>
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

// Whether the frame's call-sign field (positions 9 to 14, characters shifted
// left by one bit) holds the satellite's call sign. The call sign has six
// characters and no space, so it can only be the whole field (an SSID suffix
// "-N" cannot complete it): one compare of the field's bytes, their lowest
// bits masked. The frame's own bytes must reach position 16.
inline bool SourceIsSatellite(const std::uint8_t* frameBuf) {
  static_assert(SatelliteCallSign.size() == SourceCallLength &&
                SatelliteCallSign.find_first_of(" -") == std::string_view::npos);
  constexpr std::uint64_t Mask = 0x0000FEFEFEFEFEFEull;
  constexpr std::uint64_t Sign = [] {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < SatelliteCallSign.size(); ++i)
      v |= std::uint64_t{static_cast<std::uint8_t>(SatelliteCallSign[i] << 1)} << (8 * i);
    return v;
  }();
  std::uint64_t field;
  std::memcpy(&field, frameBuf + (SourceCallFirst - 1), sizeof field);  // positions 9 to 16, little-endian
  return (field & Mask) == Sign;
}

// What the frame is. Telemetry and beacons need the frame's own bytes to
// reach the type byte at position 18, a complete frame, and a source address
// containing the satellite's call sign; type-1 frames have FrameLen 89,
// type-2 frames FrameLen 35. Every delivered frame has FrameLen 2 or more.
inline FrameKind Classify(const Frame& f) {
  const std::uint8_t* b = f.FrameBuf;
  if (f.FrameLen >= 1 && b[0] == MetadataCommand) return FrameKind::Metadata;
  if (f.endOfFile || f.FrameLen - 1 < TypeBytePos) return FrameKind::Other;
  const std::uint8_t type = b[TypeBytePos - 1];
  FrameKind kind;
  if (type == 1)
    kind = f.FrameLen == Type1FrameLen ? FrameKind::Type1 : FrameKind::Other;
  else if (type == 2)
    kind = f.FrameLen == Type2FrameLen ? FrameKind::Type2 : FrameKind::Other;
  else
    kind = type == 0 ? FrameKind::Beacon : FrameKind::Other;
  if (kind == FrameKind::Other || !SourceIsSatellite(b)) return FrameKind::Other;
  return kind;
}

// First ";"-separated field of a metadata record's text (positions 2 to
// FrameLen - 1, 8-bit Windows-1252 bytes, only as far as stored).
std::string_view MetadataStamp(const Frame& f);

// A beacon frame's text: positions 19 up to min(47, FrameLen - 1) of this
// frame, zero bytes left out; Windows-1252 bytes.
std::string BeaconText(const Frame& f);
// The same text, written over `text` (keeps its storage).
void AssignBeaconText(const Frame& f, std::string& text);

}  // namespace kestrova
