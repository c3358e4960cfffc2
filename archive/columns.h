// The archive's column name of each telemetry channel, derived from its caption.
#pragma once

#include <string>

namespace kestrova {

// "Battery 2 Temp" -> "battery_2_temp": lower-case letters and digits, every
// other run of characters one "_", none at either end. Channels of one frame
// type never share a name (a test checks the whole table).
std::string ChannelColumn(int channel);

}  // namespace kestrova
