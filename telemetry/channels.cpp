#include "telemetry/channels.h"

#include <cmath>

namespace kestrova {

double ChannelValue(int ch, const std::uint8_t* body) {
  const Channel& c = ChannelTable[static_cast<std::size_t>(ch)];
  return WithReader(c, [&](auto f) { return FieldValue<decltype(f)::value>(c, body); });
}

std::optional<WholeScale> WholeScaleOf(const Channel& c) {
  const int d = Decimals(c.scaling);
  if (d > 9) return std::nullopt;
  double unit = 1;
  for (int i = 0; i < d; ++i) unit *= 10;
  const double factor = c.scaling.mul * unit / c.scaling.div;
  if (factor != std::floor(factor) || std::fabs(factor) > 1e6) return std::nullopt;
  WholeScale w;
  w.reader = c.reader;
  w.offset = c.reader == Field::None ? 0 : c.position - BodyStart;
  w.factor = static_cast<std::int64_t>(factor);
  w.decimals = d;
  return w;
}

std::int64_t RawInteger(Field reader, const std::uint8_t* b) {
  switch (reader) {
    case Field::U8: return b[0];
    case Field::U24BE: return (b[0] << 16) | (b[1] << 8) | b[2];
    case Field::I24: {
      const std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
      return (v & 0x800000) ? v - 0x1000000 : v;
    }
    case Field::U16: return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    case Field::I16: return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
    case Field::U32:
      return static_cast<std::int64_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                       (static_cast<std::uint32_t>(b[2]) << 16) |
                                       (static_cast<std::uint32_t>(b[3]) << 24));
    case Field::None: break;
  }
  return 0;
}

}  // namespace kestrova
