// Writing a whole file: a regular file (or a new one) is replaced only when
// everything was written, keeping its permission bits; on failure it stays
// as it was. A target that is not a regular file (a terminal, /dev/null, a
// FIFO, a socket) is written directly and never replaced.
#pragma once

#include <QByteArray>
#include <QFile>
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

// A file written as a whole: opened, written through Device() as the
// output is made (one write call or a whole decoding run), then committed.
// A regular file, or a new one, is written into a temporary file in its
// folder, synced and renamed over it by Commit; without Commit (a failed or
// stopped run, Abort, destruction) the temporary file is removed and the
// target stays as it was, so it is never half-written. A symbolic link is
// followed only where files/linkrule.h allows it (OutputTarget): its target
// is replaced and the link stays; a link it does not allow is refused and
// nothing is written. An existing regular file the user may
// not write is refused, with the reason; the replacement keeps the file's
// permission bits (and, where the system lets us, its owner). A target that
// is not a regular file (a terminal, /dev/null, a FIFO, a socket) is written
// directly and never replaced. /dev/stdout, /dev/stderr and /dev/fd/N are the
// process's own descriptors: written through them, after what C stdio holds.
// Paths are taken as files/nativepath.h says.
//
// QSaveFile cannot do this: it names files by text only (a name that is not
// UTF-8 cannot be reached) and renames its temporary file over whatever the
// target is, a device node included.
class SaveFile {
 public:
  explicit SaveFile(const QString& path);
  ~SaveFile();
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  // Whether the file could be opened; Error gives the reason when not.
  bool Ok() const { return file_.isOpen(); }
  const QString& Error() const { return error_; }
  // Where the bytes go (unbuffered: a failed write shows at once, with the
  // system's reason in errorString()).
  QIODevice& Device() { return file_; }
  // Whether the target is replaced only by Commit; otherwise the bytes reach
  // it as they are written.
  bool ReplacesTarget() const { return !temp_.isEmpty(); }

  // Finishes the file: syncs the temporary file and renames it over the
  // target. On failure it is removed and the target stays as it was.
  WriteResult Commit();
  // Gives the file up: the temporary file is removed.
  void Abort();

  // Whether `path` names a target that SaveFile replaces whole (a regular
  // file or none yet, and not one of the process's own descriptors), so that
  // it may be opened long before its turn without any effect on the target.
  static bool IsReplacedWhole(const QString& path);
  // Whether `path` may be opened long before its turn without any effect on
  // what anyone sees: a target replaced whole, or the null device (under
  // whatever name), which keeps nothing of what it is given.
  static bool MayOpenEarly(const QString& path);

 private:
  void Open(const QString& path);
  void Close();

  QFile file_;
  int fd_ = -1;
  QByteArray target_;  // the file renamed over, for a replacement
  QByteArray temp_;    // the temporary file, while there is one
  QString error_;
};

// The file an output named `path` writes: `path` with its symbolic links
// followed where files/linkrule.h allows. False with the reason when a link
// may not be followed ("/tmp/x.csv: a symbolic link of another user (uid
// 65534) in a folder others may write to, not followed") or the name cannot
// be resolved. Every output of the program goes through it.
bool OutputTarget(const QByteArray& path, QByteArray& target, QString* error);

// Opens `path` as a SaveFile, lets `write` fill it, and commits it.
// `write(QIODevice&)` returns false when a write failed.
WriteResult WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write);

}  // namespace kestrova
