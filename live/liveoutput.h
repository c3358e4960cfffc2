// An output fed as a live run's records arrive (JSON Lines, say). It is
// written by a thread of its own through a bounded queue, so that neither the
// recording nor the archive nor the decoding ever waits for its reader: a
// reader that stops reading stalls the output alone.
//
// While bytes wait and none has been taken for OutputStallMs, the output is
// stalled: the lines queue in memory, up to the output's capacity. A line
// that finds the queue full gives the output up: that line and every later
// one are left out (the output stays a whole prefix of the records, written
// as the reader takes it), and the run's exit status says so. A write error
// fails the output.
#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova {

enum class OutputState { Flowing, Stalled, GivenUp, Failed };

// What the writer of an output has seen.
struct OutputFacts {
  std::size_t queued = 0;      // bytes not written yet
  qint64 msSinceProgress = 0;  // since bytes were last taken (or began to wait)
  bool overflowed = false;     // a line found the queue full
  bool failed = false;         // a write failed
};

inline constexpr qint64 OutputStallMs = 2000;

// Failed, else given up, else stalled once bytes have waited OutputStallMs
// without any being taken, else flowing.
OutputState StateOf(const OutputFacts& facts);

class LiveOutput {
 public:
  // About five minutes of JSON Lines at 200 frames a second.
  static constexpr std::size_t DefaultCapacity = std::size_t{64} << 20;

  // `what` says what it is ("JSON output"), `where` where it goes
  // ("standard output", a shown path). `fd` is closed at the end if `owned`.
  LiveOutput(QString what, QString where, int fd, bool owned, std::size_t capacity = DefaultCapacity);
  // Gives up whatever is still queued and stops the writer.
  ~LiveOutput();
  LiveOutput(const LiveOutput&) = delete;
  LiveOutput& operator=(const LiveOutput&) = delete;

  // Called on the writer's thread when a write has failed.
  void SetFailureNotice(std::function<void()> notice);

  // Queues `bytes` (whole lines); left out once the output is given up or failed.
  void Write(std::string bytes);

  OutputFacts Facts() const;
  OutputState State() const { return StateOf(Facts()); }
  std::uint64_t LinesLost() const;

  // Waits until all that is queued is written, but no longer than `limit`
  // and, after a stop request (live/stopsignals.h), than its grace period;
  // then stops the writer. False when anything was left out, with the reason
  // in Error().
  static constexpr std::chrono::milliseconds NoLimit = std::chrono::milliseconds::max();
  bool Finish(std::chrono::milliseconds limit = NoLimit);
  QString Error() const;

  const QString& What() const { return what_; }
  const QString& Where() const { return where_; }
  std::size_t Capacity() const { return capacity_; }

  // What the operator is told when the output enters `state`, without the
  // program's name: "standard output: the JSON output is not being read; ...".
  QString Notice(OutputState state) const;
  // For a status line: "JSON output to standard output not being read";
  // empty while it flows.
  QString StatusText() const;

 private:
  void Run();
  bool WriteOut(const std::string& bytes, QString* error);
  void StopWriter();

  const QString what_, where_;
  const int fd_;
  const bool owned_;
  const std::size_t capacity_;
  int wakeFd_ = -1;  // an eventfd that ends the writer's waits

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::size_t queued_ = 0;  // bytes queued or being written
  std::chrono::steady_clock::time_point lastProgress_;
  bool overflowed_ = false, failed_ = false, quit_ = false;
  std::uint64_t lost_ = 0;  // lines left out
  QString error_;
  std::function<void()> failureNotice_;
  std::thread writer_;
};

}  // namespace kestrova
