#include "telemetry/filerun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kestrova {
namespace {

struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to n bytes at offset; -1 with errno set on failure.
ssize_t ReadAt(int fd, std::uint8_t* buf, std::size_t n, std::uint64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Offset of the first FEND at or after `from`, or -1 when there is none (or
// the file cannot be read there).
std::int64_t FendAtOrAfter(int fd, std::uint64_t from, std::uint8_t* buf, std::size_t bufSize) {
  for (;;) {
    const ssize_t n = ReadAt(fd, buf, bufSize, from);
    if (n <= 0) return -1;
    if (const void* f = std::memchr(buf, FEND, static_cast<std::size_t>(n)))
      return static_cast<std::int64_t>(from) + (static_cast<const std::uint8_t*>(f) - buf);
    from += static_cast<std::uint64_t>(n);
  }
}

// Whether the system leaves a core idle for a second thread now.
bool SecondCoreFree() {
  const unsigned cores = std::thread::hardware_concurrency();
  double load = 0;
  return cores >= 2 && ::getloadavg(&load, 1) == 1 && load <= cores - 1.0;
}

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

constexpr std::size_t BlockSize = Decoder::BlockSize;

// Reads the next block of a file being decoded. The wait for data (a FIFO)
// gives way to the observer's stop request; a read that a signal interrupted
// is tried again, unless the observer's Progress then says to stop. On a
// stop `stopped` is set and -1 returned; otherwise -1 with errno as read left
// it.
ssize_t ReadBlock(int fd, std::uint8_t* buf, std::uint64_t done, std::uint64_t total, DecodeObserver& observer,
                  bool& stopped) {
  stopped = false;
  for (;;) {
    if (!WaitReadable(fd, observer.StopFd())) {
      stopped = true;
      return -1;
    }
    const ssize_t n = ::read(fd, buf, BlockSize);
    if (n >= 0 || errno != EINTR) return n;
    if (!observer.Progress(done, total)) {
      stopped = true;
      return -1;
    }
  }
}

}  // namespace

bool WaitReadable(int fd, int stopFd) {
  if (stopFd < 0) return true;
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0)
    if (errno != EINTR) return true;  // the read says what is wrong
  return !(fds[1].revents & POLLIN);
}

Cores CoresFromEnvironment(Cores otherwise) {
  if (EnvironmentSet("KESTROVA_SERIAL")) return Cores::Serial;
  if (EnvironmentSet("KESTROVA_PARALLEL")) return Cores::Split;
  return otherwise;
}

bool UseSecondCore(Cores cores) { return cores == Cores::Split || (cores == Cores::Auto && SecondCoreFree()); }

FileRun::FileRun(Decoder& decoder) : decoder_(decoder) {}
FileRun::~FileRun() {
  if (stepFd_ >= 0) ::close(stepFd_);
}

bool FileRun::Open(const std::filesystem::path& path, DecodeObserver& observer) {
  if (stepFd_ >= 0) ::close(stepFd_);
  currentFile_ = path.string();
  decoder_.AbandonInput();
  stepFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (stepFd_ < 0) {
    observer.FileFailed(currentFile_, std::strerror(errno));
    observer.EndOfFile(currentFile_);
    return false;
  }
  struct stat st {};
  const bool regular = ::fstat(stepFd_, &st) == 0 && S_ISREG(st.st_mode);
  stepTotal_ = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
  stepDone_ = 0;
  ::posix_fadvise(stepFd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (sink_) sink_->ExpectBytes(stepTotal_);
  if (!block_) block_ = std::make_unique<std::uint8_t[]>(BlockSize);
  return true;
}

bool FileRun::Step(DecodeObserver& observer) {
  if (stepFd_ < 0) return false;
  bool stopped;
  const ssize_t n = ReadBlock(stepFd_, block_.get(), stepDone_, stepTotal_, observer, stopped);
  bool more = n > 0;
  if (n < 0 && !stopped) observer.FileFailed(currentFile_, std::strerror(errno));
  if (more) {
    decoder_.FeedBlock(block_.get(), static_cast<std::size_t>(n), observer);
    stepDone_ += static_cast<std::uint64_t>(n);
    if (!observer.Progress(stepDone_, stepTotal_)) {
      decoder_.AbandonInput();  // abandoned: a frame cut off here is not delivered
      more = false;
    }
  } else if (stopped) {
    decoder_.AbandonInput();
  } else {
    decoder_.FinishInput(observer);
  }
  if (more) return true;
  ::close(stepFd_);
  stepFd_ = -1;
  observer.EndOfFile(currentFile_);
  return false;
}

bool FileRun::Decode(const std::filesystem::path& path, DecodeObserver& observer) {
  currentFile_ = path.string();
  decoder_.AbandonInput();

  FileHandle file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    observer.FileFailed(currentFile_, std::strerror(errno));
    observer.EndOfFile(currentFile_);
    return false;
  }
  struct stat st {};
  const bool regular = ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::uint64_t total = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  if (sink_) sink_->ExpectBytes(total);

  if (!block_) block_ = std::make_unique<std::uint8_t[]>(BlockSize);
  bool ok = false;
  bool done = false;
  const bool split = sink_ && sink_->CanSplit() && UseSecondCore(cores_);
  // A list of every frame's length or every beacon is made in file order:
  // the later half lists neither.
  if (split && total >= ParallelMinBytes && !observer.WantsFrameLengths() && !observer.WantsBeacons()) {
    const std::int64_t at = FendAtOrAfter(file.fd, total / 2, block_.get(), BlockSize);
    if (at > 0) {
      ok = DecodeHalves(file.fd, total, static_cast<std::uint64_t>(at), observer);
      done = true;
    }
  }
  if (!done) ok = DecodeSerial(file.fd, total, observer);
  observer.EndOfFile(currentFile_);
  return ok;
}

bool FileRun::DecodeSerial(int fd, std::uint64_t total, DecodeObserver& observer) {
  std::uint64_t done = 0;
  bool ok = true;
  for (;;) {
    bool stopped;
    const ssize_t n = ReadBlock(fd, block_.get(), done, total, observer, stopped);
    if (stopped) {
      decoder_.AbandonInput();
      return ok;
    }
    if (n < 0) {
      observer.FileFailed(currentFile_, std::strerror(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    decoder_.FeedBlock(block_.get(), static_cast<std::size_t>(n), observer);
    done += static_cast<std::uint64_t>(n);
    if (!observer.Progress(done, total)) {
      decoder_.AbandonInput();  // abandoned: a frame cut off here is not delivered
      return ok;
    }
  }
  decoder_.FinishInput(observer);
  return ok;
}

// The file's halves meet at a FEND at offset `split`. That byte ends the
// earlier half: it may close the frame open there, and no escape can be open
// across it (a FESC before a FEND is dropped). It also starts the later half,
// where it opens the first frame. The later half is decoded on a second
// thread into a sink of its own and joined to this one afterwards.
bool FileRun::DecodeHalves(int fd, std::uint64_t total, std::uint64_t split, DecodeObserver& observer) {
  const std::unique_ptr<SplitSink> laterSink = sink_->LaterHalf();
  laterSink->ExpectBytes(total - split);
  auto later = std::make_unique<Decoder>(*laterSink);
  later->ContinueStamp();

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> laterDone{0};
  int laterErrno = 0;
  std::thread worker([&, d = later.get()] {
    DecodeObserver quiet;
    auto buf = std::make_unique<std::uint8_t[]>(BlockSize);
    std::uint64_t offset = split;
    while (!stop.load(std::memory_order_relaxed)) {
      const ssize_t n = ReadAt(fd, buf.get(), BlockSize, offset);
      if (n < 0) {
        laterErrno = errno;
        break;
      }
      if (n == 0) break;
      d->FeedBlock(buf.get(), static_cast<std::size_t>(n), quiet);
      offset += static_cast<std::uint64_t>(n);
      laterDone.store(offset - split, std::memory_order_relaxed);
    }
    if (!stop.load()) d->FinishInput(quiet);
  });

  // The earlier half, [0, split], on this thread.
  const std::uint64_t end = split + 1;
  std::uint64_t offset = 0;
  bool ok = true;
  bool abandoned = false;
  while (offset < end) {
    const ssize_t n =
        ReadAt(fd, block_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(BlockSize, end - offset)), offset);
    if (n <= 0) {
      // The file shrank or failed under us: the rest is not read, as in one piece.
      if (n < 0) observer.FileFailed(currentFile_, std::strerror(errno));
      ok = n == 0;
      break;
    }
    decoder_.FeedBlock(block_.get(), static_cast<std::size_t>(n), observer);
    offset += static_cast<std::uint64_t>(n);
    if (!observer.Progress(offset + laterDone.load(std::memory_order_relaxed), total)) {
      abandoned = true;
      break;
    }
  }
  const bool whole = ok && !abandoned;
  if (!whole) stop = true;
  worker.join();
  if (abandoned) {
    decoder_.AbandonInput();
    return ok;
  }
  if (!ok) {
    decoder_.FinishInput(observer);
    return false;
  }
  decoder_.AbandonInput();  // the split FEND left no frame open
  // The later half's records in order, those before its first metadata
  // record with this half's last stamp; then its stamp and beacon.
  decoder_.TellStamp();
  sink_->JoinLater(*laterSink);
  decoder_.Join(*later, observer);
  if (laterErrno != 0) {
    observer.FileFailed(currentFile_, std::strerror(laterErrno));
    return false;
  }
  observer.Progress(split + laterDone.load(), total);
  return true;
}

}  // namespace kestrova
