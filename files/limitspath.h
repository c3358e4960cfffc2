// Where the limits file is found, and reading it by a path as the program
// has it (see files/nativepath.h).
#pragma once

#include <QString>
#include <QStringList>

#include "limits/limitsfile.h"

namespace kestrova {

// The places a limits file is looked for, in order: limits.ini beside the
// program, /etc/kestrova/limits.ini, then limits.ini in the user's
// configuration folder (~/.config/kestrova).
QStringList LimitsSearchPath(const QString& programFolder);

// The first file of LimitsSearchPath that exists, or an empty string.
QString FindLimitsFile(const QString& programFolder);

// Reads and parses the limits file at `path`.
LimitsParse LoadLimits(const QString& path);

// "PATH:LINE: reason" with the path as shown to a user.
QString LimitsErrorText(const LimitsError& error, const QString& path);

}  // namespace kestrova
