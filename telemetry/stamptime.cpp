/*
 * Parses stamps and times of day into milliseconds with exact-width digit reads and range checks,
 * and converts civil dates to day counts. StampTimeMs combines a validated date, via
 * DaysFromCivil, with the time of day read by ReadTimeOfDay.
 */
#include "telemetry/stamptime.h"

namespace kestrova {
namespace {

// Reads exactly n digits at text[pos]; advances pos.
bool Digits(std::string_view text, std::size_t& pos, int n, int& out) {
  // On failure pos and out stay unchanged.
  if (pos + static_cast<std::size_t>(n) > text.size()) return false;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const char c = text[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(n);
  out = v;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; StampTimeMs checks the month before calling.
  return m == 2 && LeapYear(y) ? 29 : Days[m - 1];
}

}  // namespace

std::int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March so that a leap day falls last.
  const int y = year - (month <= 2);
  // 400-year eras of 146097 days, floored for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March.
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. E.g. 1970-01-01: y 1969, era 4, yoe
  // 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

namespace {

// Reads "HH:MM[:SS[.f]]" at text[pos] into milliseconds since midnight;
// advances pos. Fields out of range read as no time.
bool ReadTimeOfDay(std::string_view s, std::size_t& pos, std::int64_t& out) {
  int hour = 0, minute = 0, second = 0, millis = 0;
  if (!Digits(s, pos, 2, hour) || !Expect(s, pos, ':') || !Digits(s, pos, 2, minute)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!Digits(s, pos, 2, second)) return false;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      int n = 0;
      int scale = 100;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Only the first three fraction digits count, truncated rather than rounded: ".1239" gives
        // 123 ms.
        if (n < 3) millis += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
        ++n;
      }
      if (n == 0 || n > 9) return false;
    }
  }
  // Fields are range-checked only after the whole text is read. On a false return pos may have
  // moved, so callers discard it.
  if (hour > 23 || minute > 59 || second > 59) return false;
  // E.g. "12:34:56.7" gives 754 * 60000 + 56000 + 700 = 45296700.
  out = (hour * 60 + minute) * 60000 + second * 1000 + millis;
  return true;
}

}  // namespace

std::optional<std::int64_t> TimeOfDayMs(std::string_view text) {
  std::size_t pos = 0;
  std::int64_t ms = 0;
  if (!ReadTimeOfDay(text, pos, ms) || pos != text.size()) return std::nullopt;
  return ms;
}

std::optional<std::int64_t> StampTimeMs(std::string_view s) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0;
  if (!Digits(s, pos, 4, year) || !Expect(s, pos, '-') || !Digits(s, pos, 2, month) || !Expect(s, pos, '-') ||
      !Digits(s, pos, 2, day))
    return std::nullopt;
  if (pos >= s.size() || (s[pos] != ' ' && s[pos] != 'T')) return std::nullopt;
  ++pos;
  std::int64_t timeOfDay = 0;
  if (!ReadTimeOfDay(s, pos, timeOfDay)) return std::nullopt;
  const std::string_view rest = s.substr(pos);
  // Only the two listed suffixes are accepted; an offset such as "+01:00" reads as no time.
  if (!(rest.empty() || rest == "Z" || rest == " UTC")) return std::nullopt;
  // The month check short-circuits before DaysInMonth indexes its table.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  return DaysFromCivil(year, month, day) * 86400000 + timeOfDay;
}

}  // namespace kestrova
