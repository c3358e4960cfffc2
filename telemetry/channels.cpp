#include "telemetry/channels.h"

namespace kestrova {
namespace {

// Readers over the field's first byte.
std::uint16_t U16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
std::int16_t I16(const std::uint8_t* b) { return static_cast<std::int16_t>(U16(b)); }
std::uint32_t U32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
std::int32_t I24(const std::uint8_t* b) {
  const std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
  return (v & 0x800000) ? v - 0x1000000 : v;
}
double U24BE(const std::uint8_t* b) { return b[0] * 65536.0 + b[1] * 256.0 + b[2]; }

}  // namespace

double ChannelValue(int ch, const std::uint8_t* body) {
  const Channel& c = ChannelTable[static_cast<std::size_t>(ch)];
  const std::uint8_t* b = body + (c.position - BodyStart);
  double v = 0;
  switch (c.reader) {
    case Field::None: return 0.0;
    case Field::U8: v = b[0]; break;
    case Field::U24BE: v = U24BE(b); break;
    case Field::I24: v = I24(b); break;
    case Field::U16: v = U16(b); break;
    case Field::I16: v = I16(b); break;
    case Field::U32: v = U32(b); break;
  }
  if (c.scaling.mul != 1) v *= c.scaling.mul;
  if (c.scaling.div != 1) v /= c.scaling.div;
  return v;
}

}  // namespace kestrova
