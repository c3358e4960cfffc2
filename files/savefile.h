// Writing a whole file: a regular file (or a new one) is replaced only when
// everything was written, keeping its permission bits; on failure it stays
// as it was. A target that is not a regular file (a terminal, /dev/null, a
// FIFO, a socket) is written directly and never replaced.
#pragma once

#include <QIODevice>
#include <QString>
#include <functional>

#include "files/writeresult.h"

namespace kestrova {

// Writes all `size` bytes, retrying after a short write so that a failure
// surfaces with its reason in out.errorString().
inline bool WriteFully(QIODevice& out, const char* data, qint64 size) {
  while (size > 0) {
    const qint64 n = out.write(data, size);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// Opens `path` (see files/nativepath.h), lets `write` fill it, and finishes
// it. `write(QIODevice&)` returns false when a write failed. A symbolic link
// is followed: its target is written. An existing regular file the user may
// not write is refused, with the reason; the replacement keeps the file's
// permission bits (and, where the system lets us, its owner).
// /dev/stdout, /dev/stderr and /dev/fd/N are the process's own descriptors:
// written through them, after what C stdio holds.
//
// QSaveFile cannot do this: it names files by text only (a name that is not
// UTF-8 cannot be reached) and renames its temporary file over whatever the
// target is, a device node included.
WriteResult WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write);

}  // namespace kestrova
