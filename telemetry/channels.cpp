/*
 * Evaluates channel table rows at run time: ChannelValue turns a row's reader into a compile-time
 * FieldValue call, and WholeScaleOf turns its scale into an integer factor and a decimal count.
 */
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
  // Tenths: d = 1, factor 0.1 × 10 / 1 = 1, so a value is raw / 10.
  const double factor = c.scaling.mul * unit / c.scaling.div;
  if (factor != std::floor(factor) || std::fabs(factor) > 1e6) return std::nullopt;
  WholeScale w;
  w.reader = c.reader;
  w.offset = c.reader == Field::None ? 0 : c.position - BodyStart;
  w.factor = static_cast<std::int64_t>(factor);
  w.decimals = d;
  return w;
}

}  // namespace kestrova
