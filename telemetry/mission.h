// Facts about the Kestrova-1 mission that several parts of the program rely
// on, beside the channel table they describe. Each is checked here where it
// can be.
#pragma once

#include <string_view>

#include "capture/classify.h"
#include "capture/framegeometry.h"
#include "telemetry/channels.h"

namespace kestrova {

// The satellite's call sign. Frame classification needs it, so it is kept
// with the frame's layout in capture/classify.h and named here.
inline constexpr std::string_view MissionCallSign = SatelliteCallSign;

// The two telemetry frame types (the frame's type byte) and their lengths.
inline constexpr int FrameTypes[] = {1, 2};
static_assert(Type1FrameLen > Type2FrameLen && Type2FrameLen > BodyStart);

// The channel the window shows after a run, unless the user chose one.
inline constexpr int DefaultChannel = 35;
static_assert(DefaultChannel >= 0 && DefaultChannel < ChannelCount);

// The satellite's modes (channel 3): 0 .. ModeCount - 1 have names.
inline constexpr int ModeCount = 8;

// Which channels show a date and time, and which a mode name.
inline constexpr bool IsDateChannel(int channel) {
  return ChannelTable[static_cast<std::size_t>(channel)].display == Form::DT;
}
inline constexpr bool IsModeChannel(int channel) {
  return ChannelTable[static_cast<std::size_t>(channel)].display == Form::M;
}
static_assert(IsDateChannel(2) && IsDateChannel(34) && IsModeChannel(3));

// Every type-1 row precedes the type-2 rows: channels 0 .. Type1ChannelCount
// - 1 are type 1, the rest type 2 (the CSV writes a type-1 record's fields
// and then the type-2 channels' zeros on this account).
inline constexpr int Type1ChannelCount = [] {
  int n = 0;
  while (n < ChannelCount && TypeOf(n) == 1) ++n;
  return n;
}();
static_assert([] {
  for (int ch = 0; ch < ChannelCount; ++ch)
    if (TypeOf(ch) != (ch < Type1ChannelCount ? 1 : 2)) return false;
  return true;
}());
static_assert(Type1ChannelCount == 33);

// Each channel's field lies inside the body of its frame type.
static_assert([] {
  for (const Channel& c : ChannelTable) {
    if (c.reader == Field::None) continue;
    const int width = c.reader == Field::U8                              ? 1
                      : c.reader == Field::U16 || c.reader == Field::I16 ? 2
                      : c.reader == Field::U32                           ? 4
                                                                         : 3;
    if (c.position < BodyStart || c.position + width > (c.type == 1 ? Type1FrameLen : Type2FrameLen)) return false;
  }
  return true;
}());

}  // namespace kestrova
