// Archive targets: a SQLite file's path or a PostgreSQL connection target,
// and the password the latter may carry, which is never printed and never
// stored.
//
// A target is PostgreSQL when it is a URI whose scheme is postgresql or
// postgres in any letter case, or a key=value connection string (its first
// word, letters and underscores, followed by "="); anything else is a SQLite
// file's path (a file whose name looks like a key=value string is named with
// its folder: "./host=a.db"). PostgreSQL targets are read by libpq's own
// parser and shown rebuilt from what it read, with every password ("password"
// and "sslpassword") as "***".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Whether `target` names a PostgreSQL database rather than a SQLite file.
bool IsPostgresTarget(std::string_view target);

// A PostgreSQL target as libpq reads it.
struct PostgresTarget {
  std::string conninfo;              // what libpq is given (a URI's scheme in lower case)
  std::string shown;                 // rebuilt, every password "***"
  std::string withoutPassword;       // rebuilt without its passwords; the target as given when it has none
  std::string password;              // the password (decoded); empty when it has none
  std::vector<std::string> secrets;  // every password's value (decoded)
  bool hasConnectTimeout = false;    // the target sets connect_timeout
  // Why the target cannot be read (libpq's message with anything it quotes
  // from the target masked); empty when it was read.
  std::string error;
};

// `target` (IsPostgresTarget) read by libpq. Throws ArchiveError when libpq
// cannot be loaded.
PostgresTarget ParsePostgresTarget(std::string_view target);

// `target` as it may be printed: a path as it is, a PostgreSQL target
// rebuilt with its passwords masked (or only its kind, when it cannot be
// read).
std::string MaskedTarget(std::string_view target);

// `target` without its password, which goes to `password` (decoded; empty
// when it had none). A path, or a PostgreSQL target without a password, is
// returned as it is; a PostgreSQL target that cannot be read gives an empty
// string, since where its password lies is not known.
std::string TargetWithoutPassword(std::string_view target, std::string* password = nullptr);

// A PostgreSQL target with `password` added as its password; without a
// password, or for a path, `target` as it is.
std::string TargetWithPassword(std::string_view target, std::string_view password);

// `text` (a message of libpq or of the server) with every occurrence of
// `secret` replaced by "***": as it is, percent-encoded (any mixture, either
// case of hex digits) or with backslash escapes, as a URI or a key=value
// string may have written it.
std::string MaskSecret(std::string_view text, std::string_view secret);

// `text` with everything it quotes ("...") masked but libpq's own syntax
// marks: libpq's message about a target it cannot read quotes pieces of the
// target, which may be pieces of a password.
std::string MaskQuoted(std::string_view text);

// Overwrites, in place and keeping their lengths, the passwords of the
// PostgreSQL targets among the program's arguments (an argument of its own
// or the value of "--option=VALUE") with '*', so that the process's command
// line (/proc/PID/cmdline, ps) does not show them. A target that cannot be
// read is overwritten after its scheme or its first "=". Call it once the
// arguments have been copied.
void HidePasswordsInArguments(int argc, char** argv);

}  // namespace kestrova
