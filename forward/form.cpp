/*
 * Turns a received frame and the station's data into a URL-encoded form body: NORAD ID, source,
 * timestamp, the frame in hex, longitude and latitude, then azimuth, elevation, fDown and tncPort
 * when set. FormTimestamp, LatitudeText, LongitudeText and HexOf format the fields.
 * ParseCoordinate reads a coordinate with an optional hemisphere letter. ForwardsFrame decides
 * which frames are sent.
 */
#include "forward/form.h"

#include <curl/curl.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "capture/classify.h"

namespace kestrova {

namespace {

std::string Coordinate(double degrees, char positive, char negative) {
  char text[32];
  // Rounded first, so that -0.000001 reads 0.00000 with the positive letter.
  const double rounded = std::round(degrees * 1e5) / 1e5;
  // E.g. latitude -12.345678 gives "12.34568S". -0.000001 rounds to -0.0, which is not below 0, so
  // it gets the positive letter.
  std::snprintf(text, sizeof text, "%.5f%c", std::fabs(rounded), rounded < 0 ? negative : positive);
  return text;
}

void AddField(std::string& body, const char* name, std::string_view value) {
  // Fields are joined with '&', the first one without.
  if (!body.empty()) body += '&';
  body += name;
  body += '=';
  const std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
  if (escaped) body += escaped.get();
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

std::string FormTimestamp(std::int64_t ms) {
  using namespace std::chrono;
  // 0000-01-01 00:00 up to the end of 9999.
  if (ms < -62167219200000 || ms > 253402300799999) return {};
  const sys_time<milliseconds> t{milliseconds(ms)};
  // Rounding down to the day keeps the time of day non-negative for times before 1970.
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{t - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::string LatitudeText(double degrees) { return Coordinate(degrees, 'N', 'S'); }
std::string LongitudeText(double degrees) { return Coordinate(degrees, 'E', 'W'); }

std::optional<double> ParseCoordinate(std::string_view text, std::string_view hemispheres, double limit) {
  auto trim = [](std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  };
  trim(text);
  double sign = 1;
  bool lettered = false;
  if (!text.empty()) {
    // Clearing bit 0x20 upper-cases an ASCII letter. hemispheres holds two upper-case letters, the
    // positive one first: "12.5 w" with "EW" gives -12.5.
    const char last = static_cast<char>(text.back() & ~0x20);  // upper case
    if (last == hemispheres[0] || last == hemispheres[1]) {
      lettered = true;
      sign = last == hemispheres[0] ? 1 : -1;
      text.remove_suffix(1);
      trim(text);
    }
  }
  // A sign together with a letter, as in "-49N", is rejected. A '+' is allowed only without a
  // letter.
  if (text.empty() || (lettered && (text.front() == '-' || text.front() == '+'))) return std::nullopt;
  // std::from_chars does not take a leading '+', so it is removed here.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use the whole text. Infinities and NaN are rejected, and a value exactly at
  // limit is accepted.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || std::fabs(value) > limit)
    return std::nullopt;
  return sign * value;
}

std::string HexOf(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  // Two upper-case hex digits per byte, e.g. 0x3A gives "3A".
  std::string hex(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    hex[2 * i] = Digits[b >> 4];
    hex[2 * i + 1] = Digits[b & 15];
  }
  return hex;
}

std::string EncodeForm(const ForwardStation& station, const ForwardFrame& frame) {
  const std::string time = FormTimestamp(frame.timeMs);
  if (time.empty()) return {};
  std::string body;
  body.reserve(128 + frame.bytes.size() * 2);
  AddField(body, "noradID", station.noradId);
  AddField(body, "source", station.source);
  AddField(body, "timestamp", time);
  AddField(body, "frame", HexOf(frame.bytes));
  AddField(body, "locator", "longLat");
  AddField(body, "longitude", LongitudeText(station.longitude));
  AddField(body, "latitude", LatitudeText(station.latitude));
  if (frame.azimuth) AddField(body, "azimuth", Number(*frame.azimuth));
  if (frame.elevation) AddField(body, "elevation", Number(*frame.elevation));
  if (frame.fDown) AddField(body, "fDown", std::to_string(*frame.fDown));
  // The optional fields go in only when set.
  if (frame.tncPort) AddField(body, "tncPort", std::to_string(*frame.tncPort));
  return body;
}

bool ForwardsFrame(const Frame& f) {
  // The frame's own bytes (positions 1 to FrameLen - 1) reach position 16,
  // the end of the call-sign field and its SSID byte.
  if (f.endOfFile || f.FrameLen - 1 < 16) return false;
  // Metadata records are never forwarded.
  if (f.FrameBuf[0] == MetadataCommand) return false;
  return SourceIsSatellite(f.FrameBuf);
}

}  // namespace kestrova
