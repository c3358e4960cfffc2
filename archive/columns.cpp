/*
 * Builds a channel's column name from its caption: ASCII letters and digits are kept and
 * lower-cased, and each run of other characters between them becomes one underscore.
 */
#include "archive/columns.h"

#include "telemetry/channels.h"

namespace kestrova {

std::string ChannelColumn(int channel) {
  std::string name;
  bool gap = false;
  for (const char c : ChannelTable[static_cast<std::size_t>(channel)].caption) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      gap = true;
      continue;
    }
    // The empty check drops a leading run, and a trailing run writes nothing, since only a
    // following kept character adds the underscore.
    if (gap && !name.empty()) name.push_back('_');
    gap = false;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return name;
}

}  // namespace kestrova
