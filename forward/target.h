// A forwarding URL, and the secrets it may carry, which are never printed.
//
// A URL may carry a user name and password ("https://user:pw@host/path",
// sent as HTTP Basic authentication by libcurl), a token as a password
// without a user ("https://:TOKEN@host/path", sent as "Authorization: Bearer
// TOKEN"), or a token in its query ("...?key=TOKEN"). The URL is read by
// libcurl's own URL parser; whatever it shows of a URL comes from ShownUrl.
#pragma once

#include <string>
#include <string_view>

namespace kestrova {

struct ForwardTarget {
  std::string url;             // what is posted to: without user, password or bearer token
  std::string user, password;  // HTTP Basic, decoded; empty: none
  std::string bearer;          // the bearer token, decoded; empty: none
  std::string shown;           // for messages: every secret "***"
  std::string key;             // names the spool: scheme, host, port, path and query names, no secret
  std::string error;           // why the URL cannot be used; empty when it can
};

// `url` read by libcurl: only http and https, with a host.
ForwardTarget ParseForwardTarget(std::string_view url);

// `url` as it may be printed: user, password and every query value "***";
// only its kind when it cannot be read. The one place a forwarding URL is
// masked.
std::string ShownUrl(std::string_view url);

}  // namespace kestrova

namespace kestrova {

// The name of the URL's spool file: "forward-HOST-KEYHASH.spool" (HOST with
// anything but letters, digits, '.' and '-' as '_'; KEYHASH 16 hex digits
// of `key`), the same for the same URL whatever secret it carries.
std::string SpoolFileName(const ForwardTarget& target);

}  // namespace kestrova

namespace kestrova {

// Overwrites in place, keeping their lengths, the secrets of the http(s)
// URLs among the program's arguments (an argument of its own or the value of
// "--option=VALUE"): the password (or token) of the user part and every
// query value, with '*', so that the process's command line
// (/proc/PID/cmdline, ps) does not show them. Call it once the arguments
// have been copied.
void HideUrlSecretsInArguments(int argc, char** argv);

}  // namespace kestrova
