#include "files/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/linkrule.h"
#include "files/nativepath.h"

namespace kestrova {

namespace {

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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

// A new file beside `target` for its replacement: the descriptor, or -1 with
// errno set.
int CreateBeside(const QByteArray& target, QByteArray& temp) {
  const qsizetype slash = target.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
  const QByteArray name = target.mid(slash + 1);
  for (int attempt = 0;; ++attempt) {
    temp = folder + '.' + name.left(200) + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    // 0666 less the umask, as for any new file.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST || attempt == 100) return fd;
  }
}

}  // namespace

bool OutputTarget(const QByteArray& path, QByteArray& target, QString* error) {
  const ResolvedPath resolved = ResolveForWriting(path.toStdString());
  if (resolved.error != 0) {
    *error = SystemReason(resolved.error);
    return false;
  }
  if (!resolved.Ok()) {
    const QByteArray link = QByteArray::fromStdString(resolved.refusedLink);
    *error = (link == path ? QString() : ShownPath(PathFromNative(link)) + QStringLiteral(": ")) +
             QStringLiteral("a symbolic link of another user (uid %1) in a folder others may write to, not followed")
                 .arg(resolved.refusedOwner);
    return false;
  }
  target = QByteArray::fromStdString(resolved.path);
  return true;
}

SaveFile::SaveFile(const QString& path) { Open(path); }

void SaveFile::Open(const QString& path) {
  QByteArray target = NativePath(path);
  auto fail = [this](const QString& reason) { error_ = reason; };
  if (target.isEmpty()) return fail(SystemReason(ENOENT));
  if (const int own = OwnDescriptor(target); own >= 0) {
    // What the process wrote through C stdio before comes first.
    std::fflush(nullptr);
    fd_ = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return fail(SystemReason(errno));
  } else {
    // From here on `target` is free of symbolic links: the file itself.
    if (QString reason; !OutputTarget(QByteArray(target), target, &reason)) return fail(reason);
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(SystemReason(errno));
    if (exists && S_ISDIR(st.st_mode)) return fail(QStringLiteral("Filename refers to a directory"));
    if (exists && !S_ISREG(st.st_mode)) {
      fd_ = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) return fail(SystemReason(errno));
    } else {
      if (exists) {
        // The user's right to change the file, not the folder's, decides; root may.
        if (::access(target.constData(), W_OK) != 0)
          return fail(QStringLiteral("%1 (mode %2), not replaced")
                          .arg(SystemReason(errno))
                          .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
      }
      QByteArray temp;
      fd_ = CreateBeside(target, temp);
      if (fd_ < 0) return fail(SystemReason(errno));
      temp_ = temp;
      target_ = target;
      if (exists) {
        // The replacement keeps what the file was: its permission bits and owner.
        // Only root may give a file away; for others it is theirs already.
        [[maybe_unused]] const int ignored = ::fchown(fd_, st.st_uid, st.st_gid);
        if (::fchmod(fd_, st.st_mode & 07777) != 0) {
          fail(SystemReason(errno));
          return Abort();
        }
      }
    }
  }
  if (!file_.open(fd_, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
    fail(file_.errorString());
    Abort();
  }
}

SaveFile::~SaveFile() { Abort(); }

void SaveFile::Close() {
  file_.close();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SaveFile::Abort() {
  Close();
  if (!temp_.isEmpty()) ::unlink(temp_.constData());
  temp_.clear();
}

WriteResult SaveFile::Commit() {
  if (!Ok()) {
    Abort();
    return {false, error_.isEmpty() ? QStringLiteral("not open") : error_};
  }
  WriteResult result{true, {}};
  if (!file_.flush()) result = {false, file_.errorString()};
  if (result.ok && !temp_.isEmpty() && ::fsync(fd_) != 0) result = {false, SystemReason(errno)};
  file_.close();
  if (::close(fd_) != 0 && result.ok) result = {false, SystemReason(errno)};
  fd_ = -1;
  if (result.ok && !temp_.isEmpty() && ::rename(temp_.constData(), target_.constData()) != 0)
    result = {false, SystemReason(errno)};
  if (result.ok) temp_.clear();
  Abort();  // on failure: the temporary file goes
  if (!result.ok) error_ = result.error;
  return result;
}

bool SaveFile::IsReplacedWhole(const QString& path) {
  QByteArray target = NativePath(path);
  if (target.isEmpty() || OwnDescriptor(target) >= 0) return false;
  // A link that may not be followed: refused by SaveFile, which writes nothing.
  if (QString reason; !OutputTarget(QByteArray(target), target, &reason)) return true;
  struct stat st;
  if (::stat(target.constData(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

bool SaveFile::MayOpenEarly(const QString& path) {
  if (IsReplacedWhole(path)) return true;
  QByteArray target = NativePath(path);
  if (target.isEmpty() || OwnDescriptor(target) >= 0) return false;
  if (QString reason; !OutputTarget(QByteArray(target), target, &reason)) return false;
  struct stat st, null;
  return ::stat(target.constData(), &st) == 0 && S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

WriteResult WriteFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write) {
  SaveFile file(path);
  if (!file.Ok()) return {false, file.Error()};
  if (!write(file.Device())) {
    const QString reason = file.Device().errorString();
    file.Abort();
    return {false, reason};
  }
  return file.Commit();
}

}  // namespace kestrova
