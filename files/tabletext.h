// Small text pieces shared by the alarm and pass tables: CSV fields and
// times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// A CSV field in double quotes, quotes doubled (for text from a capture).
void AppendCsvQuoted(std::string& out, std::string_view utf8);

// UTF-8 of a stamp held in Windows-1252.
std::string StampUtf8(std::string_view cp1252);

// "2026-12-13T08:31:07.123Z", or "" without a time.
std::string IsoUtc(std::optional<std::int64_t> ms);

}  // namespace kestrova
