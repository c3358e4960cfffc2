/*
 * Reads a forwarding URL with libcurl's URL parser and produces four things from it: what is
 * posted to, its credentials, a masked form for messages and a key that holds no secret.
 * SpoolFileName hashes that key into the spool's file name, so a URL whose user, password or query
 * values change keeps the same spool. ShownUrl prints only the masked form.
 * HideUrlSecretsInArguments works apart from libcurl, masking the raw argument bytes in place.
 */
#include "forward/target.h"

#include <curl/curl.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace kestrova {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A part of the URL (decoded with `flags`), empty when it has none.
std::string Part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  // A failed lookup and a part that libcurl lacks both give an empty string, so callers cannot
  // tell the two apart.
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

// The query with every value (the text after a field's "=") as "***".
std::string MaskedQuery(const std::string& query) {
  std::string out;
  std::size_t at = 0;
  // The bound is <= so that a trailing '&' still yields its empty last field: "a=1&" becomes
  // "a=***&".
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string field = query.substr(at, end - at);
    const std::size_t eq = field.find('=');
    // The at > 0 test keeps the separator after a leading empty field: "&a=1" becomes "&a=***",
    // not "a=***".
    if (!out.empty() || at > 0) out += '&';
    out += eq == std::string::npos ? field : field.substr(0, eq + 1) + "***";
    at = end + 1;
  }
  return out;
}

// The query's field names alone, for the spool's key.
std::string QueryNames(const std::string& query) {
  std::string out;
  std::size_t at = 0;
  while (at < query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    if (!out.empty()) out += '&';
    // The '=' search may land in a later field; taking the min with the field's end keeps the name
    // inside its own field, and a field without '=' is kept whole: "key=T&x" gives "key&x".
    out += query.substr(at, std::min(query.find('=', at), end) - at);
    at = end + 1;
  }
  return out;
}

}  // namespace

ForwardTarget ParseForwardTarget(std::string_view url) {
  ForwardTarget t;
  UrlHandle u(curl_url(), &curl_url_cleanup);
  const std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    t.error = "not a URL";
    return t;
  }
  const std::string scheme = Part(u.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    t.error = "not an http:// or https:// URL";
    return t;
  }
  const std::string user = Part(u.get(), CURLUPART_USER, CURLU_URLDECODE);
  const std::string password = Part(u.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  // A password with no user is taken as a bearer token; otherwise both go to Basic authentication,
  // even when only the user is set.
  if (user.empty() && !password.empty()) {
    t.bearer = password;
  } else {
    t.user = user;
    t.password = password;
  }
  // Clearing both parts before reading the full URL keeps every credential out of t.url.
  curl_url_set(u.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
  t.url = Part(u.get(), CURLUPART_URL);
  const std::string query = Part(u.get(), CURLUPART_QUERY);
  // Without a default-port flag, libcurl gives the port only when the URL names one, so an unnamed
  // port stays out of base and key.
  const std::string port = Part(u.get(), CURLUPART_PORT);
  const std::string base =
      scheme + "://" + Part(u.get(), CURLUPART_HOST) + (port.empty() ? "" : ":" + port) + Part(u.get(), CURLUPART_PATH);
  const bool secret = !user.empty() || !password.empty();
  t.shown = scheme + "://" + (secret ? "***@" : "") + base.substr(scheme.size() + 3) +
            (query.empty() ? "" : "?" + MaskedQuery(query));
  // Only the query's names enter the key, so a changed token value or password leaves the spool
  // name unchanged.
  t.key = base + (query.empty() ? "" : "?" + QueryNames(query));
  return t;
}

std::string ShownUrl(std::string_view url) {
  const ForwardTarget t = ParseForwardTarget(url);
  // A URL that fails to parse is never echoed, not even in part.
  return t.error.empty() ? t.shown : "(a URL that cannot be read)";
}

}  // namespace kestrova

namespace kestrova {

std::string SpoolFileName(const ForwardTarget& target) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  // The host falls back to "url" when t.url will not parse.
  std::string host = "url";
  if (u && curl_url_set(u.get(), CURLUPART_URL, target.url.c_str(), 0) == CURLUE_OK)
    host = Part(u.get(), CURLUPART_HOST);
  for (char& c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) c = '_';
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a: stable from run to run
  for (const char c : target.key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // 16 hex digits plus the terminating NUL.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return "forward-" + host.substr(0, 64) + "-" + hex + ".spool";
}

}  // namespace kestrova

namespace kestrova {

void HideUrlSecretsInArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    // An option without '=' carries no URL; for one with '=', only its value is examined.
    if (std::strncmp(arg, "--", 2) == 0) {
      char* eq = std::strchr(arg, '=');
      if (!eq) continue;
      arg = eq + 1;
    }
    if (strncasecmp(arg, "http://", 7) != 0 && strncasecmp(arg, "https://", 8) != 0) continue;
    // The prefix test above guarantees that "://" is found.
    char* authority = std::strstr(arg, "://") + 3;
    char* const authorityEnd = authority + std::strcspn(authority, "/?#");
    // The user part ends at the authority's last '@'; its password after its first ':'.
    char* at = nullptr;
    for (char* p = authority; p < authorityEnd; ++p)
      if (*p == '@') at = p;
    if (at)
      for (char* p = static_cast<char*>(std::memchr(authority, ':', static_cast<std::size_t>(at - authority)));
           p && ++p < at;)
        *p = '*';
    char* query = std::strchr(authorityEnd, '?');
    if (!query) continue;
    bool inValue = false;
    // Masking stops at '#'. In each field, everything after its first '=' is masked, later '='
    // signs included: "?k=a=b&x" gives "?k=***&x", and a field without '=' is untouched.
    for (char* p = query + 1; *p && *p != '#'; ++p) {
      if (*p == '&') {
        inValue = false;
      } else if (*p == '=' && !inValue) {
        inValue = true;
      } else if (inValue) {
        *p = '*';
      }
    }
  }
}

}  // namespace kestrova
