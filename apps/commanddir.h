// The folder of the kestrova-decode the user ran: settings (conf.ini) and
// limits (limits.ini) are looked for beside it, though the full command runs
// from the libexec folder.
#pragma once

#include <QString>

namespace kestrova {

QString CommandDir();

}  // namespace kestrova
