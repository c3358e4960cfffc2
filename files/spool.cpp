/*
 * Opens a temporary file with no name in the system temporary folder for reading and writing.
 * CopyTo later copies everything from the start into another device.
 */
#include "files/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files/savefile.h"

namespace kestrova {

Spool::Spool() {
  const QByteArray folder = QFile::encodeName(QDir::tempPath());
  // O_TMPFILE makes a file with no name that only this descriptor reaches.
  int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, removed at once.
    QByteArray name = folder + "/kestrova-spool-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // Unlinked at once, so the file goes when the descriptor closes.
    if (fd >= 0) ::unlink(name.constData());
  }
  if (fd < 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  // AutoCloseHandle hands the descriptor to file_; it is closed here only when the open fails.
  if (!file_.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    error_ = file_.errorString();
    ::close(fd);
  }
}

bool Spool::CopyTo(QIODevice& out) {
  // Reading restarts at offset 0. Afterwards the position is at the end, so later writes append.
  if (!Ok() || !file_.seek(0)) return false;
  constexpr qint64 Chunk = 1 << 20;
  const std::unique_ptr<char[]> buf(new char[Chunk]);
  for (;;) {
    const qint64 n = file_.read(buf.get(), Chunk);
    if (n < 0) {
      error_ = file_.errorString();
      return false;
    }
    if (n == 0) return true;
    // A failed write leaves its reason in out.errorString(), not in error_.
    if (!WriteFully(out, buf.get(), n)) return false;
  }
}

}  // namespace kestrova
