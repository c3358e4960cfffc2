// Writing a whole file through QSaveFile: the target is replaced only when
// everything was written; on failure it stays as it was.
#pragma once

#include <QSaveFile>
#include <QString>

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

// Opens `path` through a QSaveFile, lets `write` fill it, and commits.
// `write(QIODevice&)` returns false when a write failed.
template <class Write>
WriteResult WriteFileAtomically(const QString& path, Write&& write) {
  QSaveFile file(path);
  // Unbuffered: callers write in large chunks, and each write reaches the
  // system at once, so its failure comes with the system's reason.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return {false, file.errorString()};
  if (!write(static_cast<QIODevice&>(file)) || !file.flush()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return {false, reason};
  }
  if (!file.commit()) return {false, file.errorString()};
  return {true, {}};
}

}  // namespace kestrova
