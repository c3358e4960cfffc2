/*
 * Recognises PostgreSQL connection targets, either URIs or key=value strings, and rewrites them so
 * their secrets are masked, left out, or a password is added. ParsePostgresTarget is the hub: it
 * lowercases a URI's scheme, refuses URIs with an "@" after the host, parses through libpq's
 * PQconninfoParse via Pq(), and builds the masked and password-free forms from the parsed options.
 * MaskedTarget and TargetWithoutPassword call it only after IsPostgresTarget accepts the text.
 * MaskSecret and HidePasswordsInArguments use SecretPlaces to find a secret even when it is
 * percent-encoded or backslash-escaped; the latter overwrites argv bytes in place with '*'.
 */
#include "archive/target.h"

#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "archive/libpq.h"

namespace kestrova {
namespace {

// The options whose values are secrets.
bool IsSecret(std::string_view keyword) { return keyword == "password" || keyword == "sslpassword"; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// ASCII-only and locale-independent; other bytes pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the scheme and "://" when `target` is a PostgreSQL URI
// (schemes are case-insensitive), else 0.
std::size_t UriPrefix(std::string_view target) {
  for (const std::string_view scheme : {std::string_view("postgresql://"), std::string_view("postgres://")})
    if (target.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), target.begin(), [](char s, char t) { return s == Lower(t); }))
      return scheme.size();
  return 0;
}

// A key=value connection string: a keyword, then "=".
bool IsKeyValue(std::string_view target) {
  // Accepts leading whitespace, a run of letters or "_" (no digits), optional whitespace, then
  // "="; e.g. "host=x" is true, while "=x" and "/tmp" are false.
  std::size_t i = 0;
  while (i < target.size() && IsSpace(target[i])) ++i;
  const std::size_t word = i;
  while (i < target.size() && ((Lower(target[i]) >= 'a' && Lower(target[i]) <= 'z') || target[i] == '_')) ++i;
  if (i == word) return false;
  while (i < target.size() && IsSpace(target[i])) ++i;
  return i < target.size() && target[i] == '=';
}

// libpq takes a URI's user and password up to the first "@" before any "/";
// an "@" after that (before the query) is a password's "@" or "/" written
// as it is, which libpq would read as a host or a database name and show.
bool AtAfterHost(std::string_view rest) {
  // For "u:p@ss@h/db", the first "@" ends "u:p", and "ss@h/db" still holds "@", so this is true.
  // For "h/db@x", "/" comes first, nothing is removed, and the "@" is found. For "u@h/d?x=a@b",
  // only "h/d" before "?" is searched, so this is false.
  const std::size_t stop = rest.find_first_of("@/");
  if (stop != std::string_view::npos && rest[stop] == '@') rest.remove_prefix(stop + 1);
  return rest.substr(0, rest.find('?')).find('@') != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Keeps only letters, digits and "-._~"; every other byte becomes uppercase %XX, e.g. "@" becomes
// "%40". The unsigned cast keeps both nibbles in 0..15 for bytes of 0x80 and above.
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

// A value of a key=value string, quoted where it needs to be.
std::string Quoted(std::string_view value) {
  // An empty value is quoted too, giving "''"; "it's" gives 'it\'s'.
  const bool plain = !value.empty() && std::none_of(value.begin(), value.end(),
                                                    [](char c) { return IsSpace(c) || c == '\'' || c == '\\'; });
  if (plain) return std::string(value);
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + '\'';
}

// Keeps empty items and always yields at least one: "a,,b" gives "a", "", "b", and "" gives one
// empty part. When no comma is left, the npos length runs substr to the end.
std::vector<std::string_view> Split(std::string_view list) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    parts.push_back(list.substr(start, comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

struct Option {
  std::string keyword, value;
};

// Returns the first match; the pointer lives only as long as the vector.
const std::string* Find(const std::vector<Option>& options, std::string_view keyword) {
  for (const Option& o : options)
    if (o.keyword == keyword) return &o.value;
  return nullptr;
}

// The options as a URI of `scheme`: user, password, hosts and ports, and
// database in their places, the rest as parameters. `mask`: a password
// appears as "***"; otherwise it is left out.
std::string Uri(std::string_view scheme, const std::vector<Option>& options, bool mask) {
  std::string out = std::string(scheme) + "://";
  const std::string* user = Find(options, "user");
  // Without masking the password is not looked up at all, so no ":" is written after the user.
  const std::string* password = mask ? Find(options, "password") : nullptr;
  if (user) out += PercentEncoded(*user);
  if (password) out += ":***";
  if (user || password) out += '@';
  // Hosts and their ports in the URI's place where they can stand there:
  // names or addresses, not socket folders.
  const std::string* host = Find(options, "host");
  const std::string* port = Find(options, "port");
  std::vector<std::string_view> hosts = host ? Split(*host) : std::vector<std::string_view>();
  std::vector<std::string_view> ports = port ? Split(*port) : std::vector<std::string_view>();
  // Hosts go in the authority only if every one is non-empty and starts with neither "/" nor "@",
  // and there are none, one, or exactly one port per host; otherwise both stay query parameters.
  const bool inPlace = host &&
                       std::none_of(hosts.begin(), hosts.end(),
                                    [](std::string_view h) { return h.empty() || h[0] == '/' || h[0] == '@'; }) &&
                       (ports.size() <= 1 || ports.size() == hosts.size());
  if (inPlace) {
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (i > 0) out += ',';
      // A host containing ":" is taken as an IPv6 address and put in brackets, not encoded.
      out +=
          hosts[i].find(':') != std::string_view::npos ? '[' + std::string(hosts[i]) + ']' : PercentEncoded(hosts[i]);
      // A single port applies to every host: hosts "a,b" with port "5433" give "a:5433,b:5433".
      // Empty port items are skipped.
      const std::string_view p = ports.empty() ? std::string_view() : ports[std::min(i, ports.size() - 1)];
      if (!p.empty()) out += ':' + PercentEncoded(p);
    }
  }
  if (const std::string* db = Find(options, "dbname")) out += '/' + PercentEncoded(*db);
  char separator = '?';
  for (const Option& o : options) {
    // These are already placed above. When masking, "password" is shown as ":***" in the user
    // part, while "sslpassword" still reaches the parameters below as "***".
    if (o.keyword == "user" || o.keyword == "password" || o.keyword == "dbname") continue;
    if (inPlace && (o.keyword == "host" || o.keyword == "port")) continue;
    if (IsSecret(o.keyword) && !mask) continue;
    // Keywords are written as libpq returned them, without encoding.
    out += separator + o.keyword + '=' + (IsSecret(o.keyword) ? std::string("***") : PercentEncoded(o.value));
    separator = '&';
  }
  return out;
}

// The options as a key=value string.
std::string KeyValues(const std::vector<Option>& options, bool mask) {
  std::string out;
  for (const Option& o : options) {
    if (IsSecret(o.keyword) && !mask) continue;
    if (!out.empty()) out += ' ';
    out += o.keyword + '=' + (IsSecret(o.keyword) ? std::string("***") : Quoted(o.value));
  }
  return out;
}

// Where `secret` stands in `text`: each place [first, second) reads as the
// secret once percent-encodings (%XX) and backslash escapes (\X) are read;
// leftmost places first, each as long as it can be, none overlapping.
std::vector<std::pair<std::size_t, std::size_t>> SecretPlaces(std::string_view text, std::string_view secret) {
  std::vector<std::pair<std::size_t, std::size_t>> places;
  if (secret.empty()) return places;
  std::vector<std::size_t> reach, next;
  for (std::size_t start = 0; start < text.size();) {
    // Every position of `text` reached after reading the secret's first j
    // bytes from `start`.
    reach.assign(1, start);
    for (std::size_t j = 0; j < secret.size() && !reach.empty(); ++j) {
      next.clear();
      for (const std::size_t p : reach) {
        if (p >= text.size()) continue;
        if (text[p] == secret[j]) next.push_back(p + 1);
        if (text[p] == '%' && p + 2 < text.size() && HexValue(text[p + 1]) >= 0 && HexValue(text[p + 2]) >= 0 &&
            static_cast<char>(HexValue(text[p + 1]) * 16 + HexValue(text[p + 2])) == secret[j])
          next.push_back(p + 3);
        if (text[p] == '\\' && p + 1 < text.size() && text[p + 1] == secret[j]) next.push_back(p + 2);
      }
      // Sorting and dropping duplicates keeps the set small and makes back() the farthest end, so
      // each place is as long as possible.
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      reach.swap(next);
    }
    // With no match here, the search moves one byte on. After a match it resumes at the match's
    // end, so places never overlap.
    if (reach.empty()) {
      ++start;
      continue;
    }
    const std::size_t end = reach.back();
    places.emplace_back(start, end);
    start = end;
  }
  return places;
}

// Only trailing whitespace is removed, such as a final newline in a libpq message.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

bool IsPostgresTarget(std::string_view target) { return UriPrefix(target) > 0 || IsKeyValue(target); }

PostgresTarget ParsePostgresTarget(std::string_view target) {
  PostgresTarget t;
  const std::size_t prefix = UriPrefix(target);
  t.conninfo = target;
  // Only the scheme is lowercased in conninfo; the rest is passed to libpq as given.
  std::transform(t.conninfo.begin(), t.conninfo.begin() + static_cast<std::ptrdiff_t>(prefix), t.conninfo.begin(),
                 Lower);
  // The scheme without "://", or empty for key=value strings.
  const std::string_view scheme = std::string_view(t.conninfo).substr(0, prefix ? prefix - 3 : 0);
  std::vector<Option> options;
  // This check comes before libpq sees the text, because libpq would read that part as a host or
  // database and could quote it in its error.
  if (prefix && AtAfterHost(target.substr(prefix))) {
    t.error =
        "the URI has an \"@\" after its host; a password holding \"@\" or \"/\" is written with %40 and %2F there";
  } else {
    try {
      char* why = nullptr;
      PQconninfoOption* parsed = Pq().PQconninfoParse(t.conninfo.c_str(), &why);
      if (!parsed) {
        // libpq's message may quote parts of the target, so MaskQuoted hides them. A null result
        // with no message is reported as out of memory.
        t.error = why ? MaskQuoted(Trimmed(why)) : "out of memory";
        Pq().PQfreemem(why);
      } else {
        // The array ends at the entry with a null keyword; only options that have a value are
        // kept.
        for (const PQconninfoOption* o = parsed; o->keyword; ++o)
          if (o->val) options.push_back({o->keyword, o->val});
        Pq().PQconninfoFree(parsed);
      }
    } catch (const ArchiveError& e) {
      // An ArchiveError thrown anywhere in this block becomes the error text.
      t.error = e.what();
    }
  }
  if (!t.error.empty()) {
    // On any error, the shown form reveals at most the scheme.
    t.shown = prefix ? std::string(scheme) + "://***" : "(a PostgreSQL connection string)";
    return t;
  }
  for (const Option& o : options) {
    if (IsSecret(o.keyword)) t.secrets.push_back(o.value);
    if (o.keyword == "password") t.password = o.value;
    if (o.keyword == "connect_timeout") t.hasConnectTimeout = true;
  }
  t.shown = prefix ? Uri(scheme, options, true) : KeyValues(options, true);
  // With no secret, the target is returned exactly as given, not rebuilt.
  t.withoutPassword = t.secrets.empty() ? std::string(target)
                      : prefix          ? Uri(scheme, options, false)
                                        : KeyValues(options, false);
  return t;
}

std::string MaskedTarget(std::string_view target) {
  if (!IsPostgresTarget(target)) return std::string(target);
  return ParsePostgresTarget(target).shown;
}

std::string TargetWithoutPassword(std::string_view target, std::string* password) {
  // The password is cleared first, so it stays empty for non-PostgreSQL targets and for parse
  // errors.
  if (password) password->clear();
  if (!IsPostgresTarget(target)) return std::string(target);
  PostgresTarget t = ParsePostgresTarget(target);
  if (password) *password = std::move(t.password);
  return t.withoutPassword;
}

std::string TargetWithPassword(std::string_view target, std::string_view password) {
  if (password.empty() || !IsPostgresTarget(target)) return std::string(target);
  std::string out(target);
  if (UriPrefix(target) == 0) return out + " password=" + Quoted(password);
  out += out.find('?') == std::string::npos ? '?' : '&';
  return out + "password=" + PercentEncoded(password);
}

std::string MaskSecret(std::string_view text, std::string_view secret) {
  std::string out;
  std::size_t done = 0;
  for (const auto& [from, to] : SecretPlaces(text, secret)) {
    out.append(text.substr(done, from - done));
    out += "***";
    done = to;
  }
  out.append(text.substr(done));
  return out;
}

// Each double-quoted span becomes "***", e.g. 'invalid port number: "abc"' becomes 'invalid port
// number: "***"'.
std::string MaskQuoted(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t open = text.find('"', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    const std::size_t close = text.find('"', open + 1);
    // With no closing quote, the span runs to the end; it is masked and no closing quote is added.
    const std::string_view quoted = text.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
    out.append(text.substr(i, open - i + 1));
    // libpq's messages quote these itself ('missing "=" after', 'expected ":" or "/"').
    out += quoted == "=" || quoted == ":" || quoted == "/" || quoted == "]" ? std::string(quoted) : "***";
    if (close == std::string_view::npos) break;
    out += '"';
    i = close + 1;
  }
  return out;
}

// argv[0] is skipped. A "--name=value" argument is checked from its value, a "--flag" without "="
// is skipped, and any other argument is checked whole. Bytes are overwritten in place, so each
// string keeps its length.
void HidePasswordsInArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* value = argv[i];
    if (std::strncmp(value, "--", 2) == 0) {
      char* equals = std::strchr(value, '=');
      if (!equals) continue;
      value = equals + 1;
    }
    const std::string_view text(value);
    if (!IsPostgresTarget(text)) continue;
    const PostgresTarget t = ParsePostgresTarget(text);
    if (!t.error.empty()) {
      const std::size_t prefix = UriPrefix(text);
      // When parsing fails, everything after "://" or after the first "=" is starred. IsKeyValue
      // has already ensured that "=" exists.
      const std::size_t from = prefix ? prefix : text.find('=') + 1;
      std::fill(value + from, value + text.size(), '*');
      continue;
    }
    // This covers both password and sslpassword, including their encoded or escaped spellings. A
    // target with no secrets is left untouched.
    for (const std::string& secret : t.secrets)
      for (const auto& [from, to] : SecretPlaces(text, secret)) std::fill(value + from, value + to, '*');
  }
}

}  // namespace kestrova
