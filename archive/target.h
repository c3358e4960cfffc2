// Archive targets: a SQLite file's path or a PostgreSQL URI, and the
// password a URI may carry (user:PASSWORD@host, or ?password=...), which is
// never printed and never stored.
#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// Whether `target` names a PostgreSQL database rather than a SQLite file.
bool IsPostgresTarget(std::string_view target);

// `target` as it may be printed: the password of a URI replaced by "***".
std::string MaskedTarget(std::string_view target);

// `target` without its password, which goes to `password` (percent-decoded;
// empty when it had none). A path is returned as it is.
std::string TargetWithoutPassword(std::string_view target, std::string* password = nullptr);

// A URI with `password` added as its password parameter; without a password,
// or for a path, `target` as it is.
std::string TargetWithPassword(std::string_view target, std::string_view password);

}  // namespace kestrova
