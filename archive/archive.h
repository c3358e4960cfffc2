// The mission archive: frames from every station stored once, with who heard
// them, where and when, and their decoded records in typed tables. One
// interface, two engines: a path is a SQLite file, a postgresql:// or
// postgres:// URI a PostgreSQL database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/sourcekey.h"
#include "archive/target.h"

namespace kestrova {

class ArchiveEngine;

// Every failure of the archive: a message for the operator, with any
// password in it masked.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A query ended by Archive::Interrupt: the run was stopped, nothing failed.
class ArchiveStopped : public ArchiveError {
 public:
  using ArchiveError::ArchiveError;
};

// How long a connection waits for a lock another program holds on the
// archive: after NoticeMs it says whom it waits for, after LimitMs it gives
// up with an ArchiveError (milliseconds).
inline constexpr int DefaultLockNoticeMs = 2000;
inline constexpr int DefaultLockLimitMs = 60000;

struct ArchiveWaits {
  int noticeMs = DefaultLockNoticeMs;
  int limitMs = DefaultLockLimitMs;
  // "waiting for another program writing to mission.db (pid 4242,
  // kestrova-decode)...": called on the waiting thread, once per wait.
  std::function<void(const std::string& message)> notice;
  // Asked while waiting (also while the archive is being opened, before
  // Interrupt can reach it): true ends the wait with ArchiveStopped.
  std::function<bool()> stopped;
};

// The schema this program writes. An archive of a newer version is refused
// untouched; an older one is brought up to this in one transaction.
inline constexpr int ArchiveSchemaVersion = 8;

// Two receptions of the same bytes whose times lie at most this far apart are
// one transmission (milliseconds; the default of ArchiveOptions).
inline constexpr std::int64_t DefaultDuplicateWindowMs = 10 * 60 * 1000;

struct StationInfo {
  std::string name;     // bytes as given (need not be UTF-8)
  std::string locator;  // Maidenhead, may be empty
  std::optional<double> latitude, longitude;
};

// What one import added.
struct ImportCounts {
  std::uint64_t newFrames = 0;    // frames not in the archive before
  std::uint64_t duplicates = 0;   // frames another reception had stored already
  std::uint64_t receptions = 0;   // receptions added
  std::uint64_t alreadyHere = 0;  // receptions the archive held already (re-import)
};

// One archived frame as a replay delivers it.
struct ArchivedFrame {
  std::int64_t id = 0;
  int command = 0;         // KISS command byte of the frame as received
  std::string_view bytes;  // the frame, KISS removed, without the command byte
  std::string_view stamp;  // the stamp text current when it was received (Windows-1252)
  std::optional<std::int64_t> timeMs;
};

// Which frames a replay or a pass list takes. Without a station every frame
// once, in time order (frames without a time last, in the order they reached
// the archive), with the stamp of its first reception; with a station that
// station's receptions in the order it made them, with its own stamps. A time
// range leaves out frames without a time.
struct FrameRange {
  std::optional<std::int64_t> sinceMs, untilMs;  // inclusive, ms since the epoch (UTC)
  std::optional<std::string> station;
};

// One pass over the stations: receptions grouped by the pass rule.
struct PassSummary {
  std::int64_t startMs = 0, endMs = 0;
  std::uint64_t frames = 0;        // receptions
  std::uint64_t uniqueFrames = 0;  // frames
  std::uint64_t type1 = 0, type2 = 0;
  std::vector<std::pair<std::string, std::uint64_t>> stations;  // name, receptions; by name
};

// Frames written in one transaction at most (the default of ArchiveOptions).
inline constexpr std::size_t DefaultBatchFrames = 20000;

struct ArchiveOptions {
  std::int64_t duplicateWindowMs = DefaultDuplicateWindowMs;
  // What an import cut off anywhere leaves is whole batches; what it stores
  // does not depend on their size.
  std::size_t batchFrames = DefaultBatchFrames;
  // Import progress: bytes of the current file done and its size.
  std::function<void(const std::string& file, std::uint64_t done, std::uint64_t total)> progress;
  // Readable once the import is to stop (a self-pipe), or -1. The frames read
  // until then are still written, so that a stopped import from a pipe loses
  // none of them; ImportFile then returns with `stopped` set.
  int stopFd = -1;
};

class Archive {
 public:
  // Opens the archive at `target` to write, creating it (and its schema)
  // when `create` and it does not exist yet; or, without `create`, only to
  // read: nothing is written (a SQLite file is opened read-only and left
  // without a log beside it), and a schema that is not this program's is
  // refused. Throws ArchiveError.
  static std::unique_ptr<Archive> Open(const std::string& target, bool create, const ArchiveWaits& waits = {});
  ~Archive();

  // Ends the query running now, or the next one, with ArchiveStopped; every
  // later query too. Callable from any thread while the archive exists.
  void Interrupt();

  // The target as it may be shown: a URI's password masked.
  const std::string& Shown() const { return shown_; }

  // Adds or updates a station; returns its id.
  std::int64_t Station(const StationInfo& station);

  // An import over several files: the counts so far and the stamp, which
  // carries over from file to file as in a decoding run.
  struct ImportState {
    ImportCounts counts;
    std::string stamp;
    bool stopped = false;  // an import ended by ArchiveOptions::stopFd
  };

  // Imports one capture file as received by `stationId`. The capture is
  // known by its first bytes (sourcekey.h), whatever its name or however it
  // is piped: the same capture again, or a recording that grew since, adds
  // only what the archive lacks. `sourceName` is the name shown for it (the
  // file name as given), kept beside it. Throws
  // ArchiveError for the archive's faults, returns false with `error` set
  // when the file cannot be read (what was read is kept). Frames are written
  // in batches, each one transaction: an import cut off anywhere leaves whole
  // batches, and importing the file again adds what is missing.
  bool ImportFile(std::int64_t stationId, const std::string& path, const std::string& sourceName,
                  const ArchiveOptions& options, ImportState& state, std::string& error);

  // Imports frames received live from `source` (a ListeningKey): each is
  // the KISS-removed frame with its command byte first, whole, the stamp
  // current at its arrival and its byte offset in the stream.
  struct LiveFrame {
    std::string frame;
    std::string stamp;
    std::int64_t offset = 0;
  };
  void ImportFrames(std::int64_t stationId, const SourceKey& source, const std::vector<LiveFrame>& frames,
                    const ArchiveOptions& options, ImportCounts& counts);

  // A frame a station forwarded over HTTP (kestrova-serve): the frame
  // without KISS, its KISS command byte apart, and its time.
  struct ForwardedFrame {
    std::int64_t stationId = 0;
    int command = 0;
    std::string bytes;
    std::int64_t timeMs = 0;  // 0 to 2^42 (ForwardedOffset)
    std::string stamp;
  };
  // Imports forwarded frames in one transaction, each one more reception by
  // its station through the same identity rule as a capture's (the
  // station's receptions are those of ForwardedKey's source, at
  // ForwardedOffset): a frame forwarded again is the reception the archive
  // has, a frame two stations forwarded is stored once with both receptions.
  // Throws ArchiveError, and then nothing of them is written.
  void ImportForwarded(std::span<const ForwardedFrame> frames, const ArchiveOptions& options, ImportCounts& counts);

  // Calls `each` for the frames of `range` in order; stops when it returns false.
  void Replay(const FrameRange& range, const std::function<bool(const ArchivedFrame&)>& each);
  // How many frames a Replay of `range` delivers.
  std::uint64_t Count(const FrameRange& range);

  // The passes of `range` (its station filter picks the receptions).
  // `poll`, if given, is called every so many receptions read; it may throw
  // to abandon the list.
  std::vector<PassSummary> Passes(const FrameRange& range, const std::function<void()>& poll = {});

 private:
  Archive(std::unique_ptr<ArchiveEngine> engine, std::string shown);
  std::unique_ptr<ArchiveEngine> engine_;
  std::string shown_;
};

}  // namespace kestrova
