/*
 * Reads the stations file into names and the raw 32-byte SHA-256 of each token, and matches
 * requests against it: BearerToken takes the token from the header, and StationOfToken hashes it
 * and compares it with every stored hash. NewToken and TokenHashHex make a token and the hex that
 * begins its file line.
 */
#include "serve/stations.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "serve/form.h"

namespace kestrova {
namespace {

// Raw digest bytes, not hex; any length but 32 throws.
std::string Sha256(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
    throw std::runtime_error("SHA-256 is not available");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += Digits[static_cast<unsigned char>(c) >> 4];
    out += Digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Both letter cases pass, though TokenHashHex writes lower case; -1 marks any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

StationsFile ParseStationsFile(std::string_view text) {
  StationsFile out;
  // Counts blank and comment lines too, so "line N" in an error matches the file.
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    // Any error discards the stations read so far: the file is taken whole or not at all.
    auto fail = [&](const std::string& why) {
      out.stations.clear();
      out.error = "line " + std::to_string(number) + ": " + why;
      return out;
    };
    // 64 digits, the space at index 64 and at least one more character; a name of only blanks is
    // trimmed to empty, for CheckSource to judge.
    if (line.size() < 66 || line[64] != ' ')
      return fail("not 64 hex digits of a token's SHA-256, a space and the station's name");
    StationToken s;
    for (std::size_t i = 0; i < 64; i += 2) {
      const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
      if (hi < 0 || lo < 0) return fail("not 64 hex digits of a token's SHA-256, a space and the station's name");
      s.hash.push_back(static_cast<char>(hi << 4 | lo));
    }
    s.name = line.substr(65);
    while (!s.name.empty() && (s.name.back() == ' ' || s.name.back() == '\t')) s.name.pop_back();
    if (std::string e = CheckSource(s.name); !e.empty()) return fail("the station's name " + e.substr(7));
    // Refusing duplicate hashes leaves at most one station per token.
    for (const StationToken& other : out.stations) {
      if (other.hash == s.hash) return fail("the same token as " + other.name);
      if (other.name == s.name) return fail("station " + s.name + " is named twice");
    }
    out.stations.push_back(std::move(s));
  }
  return out;
}

std::string TokenHashHex(std::string_view token) { return Hex(Sha256(token)); }

std::string NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes to be had");
  return Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::optional<std::string> StationOfToken(const std::vector<StationToken>& stations, std::string_view token) {
  const std::string hash = Sha256(token);
  const StationToken* found = nullptr;
  // No early exit: every hash is compared, so the time taken does not show which one matched.
  for (const StationToken& s : stations)
    if (CRYPTO_memcmp(s.hash.data(), hash.data(), hash.size()) == 0) found = &s;
  if (!found) return std::nullopt;
  return found->name;
}

std::optional<std::string_view> BearerToken(std::string_view header) {
  constexpr std::string_view Scheme = "bearer ";
  if (header.size() <= Scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < Scheme.size(); ++i)
    if ((header[i] | 0x20) != Scheme[i]) return std::nullopt;
  std::string_view token = header.substr(Scheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  // Spaces around it are trimmed: "Bearer  abc " yields "abc"; all spaces gives none.
  if (token.empty()) return std::nullopt;
  return token;
}

}  // namespace kestrova
