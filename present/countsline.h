// The record counts as the window and kestrova-decode show them:
// "1st: <type1>  2nd: <type2>". Plain C++, so that the counts-only front of
// kestrova-decode prints them without loading Qt.
#pragma once

#include <cstdint>
#include <string>

namespace kestrova {

inline std::string CountsLine(std::uint64_t type1Count, std::uint64_t type2Count) {
  return "1st: " + std::to_string(type1Count) + "  2nd: " + std::to_string(type2Count);
}

}  // namespace kestrova
