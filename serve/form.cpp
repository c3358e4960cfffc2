/*
 * Checks an upload form field by field and builds a FrameReport from it. CheckForm first makes
 * sure each required field appears exactly once and each optional one at most once. It then reads
 * noradID, source, timestamp, the hex frame, the locator and coordinates, and the optional
 * azimuth, elevation, fDown and tncPort, in that order, and the first failure returns its message.
 * The helpers it calls each return an error text that is empty when the input is fine, or nullopt.
 */
#include "serve/form.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "capture/classify.h"
#include "capture/framegeometry.h"
#include "capture/kiss.h"
#include "telemetry/stamptime.h"

namespace kestrova {
namespace {

// The frame bytes the KISS reader keeps whole: its buffer holds the command
// byte, the frame and the closing FEND.
constexpr std::size_t MaxFrameBytes = FrameBufSize - 2;
constexpr std::size_t MinFrameBytes = MinAx25FrameLen - 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number ("12", "-3.5"): no exponent, no spaces, no sign
// unless `sign`.
std::optional<double> ReadDecimal(std::string_view text, bool sign) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  bool negative = false;
  // from_chars rejects a leading '+', so the sign is taken off here and applied at the end.
  if (sign && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  bool digits = false, point = false;
  // Only digits and at most one point pass, because from_chars alone would also accept exponents,
  // "inf" and "nan".
  for (const char c : text) {
    if (IsDigit(c))
      digits = true;
    else if (c == '.' && !point)
      point = true;
    else
      return std::nullopt;
  }
  if (!digits) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

struct Field {
  const std::string* value = nullptr;
  std::string error;
};

// The one value of `name`; an error when it is missing (and `required`) or
// given more than once.
Field One(const FormFields& fields, const char* name, bool required) {
  Field f;
  // Fields may repeat, so the number of values under the name decides: none means missing, and two
  // or more is an error.
  const auto [from, to] = fields.equal_range(name);
  if (from == to) {
    if (required) f.error = std::string("missing field ") + name;
    return f;
  }
  if (std::next(from) != to) {
    f.error = std::string(name) + " given more than once";
    return f;
  }
  f.value = &from->second;
  return f;
}

}  // namespace

std::string ReadFrameHex(std::string_view hex, std::string& bytes) {
  bytes.clear();
  if (hex.empty()) return "frame is empty";
  // There are two hex digits per byte, and the length is checked before any parsing.
  if (hex.size() > 2 * MaxFrameBytes) return "frame is longer than " + std::to_string(MaxFrameBytes) + " bytes";
  if (hex.size() % 2 != 0) return "frame has an odd number of hex digits";
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    // Each pair must parse whole: "0g" stops at 'g' and reports the pair's first digit, counted
    // from 1.
    if (ec != std::errc() || end != hex.data() + i + 2)
      return "frame is not hexadecimal (at digit " + std::to_string(i + 1) + ")";
    bytes.push_back(static_cast<char>(v));
  }
  return {};
}

std::string CheckFrame(std::string_view bytes) {
  if (bytes.size() < MinFrameBytes)
    return "frame is " + std::to_string(bytes.size()) + " bytes, shorter than an AX.25 frame (" +
           std::to_string(MinFrameBytes) + ")";
  if (bytes.size() > MaxFrameBytes) return "frame is longer than " + std::to_string(MaxFrameBytes) + " bytes";
  // With the command byte first, as the KISS reader delivers it.
  std::uint8_t buf[MinFrameBytes + 1] = {};
  std::copy_n(bytes.data(), MinFrameBytes, buf + 1);
  if (!SourceIsSatellite(buf)) return "frame is not from " + std::string(SatelliteCallSign);
  return {};
}

std::string CheckSource(std::string_view source) {
  if (source.empty()) return "source is empty";
  if (source.size() > MaxSourceBytes) return "source is longer than " + std::to_string(MaxSourceBytes) + " characters";
  for (const char c : source) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == ' ' || c == '-' ||
                    c == '_' || c == '.' || c == '/' || c == '#';
    if (!ok) return "source may hold only letters, digits, spaces and - _ . / # (ASCII)";
  }
  if (source.front() == ' ' || source.back() == ' ') return "source begins or ends with a space";
  return {};
}

std::optional<std::int64_t> ReadFormTime(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS.f...Z
  if (t.size() < 22 || t.size() > 30 || t.back() != 'Z' || t[10] != 'T' || t[19] != '.') return std::nullopt;
  // Every character except the final 'Z' must be a digit, apart from the separator positions,
  // whose exact characters are checked next.
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const bool sep = i == 4 || i == 7 || i == 10 || i == 13 || i == 16 || i == 19;
    if (!sep && !IsDigit(t[i])) return std::nullopt;
  }
  if (t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':') return std::nullopt;
  return StampTimeMs(t);
}

std::optional<double> ReadCoordinate(std::string_view text, char positive, char negative, double limit) {
  if (text.size() < 2) return std::nullopt;
  const char h = text.back();
  // The hemisphere letter comes last and gives the sign: "49.7S" gives -49.7. The number itself
  // takes no sign and may equal the limit.
  if (h != positive && h != negative) return std::nullopt;
  const std::optional<double> v = ReadDecimal(text.substr(0, text.size() - 1), false);
  if (!v || *v > limit) return std::nullopt;
  return h == positive ? *v : -*v;
}

std::string StampOfMs(std::int64_t ms) {
  std::int64_t days = ms / 86'400'000, rest = ms % 86'400'000;
  // This splits ms into days and milliseconds with floor division; for negative times the
  // remainder is moved into the day before.
  if (rest < 0) rest += 86'400'000, --days;
  // Civil date of a day count (proleptic Gregorian).
  const std::int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1), m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", y, m, d, static_cast<int>(rest / 3'600'000),
                static_cast<int>(rest / 60'000 % 60), static_cast<int>(rest / 1000 % 60),
                static_cast<int>(rest % 1000));
  return buf;
}

FormCheck CheckForm(const FormFields& fields, const FormRules& rules, std::int64_t nowMs) {
  FormCheck out;
  FrameReport r;
  auto fail = [&out](std::string error) {
    out.error = std::move(error);
    return out;
  };
  for (const char* name : {"noradID", "source", "timestamp", "frame", "locator", "longitude", "latitude"})
    if (Field f = One(fields, name, true); !f.error.empty()) return fail(f.error);
  for (const char* name : {"azimuth", "elevation", "fDown", "tncPort"})
    if (Field f = One(fields, name, false); !f.error.empty()) return fail(f.error);
  // This is used only for required names, which the loops above proved present.
  auto value = [&fields](const char* name) -> const std::string& { return fields.find(name)->second; };

  const std::string& norad = value("noradID");
  std::int64_t id = -1;
  // The id may have up to 9 digits, all of which must be consumed, and must be positive;
  // from_chars accepts a '-', so the id <= 0 test is what rejects it.
  if (norad.empty() || norad.size() > 9 ||
      std::from_chars(norad.data(), norad.data() + norad.size(), id).ptr != norad.data() + norad.size() || id <= 0)
    return fail("noradID is not a catalogue number");
  if (rules.noradId && id != *rules.noradId)
    return fail("noradID " + std::to_string(id) + " is not this mission's (" + std::to_string(*rules.noradId) + ")");

  if (std::string e = CheckSource(value("source")); !e.empty()) return fail(e);
  r.source = value("source");

  const std::optional<std::int64_t> t = ReadFormTime(value("timestamp"));
  if (!t) return fail("timestamp is not a UTC time such as 2026-12-13T08:31:07.123Z");
  // A stamp up to futureToleranceMs ahead is accepted; the message gives whole seconds, truncated.
  if (*t > nowMs + rules.futureToleranceMs)
    return fail("timestamp lies " + std::to_string((*t - nowMs) / 1000) + " s in the future");
  if (*t < rules.missionStartMs)
    return fail("timestamp is before the mission's start (" + StampOfMs(rules.missionStartMs) + ")");
  r.timeMs = *t;

  // ReadFrameHex fills r.bytes, and CheckFrame then checks their length and source.
  if (std::string e = ReadFrameHex(value("frame"), r.bytes); !e.empty()) return fail(e);
  if (std::string e = CheckFrame(r.bytes); !e.empty()) return fail(e);

  if (value("locator") != "longLat") return fail("locator is not longLat");
  const std::optional<double> lon = ReadCoordinate(value("longitude"), 'E', 'W', 180);
  if (!lon) return fail("longitude is not a longitude such as 8.95564E");
  const std::optional<double> lat = ReadCoordinate(value("latitude"), 'N', 'S', 90);
  if (!lat) return fail("latitude is not a latitude such as 49.73145N");
  r.longitude = *lon;
  r.latitude = *lat;

  struct Optional {
    const char* name;
    double low, high;
    std::optional<double>* into;
  };
  // Bounds are inclusive, an empty value counts as absent, and a sign is allowed.
  for (const Optional& o : {Optional{"azimuth", 0, 360, &r.azimuth}, Optional{"elevation", -90, 90, &r.elevation},
                            Optional{"fDown", 0, 1e12, &r.fDown}}) {
    const auto it = fields.find(o.name);
    if (it == fields.end() || it->second.empty()) continue;
    const std::optional<double> v = ReadDecimal(it->second, true);
    if (!v || *v < o.low || *v > o.high) return fail(std::string(o.name) + " is not a number within its range");
    *o.into = v;
  }
  if (const auto it = fields.find("tncPort"); it != fields.end() && !it->second.empty()) {
    int port = -1;
    const std::string& p = it->second;
    if (std::from_chars(p.data(), p.data() + p.size(), port).ptr != p.data() + p.size() || port < 0 || port > 15)
      return fail("tncPort is not a port from 0 to 15");
    // The port goes in the high four bits of the command byte: port 3 gives 0x30.
    r.command = port << 4;
  }
  // The report is set only here, after every check has passed; each failure returns earlier with
  // only the error set.
  out.report = std::move(r);
  return out;
}

}  // namespace kestrova
