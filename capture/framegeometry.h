// Where things stand in a frame. Positions are 1-based frame positions:
// position 1 holds the KISS command byte, FrameLen the closing FEND.
#pragma once

#include <cstdint>

namespace kestrova {

// AX.25 source address: call sign at positions 9 to 14 (characters shifted
// left by one bit), SSID byte at 15.
inline constexpr int SourceCallFirst = 9;
inline constexpr int SourceCallLength = 6;
inline constexpr int SourceSsidPos = 15;

// The shortest frame that can be AX.25: the command byte, two addresses,
// control and PID (positions 1 to 17) and the closing FEND.
inline constexpr int MinAx25FrameLen = 18;

// A data frame's type byte: 0 beacon, 1 and 2 telemetry.
inline constexpr int TypeBytePos = 18;

// Telemetry and beacon bodies start after the type byte.
inline constexpr int BodyStart = 19;

// FrameLen of the two telemetry frames, and the body each record keeps
// (positions BodyStart .. FrameLen - 1).
inline constexpr int Type1FrameLen = 89;
inline constexpr int Type2FrameLen = 35;
inline constexpr int Type1BodyLen = Type1FrameLen - BodyStart;  // 70 bytes
inline constexpr int Type2BodyLen = Type2FrameLen - BodyStart;  // 16 bytes

// A beacon's text ends at position 47 at the latest.
inline constexpr int BeaconLastPos = 47;

// Command byte of a metadata record (the receiving software's own record).
inline constexpr std::uint8_t MetadataCommand = 9;

}  // namespace kestrova
