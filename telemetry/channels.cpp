#include "telemetry/channels.h"

namespace kestrova {

double ChannelValue(int ch, const std::uint8_t* body) {
  const Channel& c = ChannelTable[static_cast<std::size_t>(ch)];
  return WithReader(c, [&](auto f) { return FieldValue<decltype(f)::value>(c, body); });
}

}  // namespace kestrova
