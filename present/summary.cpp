/*
 * Writes the beacon line if one is given, decoded from Windows-1252 and escaped before UTF-8
 * output, then the counts line, each ending in a newline.
 */
#include "present/summary.h"

#include "present/cp1252.h"
#include "present/escape.h"
#include "present/recordtexts.h"

namespace kestrova {

QByteArray SummaryLines(std::optional<std::string_view> cp1252Beacon, std::uint64_t type1Count,
                        std::uint64_t type2Count) {
  QByteArray lines;
  if (cp1252Beacon) lines += "beacon: " + EscapeControls(FromCp1252(*cp1252Beacon)).toUtf8() + '\n';
  lines += CountsText(type1Count, type2Count).toUtf8() + '\n';
  return lines;
}

}  // namespace kestrova
