// The --forward options of kestrova-decode (apps/forwardcmd.h runs them).
#pragma once

#include <QString>
#include <QStringList>

namespace kestrova {

struct ForwardOptions {
  QStringList urls;  // --forward, in the order given; empty: no forwarding
  QString spoolDir;  // --forward-spool; empty: beside the recording, else DefaultSpoolDir()
};

}  // namespace kestrova
