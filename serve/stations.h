// The stations file: which stations may forward, each known by a token it
// sends as "Authorization: Bearer TOKEN". The file holds no token, only its
// SHA-256 (a token is a long random secret, so a plain hash keeps it), one
// station a line:
//
//   # comment
//   9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 QX1ABC Kestrel Hill
//
// 64 hex digits, a space, the station's name (the rest of the line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct StationToken {
  std::string name;
  std::string hash;  // 32 bytes: SHA-256 of the token
};

struct StationsFile {
  std::vector<StationToken> stations;
  std::string error;  // "line 3: ...", when the file cannot be taken
};

StationsFile ParseStationsFile(std::string_view text);

// The SHA-256 of `token` as 64 lower-case hex digits: what a stations file
// line begins with.
std::string TokenHashHex(std::string_view token);

// A new token: 32 random bytes as 64 hex digits.
std::string NewToken();

// The station whose token `token` is. Every station's hash is compared, each
// in constant time, so that how long it takes tells nothing of the tokens.
std::optional<std::string> StationOfToken(const std::vector<StationToken>& stations, std::string_view token);

// The token of an "Authorization" header value "Bearer TOKEN" (the scheme
// in any letter case); none for any other.
std::optional<std::string_view> BearerToken(std::string_view header);

}  // namespace kestrova
