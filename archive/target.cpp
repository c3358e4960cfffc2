#include "archive/target.h"

#include <algorithm>
#include <vector>

namespace kestrova {
namespace {

// Where a URI holds a password: the value itself, and what goes with it
// when the password is taken out (":" before a user's password; a whole
// "password=..." parameter with one of its "&"s).
struct PasswordPlace {
  std::size_t valueAt = 0, valueLength = 0;
  std::size_t cutAt = 0, cutLength = 0;
};

// In the order they appear in `uri`.
std::vector<PasswordPlace> PasswordPlaces(std::string_view uri) {
  std::vector<PasswordPlace> places;
  if (!IsPostgresTarget(uri)) return places;
  const std::size_t authority = uri.find("://") + 3;
  const std::size_t authorityEnd = std::min(uri.find_first_of("/?#", authority), uri.size());
  const std::size_t at = uri.rfind('@', authorityEnd);
  if (at != std::string_view::npos && at >= authority) {
    const std::size_t colon = uri.find(':', authority);
    if (colon < at) places.push_back({colon + 1, at - colon - 1, colon, at - colon});
  }
  const std::size_t query = uri.find('?', authorityEnd);
  for (std::size_t start = query == std::string_view::npos ? uri.size() : query + 1; start < uri.size();) {
    const std::size_t end = std::min(uri.find('&', start), uri.size());
    if (uri.substr(start, 9) == "password=") {
      PasswordPlace p{start + 9, end - start - 9, start, end - start};
      if (start - 1 != query)  // "&password=..."
        --p.cutAt, ++p.cutLength;
      else if (end < uri.size())  // "?password=...&": the "&" goes
        ++p.cutLength;
      places.push_back(p);
    }
    start = end + 1;
  }
  return places;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string PercentEncoded(std::string_view text) {
  constexpr char Digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += Digits[b >> 4];
      out += Digits[b & 15];
    }
  }
  return out;
}

}  // namespace

bool IsPostgresTarget(std::string_view target) {
  return target.starts_with("postgresql://") || target.starts_with("postgres://");
}

std::string MaskedTarget(std::string_view target) {
  std::string out(target);
  const std::vector<PasswordPlace> places = PasswordPlaces(target);
  for (auto p = places.rbegin(); p != places.rend(); ++p) out.replace(p->valueAt, p->valueLength, "***");
  return out;
}

std::string TargetWithoutPassword(std::string_view target, std::string* password) {
  std::string out(target);
  const std::vector<PasswordPlace> places = PasswordPlaces(target);
  if (password)
    *password =
        places.empty() ? std::string() : PercentDecoded(target.substr(places[0].valueAt, places[0].valueLength));
  for (auto p = places.rbegin(); p != places.rend(); ++p) out.erase(p->cutAt, p->cutLength);
  if (!places.empty() && out.ends_with('?')) out.pop_back();
  return out;
}

std::string TargetWithPassword(std::string_view target, std::string_view password) {
  if (password.empty() || !IsPostgresTarget(target)) return std::string(target);
  std::string out(target);
  out += out.find('?') == std::string::npos ? '?' : '&';
  return out + "password=" + PercentEncoded(password);
}

}  // namespace kestrova
