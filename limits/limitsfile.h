// The limits file: plain text, one [heading] per channel, e.g.
//
//   # Battery: warn below 7.9 V, critical below 7.8 V
//   [Battery Voltage]
//   red low = 7800
//   yellow low = 7900
//   persistence = 3
//
//   [35]
//   yellow high = 60
//   red high = 70
//   mode = 4        # only while Sat Mode reads 4 (a list: 2, 4)
//
// A heading names the channel by caption (any letter case) or number. The
// settings are red low, yellow low, yellow high, red high (numbers in the
// channel's unit, '.' as decimal point, any may be left out), persistence
// (consecutive violating records before an alarm, default 1) and mode (the
// Sat Mode numbers in which the entry applies; only for channels of type-1
// records, which carry the mode). '#' or ';' starts a comment. Lines end
// with LF, CR LF or CR. A file with any error is refused whole, and so is a
// file that holds no limits at all (empty, or comments only).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "limits/limits.h"

namespace kestrova {

struct LimitsError {
  int line = 0;  // 1-based; 0 when the file could not be read at all
  std::string reason;
};

struct LimitsParse {
  std::optional<LimitSet> limits;  // set exactly when the file is valid
  LimitsError error;
};

// Parses a limits file's text (UTF-8; a byte-order mark is skipped).
LimitsParse ParseLimits(std::string_view text);

// The most a limits file may hold.
inline constexpr std::size_t MaxLimitsFileBytes = 1 << 20;

// Reads and parses the file at `path`; an unreadable file is an error, and
// so is one larger than MaxLimitsFileBytes (read no further than that).
LimitsParse ReadLimitsFile(const std::filesystem::path& path);

// "PATH:LINE: reason" (or "PATH: reason" for line 0), for messages.
std::string DescribeLimitsError(const LimitsError& error, std::string_view path);

}  // namespace kestrova
