// The stop request of a command-line run: SIGINT and SIGTERM raise it (a
// flag and a self-pipe an event loop can watch). Plain C++, so that the
// counts-only front of kestrova-decode shares it without loading Qt.
#pragma once

#include <string>

namespace kestrova {

// Installs the SIGINT and SIGTERM handlers that raise the stop request, and
// ignores SIGPIPE (a closed pipe shows as the write error EPIPE). A second
// signal ends the program at once, as if no handler were installed. False if
// the self-pipe cannot be made.
bool InstallStopSignals();
// Why InstallStopSignals failed, for the program's message.
std::string StopSignalsError();
// The read end of the self-pipe: readable once a stop was requested (it is
// never drained). -1 before InstallStopSignals.
int StopRequestFd();
bool StopRequested();
// Requests the stop from the program itself (the same as a signal).
void RequestStop();

}  // namespace kestrova
