// What an archive engine does: storage and queries. The rules (which frames
// are one transmission, identity.h; what a source is, sourcekey.h; what a
// pass is) live above it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/identity.h"
#include "archive/sourcekey.h"

namespace kestrova {

struct NewFrame {
  std::int64_t id = 0;
  int command = 0;
  int kind = 0;  // 1, 2 telemetry; 0 beacon; -1 anything else
  std::string bytes;
  std::optional<std::int64_t> timeMs;
  std::string stamp;
};

struct NewReception {
  std::int64_t id = 0;
  std::int64_t frameId = 0;
  std::int64_t stationId = 0;
  std::int64_t sourceId = 0;
  std::optional<std::int64_t> receiveMs;
  std::int64_t offset = 0;
  std::optional<std::string> stamp;  // none: the frame's own (its first reception's)
  int kind = -1;                     // the frame's (NewFrame::kind)
};

// A decoded record: the frame it came from and its channels' values in
// channel order (only the channels of its type).
struct NewRecord {
  std::int64_t frameId = 0;
  std::optional<std::int64_t> timeMs;
  std::vector<double> values;
};

struct WriteBatch {
  std::vector<NewFrame> frames;
  std::vector<NewReception> receptions;
  std::vector<NewRecord> type1, type2;
};

// A stored frame with all its receptions: own[i] is by stations[i].
struct HeardFrame {
  FrameCandidate frame;
  std::vector<std::int64_t> stations;
};

// A bytes' key (FrameBytesKey) and the times [from, to] of the frames sought.
struct KeyWindow {
  std::int64_t key = 0;
  std::int64_t from = 0, to = 0;
};

// A station's place in a source.
struct Place {
  std::int64_t stationId = 0;
  std::int64_t offset = 0;
};

// A reception stored at a Place, with its frame's command and bytes.
struct StoredAt {
  Place place;
  StoredOffset stored;
};

// One reception for the pass list.
struct ReceptionRow {
  std::int64_t receiveMs = 0;
  std::int64_t frameId = 0;
  std::int64_t stationId = 0;
  int kind = 0;
};

class ArchiveEngine {
 public:
  virtual ~ArchiveEngine() = default;

  // Creates or migrates the schema; refuses a newer one or a foreign database.
  virtual void PrepareSchema(bool create) = 0;

  // A write transaction that excludes every other writer's, until Commit or
  // Rollback. Ids of new rows are taken from NextId inside it.
  virtual void BeginWrite() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual std::int64_t NextId(const char* table) = 0;

  virtual std::int64_t UpsertStation(const StationInfo& station) = 0;
  // Sources, inside a write transaction: the one of a fingerprint; the
  // capture keys that cover fewer than `bytes` bytes; one stored by a
  // schema before 6 under this name (it has no fingerprint); a new one;
  // one's key and name replaced.
  virtual std::optional<std::int64_t> SourceByFingerprint(const std::string& fingerprint) = 0;
  virtual std::vector<ShortSource> ShorterSources(std::int64_t bytes) = 0;
  virtual std::optional<std::int64_t> UnkeyedSource(const std::string& name) = 0;
  virtual std::int64_t AddSource(const SourceKey& key) = 0;
  virtual void UpdateSource(std::int64_t id, const SourceKey& key) = 0;
  // Stored frames whose time lies in one of these windows (disjoint, each
  // [first, second]), with the station's receptions of each.
  virtual std::vector<FrameCandidate> Candidates(std::span<const std::pair<std::int64_t, std::int64_t>> windows,
                                                 std::int64_t stationId) = 0;
  // Stored frames of a bytes' key (FrameBytesKey) whose time lies in its
  // window, each once with every station's receptions of it. Frames of other
  // bytes with the same key may be among them.
  virtual std::vector<HeardFrame> HeardFrames(std::span<const KeyWindow> windows) = 0;
  // The receptions stored from `sourceId` at these places (station, offset),
  // with their frames' command and bytes.
  virtual std::vector<StoredAt> StoredAtPlaces(std::int64_t sourceId, std::span<const Place> places) = 0;
  // The station's receptions from the source in [from, to], with their frames' bytes.
  virtual std::vector<StoredOffset> StoredOffsets(std::int64_t stationId, std::int64_t sourceId, std::int64_t from,
                                                  std::int64_t to) = 0;
  virtual void Write(const WriteBatch& batch) = 0;

  // The frames of the range: without a station each frame once, in the order
  // archived; with one, that station's receptions in the order of its
  // capture files (as first archived) and of their bytes.
  virtual void Replay(const FrameRange& range, const std::function<bool(const ArchivedFrame&)>& each) = 0;
  virtual std::uint64_t Count(const FrameRange& range) = 0;
  virtual void Receptions(const FrameRange& range, const std::function<void(const ReceptionRow&)>& each) = 0;
  virtual std::vector<std::pair<std::int64_t, std::string>> StationNames() = 0;

  // Stops the running query and every later one (ArchiveStopped); from any thread.
  virtual void Interrupt() = 0;
};

// Without `create`, read-only.
std::unique_ptr<ArchiveEngine> OpenSqlite(const std::string& path, bool create, const ArchiveWaits& waits);
std::unique_ptr<ArchiveEngine> OpenPostgres(const std::string& uri, const std::string& shown,
                                            const ArchiveWaits& waits);

}  // namespace kestrova
