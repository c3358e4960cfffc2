// Fuzzes the stamp-to-time reader: any text must read without fault, and a
// text that reads as a time must name that time in its own fields.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "telemetry/stamptime.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int Field(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[pos + i] - '0');
  return v;
}

// Civil date of a day count since 1970-01-01 (the inverse of DaysFromCivil).
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stamp(reinterpret_cast<const char*>(data), size);
  const auto ms = kestrova::StampTimeMs(stamp);
  if (!ms) return 0;
  // "YYYY-MM-DD HH:MM" at least; the time names the same date and minute.
  Check(stamp.size() >= 16);
  std::int64_t rest = *ms;
  std::int64_t days = rest / 86400000;
  rest %= 86400000;
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  int y = 0, m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  Check(y == Field(stamp, 0, 4) && m == Field(stamp, 5, 2) && d == Field(stamp, 8, 2));
  Check(kestrova::DaysFromCivil(y, m, d) == days);
  Check(rest / 3600000 == Field(stamp, 11, 2) && rest / 60000 % 60 == Field(stamp, 14, 2));
  if (stamp.size() >= 19 && stamp[16] == ':') Check(rest / 1000 % 60 == Field(stamp, 17, 2));
  else Check(rest % 60000 == 0);
  return 0;
}
