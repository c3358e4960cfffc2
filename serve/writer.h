// The one writer of a server: requests hand their frames to a bounded queue
// and wait; a thread takes whatever has gathered and writes it to the archive
// in one transaction, so that many stations cost one commit. A request is
// answered once its frame is committed, or refused while the queue is full
// or the archive cannot be written (the station keeps the frame and sends it
// again).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "archive/archive.h"
#include "serve/form.h"

namespace kestrova {

class ForwardWriter {
 public:
  struct Limits {
    std::size_t queueFrames = 20000;                   // frames waiting at most
    std::size_t batchFrames = 5000;                    // frames in one transaction at most
    std::chrono::milliseconds restAfterFailure{1000};  // no write is tried this long after one failed
  };
  // Opens the archive (again, after it failed); throws ArchiveError.
  using Opener = std::function<std::unique_ptr<Archive>()>;
  // What the operator is told (an outage when it begins and ends).
  using Notice = std::function<void(const std::string& text)>;

  ForwardWriter(std::unique_ptr<Archive> archive, Opener reopen, Limits limits, Notice notice);
  ~ForwardWriter();
  ForwardWriter(const ForwardWriter&) = delete;
  ForwardWriter& operator=(const ForwardWriter&) = delete;

  enum class Result {
    Archived,     // committed (new, one more reception, or held already)
    QueueFull,    // not queued
    ArchiveDown,  // the archive could not be written; nothing of it was
    Stopping,     // the server is stopping
  };
  // Queues the frame and waits until it is written; from any thread.
  Result Submit(const FrameReport& report);

  // Writes what is queued and ends the writer; later Submits are refused.
  void Stop();

  struct Counts {
    ImportCounts written;
    std::uint64_t transactions = 0;
    std::uint64_t refusedFull = 0;
    std::uint64_t failed = 0;
  };
  Counts Current() const;

 private:
  // A request's frame and where its result goes: each request is woken
  // alone once its frame is written, not every waiting one with it.
  struct Item {
    const FrameReport* report;
    std::promise<Result> result;
  };
  void Run();
  Result Write(const std::vector<Item*>& items);
  std::int64_t StationId(const FrameReport& r);

  Opener reopen_;
  Limits limits_;
  Notice notice_;

  // The writer thread's.
  std::unique_ptr<Archive> archive_;
  std::map<std::string, std::pair<StationInfo, std::int64_t>> stations_;  // by name: as last written, and its id
  std::chrono::steady_clock::time_point failedAt_{};
  bool down_ = false;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item*> queue_;
  Counts counts_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kestrova
