// Reading a record's Stamp as a point in time. One reader serves every place
// that orders or places records by time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova {

// Milliseconds since 1970-01-01 00:00 UTC of a stamp that starts with a date
// and time: "YYYY-MM-DD HH:MM", optionally ":SS" and a fraction ".f" (1 to 9
// digits, kept to the millisecond), a "T" in place of the space, and a
// trailing " UTC" or "Z". Any other text after that, or a field out of range
// (month 13, 25:00, 31 February), reads as no time. The stamp's own bytes,
// not a locale, decide.
std::optional<std::int64_t> StampTimeMs(std::string_view stamp);

// Milliseconds since midnight of a time of day "HH:MM", optionally ":SS" and
// a fraction ".f" as in a stamp; nothing before or after it.
std::optional<std::int64_t> TimeOfDayMs(std::string_view text);

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day);

}  // namespace kestrova
