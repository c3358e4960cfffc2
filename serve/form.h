// The telemetry forwarding form (SiDS) as stations send it: one frame per
// request, its fields form-encoded. What a request must hold to be archived,
// checked field by field; the HTTP library parses the request, this decides.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The fields as the HTTP library parsed them from the query string and the
// body (a name may come more than once).
using FormFields = std::multimap<std::string, std::string>;

struct FormRules {
  std::optional<std::int64_t> noradId;      // none: any number is taken
  std::int64_t missionStartMs = 0;          // no frame is older (ms since the epoch)
  std::int64_t futureToleranceMs = 60'000;  // how far a station's clock may run ahead
};

// A station name: 1 to MaxSourceBytes characters, ASCII letters, digits and
// " -_./#", no space at either end; nothing that a terminal, a web page or a
// log could take for anything but a name.
inline constexpr std::size_t MaxSourceBytes = 64;

// One frame as a station reported it, checked.
struct FrameReport {
  std::string source;
  std::int64_t timeMs = 0;
  std::string bytes;                   // the AX.25 frame, KISS removed
  int command = 0;                     // the KISS command byte: the TNC port in the high nibble
  double latitude = 0, longitude = 0;  // degrees, north and east positive
  std::optional<double> azimuth, elevation, fDown;
};

struct FormCheck {
  std::optional<FrameReport> report;
  std::string error;  // why the request is refused ("frame is not hexadecimal"), when it is
};

// The whole form, against `rules` at `nowMs`.
FormCheck CheckForm(const FormFields& fields, const FormRules& rules, std::int64_t nowMs);

// The pieces, each an empty error when the text is good.
std::string ReadFrameHex(std::string_view hex, std::string& bytes);
std::string CheckFrame(std::string_view bytes);  // length and the satellite's call sign
std::string CheckSource(std::string_view source);
// "2026-12-13T08:31:07.123Z": UTC, seconds with 1 to 9 decimals (kept to the
// millisecond) and "Z"; nothing else.
std::optional<std::int64_t> ReadFormTime(std::string_view text);
// "8.95564E", "49.73145N": degrees with a hemisphere letter (`positive` or
// `negative`), at most `limit`.
std::optional<double> ReadCoordinate(std::string_view text, char positive, char negative, double limit);

// The time as a stamp of the receiving software ("2026-12-13 08:31:07.123 UTC").
std::string StampOfMs(std::int64_t ms);

}  // namespace kestrova
