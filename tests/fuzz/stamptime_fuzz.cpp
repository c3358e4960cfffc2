// Fuzzes the stamp-to-time reader: any text must read without fault, and a
// text that reads as a time must name that time in its own fields.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "telemetry/stamptime.h"
#include "tools/capturewriter.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int Field(std::string_view s, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[pos + i] - '0');
  return v;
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
  // The generator's calendar, written apart from the reader's.
  const auto [y, m, d] = kestrova::gen::CivilFromDays(days);
  Check(y == Field(stamp, 0, 4) && m == Field(stamp, 5, 2) && d == Field(stamp, 8, 2));
  Check(kestrova::DaysFromCivil(y, m, d) == days);
  Check(rest / 3600000 == Field(stamp, 11, 2) && rest / 60000 % 60 == Field(stamp, 14, 2));
  if (stamp.size() >= 19 && stamp[16] == ':')
    Check(rest / 1000 % 60 == Field(stamp, 17, 2));
  else
    Check(rest % 60000 == 0);
  return 0;
}
