// One channel's values over a range of stored records, read in a loop made
// for that channel: the field's reader is chosen once, and the bodies are
// walked in the runs that lie side by side in memory. For judging or
// summing a channel over a whole run, where ChannelValue per record costs
// most of the time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "telemetry/channels.h"
#include "telemetry/records.h"

namespace kestrova {

// Calls visit(index, value, body) for records first .. end - 1 (1-based) of
// channel ch's type, in order; value is what ChannelValue(ch, body) reads.
template <class Visit>
void ForEachValue(const RecordStore& store, int ch, std::size_t first, std::size_t end, Visit&& visit) {
  const Channel& c = ChannelTable[static_cast<std::size_t>(ch)];
  const std::size_t stride = c.type == 1 ? Type1BodyLen : Type2BodyLen;
  WithReader(c, [&](auto f) {
    constexpr Field F = decltype(f)::value;
    for (std::size_t i = first; i < end;) {
      const std::uint8_t* body = store.Body(c.type, i);
      const std::size_t runEnd = i + std::min(end - i, store.Contiguous(c.type, i));
      for (; i < runEnd; ++i, body += stride) visit(i, FieldValue<F>(c, body), body);
    }
  });
}

}  // namespace kestrova
