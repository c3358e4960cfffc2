// The 40 telemetry channels: caption, unit, frame type, layout and display form.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrova {

inline constexpr int ChannelCount = 40;

// Display forms: I integer, D1 one decimal, D2 two decimals (CSV only),
// DT date and time, M mode name.
enum class Form { I, D1, D2, DT, M };

struct Channel {
  std::string_view Caption;  // UTF-8
  std::string_view Unit;     // UTF-8, may be empty
  int Type;                  // 1 or 2: the frame type that carries the channel
  Form Display;
};

extern const std::array<Channel, ChannelCount> ChannelTable;

inline constexpr int TypeOf(int channel) { return channel <= 32 ? 1 : 2; }

// Frame body kept per record: positions 19 .. FrameLen - 1.
inline constexpr int BodyStart = 19;
inline constexpr int Type1FrameLen = 89;
inline constexpr int Type2FrameLen = 35;
inline constexpr int Type1BodyLen = Type1FrameLen - BodyStart;  // 70 bytes
inline constexpr int Type2BodyLen = Type2FrameLen - BodyStart;  // 16 bytes

// Field readers over 1-based frame positions (buf[0] is position 1),
// little-endian.
std::int16_t ReadInt16(const std::uint8_t* buf, int p);
std::uint16_t ReadUInt16(const std::uint8_t* buf, int p);
std::int32_t ReadInt32(const std::uint8_t* buf, int p);
std::uint32_t ReadUInt32(const std::uint8_t* buf, int p);

// Value of channel ch from a record body of the channel's frame type
// (body[0] is position 19). Channels 15, 17, 31 and 32 are 0.
double ChannelValue(int ch, const std::uint8_t* body);

}  // namespace kestrova
