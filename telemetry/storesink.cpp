#include "telemetry/storesink.h"

namespace kestrova {

namespace {

// Stamps and beacons are rare next to telemetry frames; a capture holds
// about one type-1 record per 230 bytes and one type-2 record per 510.
constexpr std::uint64_t BytesPerType1 = 200;
constexpr std::uint64_t BytesPerType2 = 400;

}  // namespace

void StoreSink::ExpectBytes(std::uint64_t bytes) { store_.Reserve(bytes / BytesPerType1, bytes / BytesPerType2); }

}  // namespace kestrova
