// The KISS special bytes, for the reader, the writer and the scan.
#pragma once

#include <cstdint>

namespace kestrova {

inline constexpr std::uint8_t FEND = 0xC0;   // frame delimiter
inline constexpr std::uint8_t FESC = 0xDB;   // escape
inline constexpr std::uint8_t TFEND = 0xDC;  // transposed delimiter
inline constexpr std::uint8_t TFESC = 0xDD;  // transposed escape

}  // namespace kestrova
