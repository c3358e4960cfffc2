/*
 * Passes text lines to a file descriptor from a writer thread, so a slow or stopped reader never
 * blocks the caller. Write queues strings under the mutex up to capacity_. Run takes them in
 * batches, and WriteOut writes them in PIPE_BUF pieces while polling both the descriptor and an
 * eventfd that StopWriter signals. Facts, StateOf, Notice and StatusText report from the shared
 * counters. Finish waits for the queue to drain within a limit and then stops the writer, and the
 * destructor also stops it before closing the eventfd.
 */
#include "live/liveoutput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "live/outputfd.h"

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;

QString Reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Whole MiB rounded down, with anything under one MiB shown as 1: 3,500,000 bytes gives '3 MiB'.
QString Size(std::size_t bytes) { return QStringLiteral("%1 MiB").arg(bytes >> 20 ? bytes >> 20 : 1); }

}  // namespace

// Failed takes precedence over GivenUp. A stall needs queued bytes, so an empty queue is Flowing
// however long ago the last write was.
OutputState StateOf(const OutputFacts& facts) {
  if (facts.failed) return OutputState::Failed;
  if (facts.overflowed) return OutputState::GivenUp;
  if (facts.queued > 0 && facts.msSinceProgress >= OutputStallMs) return OutputState::Stalled;
  return OutputState::Flowing;
}

LiveOutput::LiveOutput(QString what, QString where, int fd, bool owned, std::size_t capacity)
    : what_(std::move(what)), where_(std::move(where)), fd_(fd), owned_(owned), capacity_(capacity) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  lastProgress_ = Clock::now();
  // The thread is started last, after every field it reads has been set.
  writer_ = std::thread(&LiveOutput::Run, this);
}

LiveOutput::~LiveOutput() {
  StopWriter();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void LiveOutput::SetFailureNotice(std::function<void()> notice) {
  std::lock_guard lock(mutex_);
  failureNotice_ = std::move(notice);
}

void LiveOutput::Write(std::string bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // overflowed_ is never cleared, so once one Write is refused, every later one is refused too,
    // even after room frees up. Outputs that have failed or been stopped count their lost lines
    // but are not marked overflowed.
    if (quit_ || failed_ || overflowed_ || queued_ + bytes.size() > capacity_) {
      // From the first line left out on, none is written: the output stays a
      // whole prefix of the records.
      if (!failed_ && !quit_) overflowed_ = true;
      // Losses are counted as newlines, so a refused string without '\n' adds nothing.
      lost_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
      return;
    }
    // The stall clock restarts when the queue goes from empty to non-empty, so idle time
    // beforehand never counts as a stall.
    if (queued_ == 0) lastProgress_ = Clock::now();  // waiting begins now
    queued_ += bytes.size();
    queue_.push_back(std::move(bytes));
  }
  changed_.notify_all();
}

OutputFacts LiveOutput::Facts() const {
  std::lock_guard lock(mutex_);
  OutputFacts facts;
  facts.queued = queued_;
  facts.msSinceProgress = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress_).count();
  facts.overflowed = overflowed_;
  facts.failed = failed_;
  return facts;
}

std::uint64_t LiveOutput::LinesLost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

QString LiveOutput::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void LiveOutput::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // quit_ is checked before anything is taken, so strings still queued at stop are not written;
    // StopWriter has already counted them as lost.
    changed_.wait(lock, [&] { return !queue_.empty() || quit_; });
    if (quit_) return;
    // Lines go out together while many wait.
    std::string bytes = std::move(queue_.front());
    queue_.pop_front();
    // Joins strings while the total stays within 64 KiB; a single larger string still goes out
    // whole.
    while (!queue_.empty() && bytes.size() + queue_.front().size() <= 65536) {
      bytes += queue_.front();
      queue_.pop_front();
    }
    // Unlocked during the write so that Write and Facts keep working; WriteOut relocks briefly
    // after each piece to lower queued_.
    lock.unlock();
    QString error;
    const bool ok = WriteOut(bytes, &error);
    lock.lock();
    if (!ok) {
      if (quit_) {  // stopped while waiting
        lost_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        return;
      }
      failed_ = true;
      error_ = error;
      lost_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
      // Everything still queued is dropped and counted. queued_ is set to zero so that Finish
      // stops waiting. The notice is called while the mutex is held.
      for (const std::string& left : queue_)
        lost_ += static_cast<std::uint64_t>(std::count(left.begin(), left.end(), '\n'));
      queue_.clear();
      queued_ = 0;
      changed_.notify_all();
      if (failureNotice_) failureNotice_();
      return;
    }
    changed_.notify_all();
  }
}

// Writes on the writer's thread. A pipe that reports room takes PIPE_BUF
// bytes without blocking, so the wait stays in poll, where the wake-up of
// StopWriter ends it.
bool LiveOutput::WriteOut(const std::string& bytes, QString* error) {
  const char* data = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    // The -1 timeout means only room on the output or the wake-up ends the wait.
    pollfd p[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      *error = Reason(errno);
      return false;
    }
    // Any event on the eventfd means StopWriter has asked to stop; the unwritten rest is
    // abandoned, and Run counts its lines.
    if (p[1].revents != 0) return false;
    const ssize_t w = ::write(fd_, data, std::min<std::size_t>(n, PIPE_BUF));
    if (w < 0) {
      // EAGAIN happens on a non-blocking descriptor that filled up between poll and write; the
      // loop goes back to poll.
      if (errno == EINTR || errno == EAGAIN) continue;
      *error = Reason(errno);
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    std::lock_guard lock(mutex_);
    queued_ -= static_cast<std::size_t>(w);
    lastProgress_ = Clock::now();
  }
  return true;
}

void LiveOutput::StopWriter() {
  {
    std::lock_guard lock(mutex_);
    // After the first join writer_ is no longer joinable, so later calls, such as the destructor's
    // after Finish, return here.
    if (!writer_.joinable()) return;
    quit_ = true;
    for (const std::string& left : queue_)
      lost_ += static_cast<std::uint64_t>(std::count(left.begin(), left.end(), '\n'));
    queue_.clear();
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0) {
    // Writing 1 makes the eventfd readable, which ends a poll in WriteOut; notify_all covers a
    // writer that is waiting for queue items.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  }
  writer_.join();
  // The descriptor is closed only when owned, and only after the thread has stopped writing to it.
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool LiveOutput::Finish(std::chrono::milliseconds limit) {
  // NoLimit means no deadline: time_point::max() is never reached.
  const bool bounded = limit != NoLimit;
  const Clock::time_point deadline = bounded ? Clock::now() + limit : Clock::time_point::max();
  {
    std::unique_lock lock(mutex_);
    while (!failed_ && queued_ > 0) {
      // Re-read on every turn. A value of 0 gives up at once, a negative value waits 100 ms per
      // turn, and a positive value waits at most itself or 100 ms, whichever is smaller.
      const int allowance = StopAllowanceMs();
      if (allowance == 0 || Clock::now() >= deadline) {
        error_ = allowance == 0 ? QStringLiteral("not read on, given up at the stop")
                                : QStringLiteral("not read on, given up at the end of listening");
        break;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(allowance < 0 ? 100 : std::min(allowance, 100)));
    }
  }
  // Read before StopWriter, which drops and counts whatever is still queued.
  const bool drained = Facts().queued == 0;
  StopWriter();
  std::lock_guard lock(mutex_);
  // True only when everything was written, the write never failed and no line was ever refused.
  return drained && !failed_ && !overflowed_;
}

QString LiveOutput::Notice(OutputState state) const {
  const QString the = where_ + QStringLiteral(": the ") + what_;
  switch (state) {
    case OutputState::Flowing: return the + QStringLiteral(" is being read again");
    case OutputState::Stalled:
      return the + QStringLiteral(
                       " is not being read; its lines wait in memory (up to %1), the recording and the "
                       "archive go on")
                       .arg(Size(capacity_));
    case OutputState::GivenUp:
      return the + QStringLiteral(
                       " was not read while %1 of its lines waited: given up, later records are left "
                       "out of it; the recording and the archive keep every frame")
                       .arg(Size(capacity_));
    // The failure text is the write error recorded by Run, not a state description.
    case OutputState::Failed: return where_ + QStringLiteral(": ") + Error();
  }
  return {};
}

QString LiveOutput::StatusText() const {
  const QString to = what_ + QStringLiteral(" to ") + where_;
  switch (State()) {
    case OutputState::Flowing: return {};
    case OutputState::Stalled: return to + QStringLiteral(" not being read");
    case OutputState::GivenUp: return to + QStringLiteral(" given up: not read");
    case OutputState::Failed: return to + QStringLiteral(" failed: ") + Error();
  }
  return {};
}

}  // namespace kestrova
