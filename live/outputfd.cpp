#include "live/outputfd.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/nativepath.h"
#include "files/savefile.h"

namespace kestrova {

namespace {

void (*waitingNotice)(const QString& path) = nullptr;

// Set on the first output wait after a stop request: the grace period runs
// from there.
QElapsedTimer& GraceClock() {
  static QElapsedTimer clock;
  return clock;
}

QString Reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

int StopAllowanceMs() {
  if (!StopRequested()) return -1;
  QElapsedTimer& clock = GraceClock();
  if (!clock.isValid()) clock.start();
  return static_cast<int>(std::max<qint64>(0, StopGraceMs - clock.elapsed()));
}

void SetWaitingNotice(void (*waiting)(const QString& path)) { waitingNotice = waiting; }

bool WriteFully(int fd, const char* data, std::size_t n, QString* error) {
  while (n > 0) {
    // Waiting for room: a pipe that reports room takes PIPE_BUF bytes
    // without blocking.
    pollfd p[2] = {{fd, POLLOUT, 0}, {StopRequestFd(), POLLIN, 0}};
    const int allowance = StopAllowanceMs();
    const nfds_t count = (allowance < 0 && StopRequestFd() >= 0) ? 2 : 1;
    const int r = ::poll(p, count, allowance);
    if (r < 0) {
      if (errno == EINTR) continue;
      *error = Reason(errno);
      return false;
    }
    if (r == 0) {
      *error = QStringLiteral("not read on, given up at the stop");
      return false;
    }
    if (count == 2 && p[1].revents != 0) continue;  // stop requested: wait only within the grace period
    const ssize_t w = ::write(fd, data, std::min<std::size_t>(n, PIPE_BUF));
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      *error = Reason(errno);
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int OpenOutput(const QString& path, int flags, QString* error) {
  // Symbolic links are followed by the one rule of every output.
  QByteArray native;
  if (!OutputTarget(NativePath(path), native, error)) return -1;
  bool told = false;
  for (;;) {
    // Non-blocking, so that a FIFO without a reader fails with ENXIO instead
    // of holding the run in open().
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | flags, 0666);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno == EINTR) continue;
    if (errno != ENXIO) {
      *error = Reason(errno);
      return -1;
    }
    // Without a stop request to wait on (the window), never wait.
    if (StopRequestFd() < 0) {
      *error = QStringLiteral("a FIFO that no program reads");
      return -1;
    }
    if (!told && waitingNotice) waitingNotice(path);
    told = true;
    if (StopRequested()) {
      *error = QStringLiteral("no reader opened it before the stop");
      return -1;
    }
    pollfd p{StopRequestFd(), POLLIN, 0};
    ::poll(&p, 1, 100);
  }
}

}  // namespace kestrova
