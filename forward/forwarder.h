// Forwarding frames to one URL: frames handed over go to the URL's spool
// (forward/spool.h) and are posted one after the other by a thread of the
// forwarder's own, so that the caller (a live reception's receiving thread)
// never waits for the network or the disk. What DecideRetry says of each
// reply decides: sent and refused frames leave the spool, others are retried
// with back-off; the spool keeps them across restarts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "forward/spool.h"
#include "forward/target.h"

namespace kestrova {

class Forwarder {
 public:
  // What the operator is told, from the forwarder's thread: an outage when
  // it begins and when it ends, a full spool, each refused frame with the
  // server's reason. The text may quote the server's reply: escape it.
  using NoticeHandler = std::function<void(const std::string& text)>;

  // Frames kept in memory on their way to the spool, at most.
  static constexpr std::size_t QueueLimit = 100000;
  // The spool's size, by default: about 150,000 frames, some ten hours of
  // the satellite's downlink.
  static constexpr std::uint64_t DefaultSpoolCapacity = std::uint64_t{64} << 20;

  Forwarder(ForwardTarget target, NoticeHandler notice);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // Opens the spool at `spoolPath` and starts posting what waits there.
  bool Start(const std::string& spoolPath, std::uint64_t capacity, std::string* error);

  // Hands over one form-encoded body; never waits (a body that finds
  // QueueLimit bodies on their way to the spool is dropped and counted).
  void Add(std::string body);
  // The same, but waits while the queue is full (a capture file's frames,
  // read faster than the spool takes them).
  void AddWaiting(std::string body);

  // Posts what waits until none does, or until no frame has been answered
  // for `quiet`, then stops. Meanwhile a retry waits at most 2 s (a longer
  // back-off or Retry-After is cut short: the run is ending). Whatever is left stays in the spool for the
  // next run. `giveUp` (asked every 100 ms) ends the wait early. Returns the
  // frames left.
  std::uint64_t Finish(std::chrono::milliseconds quiet, const std::function<bool()>& giveUp = {});

  struct Counts {
    std::uint64_t sent = 0, refused = 0;
    std::uint64_t waiting = 0;  // in the spool or on the way there
    std::uint64_t dropped = 0;  // not spooled: the spool was full (or could not be written)
    bool reachable = true;      // the last post was answered
    bool full = false;          // the spool is full: new frames are dropped
    std::string problem;        // the last failure's reason, while it lasts
  };
  Counts Current() const;
  const ForwardTarget& Target() const { return target_; }
  const std::string& SpoolPath() const { return spoolPath_; }

  // "http://host/api: 120 sent, 3 waiting in the spool, 1 refused"
  std::string StatusText() const;

 private:
  void Run();
  void Notice(const std::string& text);

  const ForwardTarget target_;
  NoticeHandler notice_;
  std::string spoolPath_;
  std::unique_ptr<ForwardSpool> spool_;  // the worker's once started

  mutable std::mutex mutex_;
  std::condition_variable wake_, changed_;
  std::deque<std::string> queue_;
  Counts counts_;
  bool draining_ = false;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace kestrova
