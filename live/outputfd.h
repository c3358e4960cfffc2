// Outputs of a live run that never hold up its stop: a FIFO nobody reads or
// opens, a pipe whose reader stalls. SIGINT and SIGTERM raise a stop request
// (a self-pipe the event loop watches); a write or an open that has to wait
// gives up once a stop was requested and a short grace period has passed.
#pragma once

#include <QString>
#include <cstddef>

#include "live/stopsignals.h"

namespace kestrova {

// Tells the user that an output waits for a reader (see OpenOutput).
void SetWaitingNotice(void (*waiting)(const QString& path));

// Milliseconds an output may still take after a stop request, in total, so
// that the run ends within a second.
inline constexpr int StopGraceMs = 500;

// Milliseconds an output may still wait: -1 without a stop request, else
// what is left of the grace period (counted from the first call after it).
int StopAllowanceMs();

// Writes all `n` bytes to `fd`. Waits while a pipe or FIFO is full, but not
// past the grace period after a stop request. False with the system's reason.
bool WriteFully(int fd, const char* data, std::size_t n, QString* error);

// Opens `path` for writing with `flags` (O_APPEND, O_TRUNC ...; O_CREAT is
// added). A FIFO without a reader is waited for until a stop request (and
// said once); without stop signals (the window) it is refused at once.
// Symbolic links are followed as files/savefile.h OutputTarget allows.
// Returns the descriptor, or -1 with the reason.
int OpenOutput(const QString& path, int flags, QString* error);

}  // namespace kestrova
