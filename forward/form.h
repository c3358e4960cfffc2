// One received frame in the telemetry forwarding form the field's receiving
// programs and public telemetry databases use: an HTTP POST per frame whose
// form-encoded body names the satellite (noradID), the station (source), the
// reception time, the frame as hex and the station's position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/kiss.h"

namespace kestrova {

// Who forwards: the station's name and position, from conf.ini.
struct ForwardStation {
  std::string noradId;   // NORAD_ID, digits
  std::string source;    // STATION
  std::string locator;   // LOCATOR (kept for the operator; the form sends its position)
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
};

// One frame's fields beyond the station's. The optional ones are sent only
// when known.
struct ForwardFrame {
  std::int64_t timeMs = 0;  // reception time, ms since 1970 (UTC)
  std::string_view bytes;   // the AX.25 frame, KISS removed (no command byte, no FEND)
  std::optional<int> tncPort;
  std::optional<double> azimuth, elevation;  // degrees
  std::optional<std::int64_t> fDown;         // downlink frequency, Hz
};

// "2026-12-13T08:31:07.123Z"; empty for a time outside years 0..9999.
std::string FormTimestamp(std::int64_t msSinceEpoch);

// "49.73145N" / "8.95564E": five decimals, the hemisphere as a letter.
std::string LatitudeText(double degrees);
std::string LongitudeText(double degrees);

// A position setting read as degrees: "49.73145", "-8.9", "49.73145N",
// "8.95564 W" (a hemisphere letter in either case, then no sign). Nothing
// when it is not a number, its letter is not one of `hemispheres` ("NS" or
// "EW"), or it lies beyond `limit` (90 or 180).
std::optional<double> ParseCoordinate(std::string_view text, std::string_view hemispheres, double limit);

// Upper-case hex of `bytes`.
std::string HexOf(std::string_view bytes);

// The form-encoded body: noradID, source, timestamp, frame, locator=longLat,
// longitude, latitude, then the optional fields present. Every value is
// percent-encoded by libcurl. Empty when the time cannot be written.
std::string EncodeForm(const ForwardStation& station, const ForwardFrame& frame);

// Whether a frame is forwarded: a complete frame (not cut off by the end of
// its input), not a metadata record, whose source call sign is the
// satellite's.
bool ForwardsFrame(const Frame& f);

}  // namespace kestrova
