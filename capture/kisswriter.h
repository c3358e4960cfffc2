// KISS writer: the framing the reader (capture/kiss.h) undoes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/kissbytes.h"

namespace kestrova {

// `data` with FEND written as FESC TFEND and FESC as FESC TFESC.
inline void AppendKissStuffed(std::string& out, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = data[i];
    if (b == FEND || b == FESC) {
      out.push_back(static_cast<char>(FESC));
      out.push_back(static_cast<char>(b == FEND ? TFEND : TFESC));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
}

// One frame: FEND, the frame's bytes (its KISS command byte first) stuffed,
// FEND. The reader delivers it with these bytes at positions 1 .. n.
inline void AppendKissFrame(std::string& out, const std::uint8_t* frame, std::size_t n) {
  out.push_back(static_cast<char>(FEND));
  AppendKissStuffed(out, frame, n);
  out.push_back(static_cast<char>(FEND));
}

// A frame of KISS command `command` whose payload is `data`.
inline void AppendKissFrame(std::string& out, std::uint8_t command, const std::uint8_t* data, std::size_t n) {
  out.push_back(static_cast<char>(FEND));
  AppendKissStuffed(out, &command, 1);
  AppendKissStuffed(out, data, n);
  out.push_back(static_cast<char>(FEND));
}

}  // namespace kestrova
