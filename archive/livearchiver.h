// Archiving a live reception as it arrives. The received bytes are cut into
// frames on the receiving thread and queued in memory; a worker thread writes
// them, each within moments of its arrival. While the archive cannot be
// reached the frames wait in the queue (bounded) and are written when it is
// back. A write repeated after a failure adds nothing twice: a reception is
// keyed by its station, its source and its byte offset there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "archive/archive.h"
#include "capture/kiss.h"

namespace kestrova {

class LiveArchiver {
 public:
  // What the operator is told, from the worker thread (or the caller's for a
  // full queue): an outage once when it begins, and when the archive is back.
  using NoticeHandler = std::function<void(const std::string& text)>;

  // Frames held while the archive cannot be reached, by default: about an
  // hour of a busy downlink.
  static constexpr std::size_t DefaultCapacity = 200000;

  // `archive` is open already (so that a wrong target is refused before
  // listening starts); `target` reopens it after an outage. `source` names
  // this reception in the archive (the TNC, and when listening began); the
  // archive knows it by a key of its own (ListeningKey), so that the byte
  // offsets of two listenings never meet.
  LiveArchiver(std::unique_ptr<Archive> archive, std::string target, StationInfo station, std::string source,
               NoticeHandler notice, std::size_t capacity = DefaultCapacity);
  ~LiveArchiver();
  LiveArchiver(const LiveArchiver&) = delete;
  LiveArchiver& operator=(const LiveArchiver&) = delete;

  // Received bytes with their receive stamp ("2026-12-13 08:31:07.123 UTC"),
  // as the recording gets them: frames take the stamp of the stream's last
  // metadata record, or their receive stamp while it has carried none.
  void AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp);
  // The connection ended: a frame in progress is dropped.
  void EndOfInput();

  // Writes what is queued, waiting at most `outage` for an archive that
  // cannot be reached, and stops the worker. Returns the frames left
  // unwritten (still in the recording, if any).
  std::uint64_t Finish(std::chrono::milliseconds outage);

  struct Counts {
    ImportCounts written;       // what the archive took
    std::uint64_t waiting = 0;  // queued, not written yet
    std::uint64_t dropped = 0;  // not queued: the queue was full
    bool reachable = true;
  };
  Counts Current() const;
  const std::string& Shown() const { return shown_; }

 private:
  void OnFrame(const Frame& f);
  void Run();
  bool Write(const std::vector<Archive::LiveFrame>& frames);
  void Notice(const std::string& text);

  std::string target_, shown_;
  SourceKey source_;  // this listening, unlike any other (also one begun in the same millisecond)
  StationInfo station_;
  NoticeHandler notice_;
  std::size_t capacity_;

  // The receiving thread's.
  KissReader reader_;
  std::int64_t consumed_ = 0;  // bytes of the stream so far
  std::int64_t opening_ = 0;   // offset of the FEND that opened the frame in the reader
  std::string receiveStamp_, metadataStamp_;
  bool streamHasMetadata_ = false;

  // The worker's.
  std::unique_ptr<Archive> archive_;
  std::int64_t stationId_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Archive::LiveFrame> queue_;
  Counts counts_;
  bool fullSaid_ = false;
  bool stop_ = false;
  std::chrono::steady_clock::time_point giveUpAt_;
  std::thread worker_;
};

}  // namespace kestrova
