#include "files/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/nativepath.h"

namespace kestrova {

namespace {

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Lets `write` fill the open descriptor `fd` through an unbuffered QFile, so
// that each write reaches the system at once and a failure comes with the
// system's reason. The descriptor stays open.
WriteResult Fill(int fd, const std::function<bool(QIODevice&)>& write) {
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
    return {false, file.errorString()};
  if (!write(file) || !file.flush()) return {false, file.errorString()};
  return {true, {}};
}

// The descriptor a name of this process's own open files stands for:
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N. Opening such a name
// anew would start a second offset into a redirected file (and replacing it
// would cut the file from the shell's output), so it is written through the
// open descriptor, where the process's other output goes too.
int OwnDescriptor(const QByteArray& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.startsWith(prefix)) continue;
    bool ok = false;
    const int fd = path.mid(qsizetype(std::strlen(prefix))).toInt(&ok);
    return ok && fd >= 0 && QByteArray::number(fd) == path.mid(qsizetype(std::strlen(prefix))) ? fd : -1;
  }
  return -1;
}

WriteResult WriteDirectly(const QByteArray& target, const std::function<bool(QIODevice&)>& write) {
  const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {false, SystemReason(errno)};
  WriteResult result = Fill(fd, write);
  if (::close(fd) != 0 && result.ok) result = {false, SystemReason(errno)};
  return result;
}

// Replaces (or creates) the regular file `target`: a new file beside it is
// filled, synced, and renamed over it.
WriteResult Replace(const QByteArray& target, const struct stat* existing,
                    const std::function<bool(QIODevice&)>& write) {
  const qsizetype slash = target.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
  const QByteArray name = target.mid(slash + 1);
  QByteArray temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = folder + '.' + name.left(200) + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    // 0666 less the umask, as for any new file.
    fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return {false, SystemReason(errno)};
  }
  WriteResult result;
  if (existing) {
    // The replacement keeps what the file was: its permission bits and owner.
    // Only root may give a file away; for others it is theirs already.
    [[maybe_unused]] const int ignored = ::fchown(fd, existing->st_uid, existing->st_gid);
    if (::fchmod(fd, existing->st_mode & 07777) != 0) result = {false, SystemReason(errno)};
  }
  if (result.error.isEmpty()) result = Fill(fd, write);
  if (result.ok && ::fsync(fd) != 0) result = {false, SystemReason(errno)};
  if (::close(fd) != 0 && result.ok) result = {false, SystemReason(errno)};
  if (result.ok && ::rename(temp.constData(), target.constData()) != 0) result = {false, SystemReason(errno)};
  if (!result.ok) ::unlink(temp.constData());
  return result;
}

}  // namespace

WriteResult WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write) {
  QByteArray target = NativePath(path);
  if (target.isEmpty()) return {false, SystemReason(ENOENT)};
  if (const int own = OwnDescriptor(target); own >= 0) {
    // What the process wrote through C stdio before comes first.
    std::fflush(nullptr);
    const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return {false, SystemReason(errno)};
    WriteResult result = Fill(fd, write);
    ::close(fd);
    return result;
  }
  struct stat st;
  if (::stat(target.constData(), &st) != 0) {
    if (errno != ENOENT) return {false, SystemReason(errno)};
    return Replace(target, nullptr, write);
  }
  if (S_ISDIR(st.st_mode)) return {false, QStringLiteral("Filename refers to a directory")};
  if (!S_ISREG(st.st_mode)) return WriteDirectly(target, write);
  // A symbolic link stays; the file it names is replaced.
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(target.toStdString(), error);
  if (error) return {false, SystemReason(error.value())};
  target = QByteArray::fromStdString(resolved.native());
  // The user's right to change the file, not the folder's, decides; root may.
  if (::access(target.constData(), W_OK) != 0)
    return {false, QStringLiteral("%1 (mode %2), not replaced")
                       .arg(SystemReason(errno))
                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))};
  return Replace(target, &st, write);
}

}  // namespace kestrova
