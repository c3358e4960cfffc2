// The lines kestrova-decode ends with, after a file run and after listening
// alike: the beacon (radio text, so escaped) when asked for, then the counts.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova {

// "beacon: <text>\n" for a beacon given (Windows-1252 bytes; control
// characters written as \xNN, see present/escape.h), then
// "1st: <type1>  2nd: <type2>\n". UTF-8.
QByteArray SummaryLines(std::optional<std::string_view> cp1252Beacon, std::uint64_t type1Count,
                        std::uint64_t type2Count);

}  // namespace kestrova
