// Texts both programs of kestrova-decode print: its name, as every message
// begins with it, and what a run stopped by SIGINT or SIGTERM says.
#pragma once

namespace kestrova {

inline constexpr const char* DecodeProgram = "kestrova-decode";
inline constexpr const char* StoppedText = "stopped, no file written";

}  // namespace kestrova
