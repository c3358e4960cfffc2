// Texts both programs of kestrova-decode print: its name, as every message
// begins with it, what a run stopped by SIGINT or SIGTERM says, and what a
// failed write to standard output says ("kestrova-decode: standard output:
// write error").
#pragma once

namespace kestrova {

inline constexpr const char* DecodeProgram = "kestrova-decode";
inline constexpr const char* StoppedText = "stopped, no file written";
inline constexpr const char* StdoutName = "standard output";
inline constexpr const char* WriteErrorText = "write error";

}  // namespace kestrova
