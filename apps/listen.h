// kestrova-decode --listen: the decoding run fed by a live KISS source.
#pragma once

#include <QString>

#include "apps/forwardoptions.h"

namespace kestrova {

struct ListenOptions {
  QString source;     // "HOST:PORT" or "serial:DEVICE:BAUD"
  QString recording;  // capture file to record to; empty: none
  QString json;       // JSON Lines per record as it arrives; "-" standard output; empty: none
  bool beacon = false;
  QString archive;  // archive target (SQLite file or postgresql:// URI); empty: none
  QString station;  // the receiving station in the archive; empty: STATION of conf.ini
  ForwardOptions forward;
};

// Listens until the end of the stream, SIGINT or SIGTERM; prints the counts
// line last. Returns the exit status.
int RunListen(const ListenOptions& options);

}  // namespace kestrova
