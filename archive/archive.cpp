#include "archive/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive/engine.h"
#include "capture/classify.h"
#include "capture/kiss.h"
#include "telemetry/channels.h"
#include "telemetry/filerun.h"
#include "telemetry/mission.h"
#include "telemetry/passes.h"
#include "telemetry/stamptime.h"

namespace kestrova {
namespace {

constexpr std::size_t BatchFrames = 20000;

int KindOf(FrameKind k) {
  switch (k) {
    case FrameKind::Type1: return 1;
    case FrameKind::Type2: return 2;
    case FrameKind::Beacon: return 0;
    default: return -1;
  }
}

// A received frame on its way into the archive, with what can be worked out
// before the archive is asked: its kind, time and (for telemetry) values.
struct Pending {
  int command = 0;
  int kind = -1;
  std::string bytes;
  std::string stamp;
  std::optional<std::int64_t> timeMs;
  std::int64_t offset = 0;
  std::vector<double> values;  // a record's channels of its type, in channel order
};

Pending MakePending(const Frame& f, const std::string& stamp, std::optional<std::int64_t> timeMs, std::int64_t offset) {
  Pending p;
  p.command = f.FrameBuf[0];
  p.kind = KindOf(Classify(f));
  p.bytes.assign(reinterpret_cast<const char*>(f.FrameBuf) + 1, static_cast<std::size_t>(f.Stored() - 2));
  p.stamp = stamp;
  p.timeMs = timeMs;
  p.offset = offset;
  if (p.kind == 1 || p.kind == 2) {
    const auto* body = reinterpret_cast<const std::uint8_t*>(p.bytes.data()) + (BodyStart - 2);
    p.values.reserve(static_cast<std::size_t>(p.kind == 1 ? Type1ChannelCount : ChannelCount - Type1ChannelCount));
    for (int ch = 0; ch < ChannelCount; ++ch)
      if (TypeOf(ch) == p.kind) p.values.push_back(ChannelValue(ch, body));
  }
  return p;
}

// Collects frames and writes them batch by batch; the one place that decides
// which receptions are one transmission.
class Batcher {
 public:
  Batcher(ArchiveEngine& engine, std::int64_t stationId, const ArchiveOptions& options, ImportCounts& counts)
      : engine_(engine), stationId_(stationId), options_(options), counts_(counts) {}

  void Add(Pending p, const std::string& source) {
    if (source != source_) Flush();
    source_ = source;
    pending_.push_back(std::move(p));
    if (pending_.size() >= BatchFrames) Flush();
  }

  // Writes what Add collected, then `frames` (received from `source`), each
  // as one transaction.
  void Write(std::vector<Pending>& frames, const std::string& source) {
    Flush();
    Commit(frames, source);
  }

  void Flush() { Commit(pending_, source_); }

 private:
  // Writes `frames` as one transaction and empties it.
  void Commit(std::vector<Pending>& frames, const std::string& source) {
    if (frames.empty()) return;
    engine_.BeginWrite();
    try {
      Resolve(frames, source);
      engine_.Commit();
    } catch (...) {
      engine_.Rollback();
      frames.clear();
      throw;
    }
    frames.clear();
  }

  void Resolve(std::vector<Pending>& frames, const std::string& source) {
    // Receptions the archive has already (the file was imported before).
    std::int64_t lo = frames.front().offset, hi = lo;
    for (const Pending& p : frames) lo = std::min(lo, p.offset), hi = std::max(hi, p.offset);
    const std::int64_t sourceId = engine_.SourceId(source);
    const std::vector<std::int64_t> stored = engine_.StoredOffsets(stationId_, sourceId, lo, hi);
    const std::unordered_set<std::int64_t> here(stored.begin(), stored.end());

    // The stored frames that may be the same transmission as one of the
    // batch: those within the duplicate window of its times, fetched at once
    // (the times' windows, overlapping ones merged).
    std::vector<std::int64_t> times;
    for (const Pending& p : frames)
      if (p.timeMs && !here.count(p.offset)) times.push_back(*p.timeMs);
    std::sort(times.begin(), times.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    for (const std::int64_t t : times) {
      const std::int64_t from = t - options_.duplicateWindowMs, to = t + options_.duplicateWindowMs;
      if (!windows.empty() && from <= windows.back().second)
        windows.back().second = to;
      else
        windows.emplace_back(from, to);
    }
    // Stored frames by their bytes. Frames new in this batch need no entry:
    // this station heard them, so no other reception of its is one of them.
    std::vector<FrameCandidate> candidates = engine_.Candidates(windows, stationId_);
    std::unordered_multimap<std::string_view, FrameCandidate*> known;
    known.reserve(candidates.size());
    for (FrameCandidate& c : candidates)
      if (c.timeMs && !c.heardByStation) known.emplace(c.bytes, &c);
    // And the station's own receptions by their bytes: the same bytes at the
    // same moment are that reception again, archived from another source
    // (the recording of a listening that was archived as it went).
    std::unordered_multimap<std::string_view, const FrameCandidate*> heard;
    for (const FrameCandidate& c : candidates)
      if (c.stationMs) heard.emplace(c.bytes, &c);
    auto heardBefore = [&heard](const Pending& p) {
      const auto [from, to] = heard.equal_range(p.bytes);
      for (auto it = from; it != to; ++it)
        if (it->second->command == p.command && it->second->stationMs == p.timeMs) return true;
      return false;
    };

    WriteBatch batch;
    batch.frames.reserve(frames.size());
    batch.receptions.reserve(frames.size());
    std::int64_t frameId = engine_.NextId("frame");
    std::int64_t receptionId = engine_.NextId("reception");
    for (std::size_t i = 0; i < frames.size(); ++i) {
      Pending& p = frames[i];
      if (here.count(p.offset) || (p.timeMs && heardBefore(p))) {
        ++counts_.alreadyHere;
        continue;
      }
      FrameCandidate* same = nullptr;
      if (p.timeMs) {
        // The same bytes within the window, from a reception of another
        // station (one station does not hear one transmission twice): the
        // nearest in time is this transmission.
        const auto [from, to] = known.equal_range(p.bytes);
        for (auto it = from; it != to; ++it) {
          FrameCandidate& c = *it->second;
          if (c.heardByStation || c.command != p.command || c.bytes != p.bytes) continue;
          const std::int64_t gap = std::abs(*c.timeMs - *p.timeMs);
          if (gap > options_.duplicateWindowMs) continue;
          if (!same || gap < std::abs(*same->timeMs - *p.timeMs)) same = &c;
        }
      }
      std::int64_t id;
      if (same) {
        id = same->id;
        same->heardByStation = true;
        ++counts_.duplicates;
      } else {
        id = frameId++;
        ++counts_.newFrames;
        if (p.kind == 1 || p.kind == 2) {
          NewRecord rec;
          rec.frameId = id;
          rec.timeMs = p.timeMs;
          rec.values = std::move(p.values);
          (p.kind == 1 ? batch.type1 : batch.type2).push_back(std::move(rec));
        }
        NewFrame nf;
        nf.id = id;
        nf.command = p.command;
        nf.kind = p.kind;
        nf.bytes = std::move(p.bytes);
        nf.timeMs = p.timeMs;
        nf.stamp = std::move(p.stamp);  // the frame holds its first reception's stamp
        batch.frames.push_back(std::move(nf));
      }
      NewReception r;
      r.id = receptionId++;
      r.frameId = id;
      r.stationId = stationId_;
      r.sourceId = sourceId;
      r.receiveMs = p.timeMs;
      r.offset = p.offset;
      if (same) r.stamp = std::move(p.stamp);
      batch.receptions.push_back(std::move(r));
      ++counts_.receptions;
    }
    engine_.Write(batch);
  }

  ArchiveEngine& engine_;
  std::int64_t stationId_;
  const ArchiveOptions& options_;
  ImportCounts& counts_;
  std::string source_;
  std::vector<Pending> pending_;
};

struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Archive::Archive(std::unique_ptr<ArchiveEngine> engine, std::string shown)
    : engine_(std::move(engine)), shown_(std::move(shown)) {}
Archive::~Archive() = default;

std::unique_ptr<Archive> Archive::Open(const std::string& target, bool create, const ArchiveWaits& waits) {
  const std::string shown = MaskedTarget(target);
  std::unique_ptr<ArchiveEngine> engine =
      IsPostgresTarget(target) ? OpenPostgres(target, shown, waits) : OpenSqlite(target, create, waits);
  engine->PrepareSchema(create);
  return std::unique_ptr<Archive>(new Archive(std::move(engine), shown));
}

std::int64_t Archive::Station(const StationInfo& station) { return engine_->UpsertStation(station); }

void Archive::Interrupt() { engine_->Interrupt(); }

namespace {

// The frames of a capture file, read and prepared on a thread of their own
// batch by batch while the archive writes the batch before: the reading
// thread stays at most two batches ahead.
class FileFrames {
 public:
  struct Batch {
    std::vector<Pending> frames;
    std::uint64_t done = 0;  // bytes of the file read when the batch was handed over
  };

  FileFrames(int fd, int stopFd, std::string stamp) : fd_(fd), stopFd_(stopFd), stamp_(std::move(stamp)) {
    thread_ = std::thread([this] {
      try {
        Read();
      } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
      }
    });
  }
  ~FileFrames() { Stop(); }

  // The next batch; false at the end of the file (or of what could be read).
  bool Next(Batch& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    if (ready_.empty()) return false;
    batch = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return true;
  }

  // After the last batch: the bytes read, the stamp current at the end, and
  // why reading stopped early (empty when it did not).
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t Done() const { return done_; }
  // Reading ended at the stop request.
  bool Stopped() const { return stopped_; }
  const std::string& Stamp() const { return stamp_; }
  const std::string& Error() const { return error_; }

 private:
  static constexpr std::size_t Ahead = 2;

  // Hands a batch over; false when the reader is to stop.
  bool Hand(Batch&& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_.size() < Ahead || stop_; });
    if (stop_) return false;
    ready_.push_back(std::move(batch));
    changed_.notify_all();
    return true;
  }

  void Read() {
    KissReader reader;
    std::int64_t opening = -1;  // offset of the FEND that opened the frame in the reader
    std::int64_t closing = -1;
    std::string timed = stamp_;  // the stamp whose time `time` is
    std::optional<std::int64_t> time = StampTimeMs(timed);
    Batch batch;
    bool going = true;
    auto onFrame = [&](const Frame& f) {
      if (f.endOfFile) return;  // cut off by the end of the file: no complete frame
      if (Classify(f) == FrameKind::Metadata) {
        stamp_.assign(MetadataStamp(f));
        return;
      }
      if (stamp_ != timed) {
        timed = stamp_;
        time = StampTimeMs(stamp_);
      }
      batch.frames.push_back(MakePending(f, stamp_, time, opening));
    };
    std::vector<std::uint8_t> block(1 << 20);
    std::uint64_t offset = 0;
    while (going) {
      if (!WaitReadable(fd_, stopFd_)) {
        stopped_ = true;
        break;
      }
      const ssize_t n = ::read(fd_, block.data(), block.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      // Fed piece by piece up to each FEND, so every frame delivered is the
      // one that FEND closes, and it began at the FEND before.
      const std::uint8_t* p = block.data();
      const std::uint8_t* const end = p + n;
      while (p < end && going) {
        const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, FEND, static_cast<std::size_t>(end - p)));
        const std::uint8_t* upto = fend ? fend + 1 : end;
        if (fend) closing = static_cast<std::int64_t>(offset) + (fend - block.data());
        reader.Feed(p, static_cast<std::size_t>(upto - p), onFrame);
        if (fend) opening = closing;
        p = upto;
        if (batch.frames.size() >= BatchFrames) {
          batch.done = offset + static_cast<std::uint64_t>(p - block.data());
          going = Hand(std::move(batch));
          batch = Batch{};
        }
      }
      offset += static_cast<std::uint64_t>(n);
    }
    if (going) reader.Finish(onFrame);
    done_ = offset;
    batch.done = offset;
    if (going && !batch.frames.empty()) Hand(std::move(batch));
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  const int fd_;
  const int stopFd_;
  std::string stamp_;
  std::string error_;
  std::uint64_t done_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;
  bool stop_ = false, finished_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

bool Archive::ImportFile(std::int64_t stationId, const std::string& path, const std::string& sourceName,
                         const ArchiveOptions& options, ImportState& state, std::string& error) {
  FileHandle file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const std::uint64_t total =
      ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Batcher batcher(*engine_, stationId, options, state.counts);
  FileFrames frames(file.fd, options.stopFd, state.stamp);
  // The reader stops (and the stamp carries on) however this ends: a write
  // that fails or progress that abandons the import throws.
  struct Finish {
    FileFrames& frames;
    ImportState& state;
    ~Finish() {
      frames.Stop();
      state.stamp = frames.Stamp();
    }
  } finish{frames, state};
  FileFrames::Batch batch;
  while (frames.Next(batch)) {
    batcher.Write(batch.frames, sourceName);
    if (options.progress) options.progress(sourceName, batch.done, total);
  }
  frames.Stop();
  state.stopped = frames.Stopped();
  if (options.progress) options.progress(sourceName, frames.Done(), total);
  if (!frames.Error().empty()) {
    error = frames.Error();
    return false;
  }
  return true;
}

void Archive::ImportFrames(std::int64_t stationId, const std::vector<LiveFrame>& frames, const ArchiveOptions& options,
                           ImportCounts& counts) {
  Batcher batcher(*engine_, stationId, options, counts);
  std::vector<std::uint8_t> buf;
  for (const LiveFrame& lf : frames) {
    if (lf.frame.empty()) continue;
    buf.assign(lf.frame.begin(), lf.frame.end());
    buf.resize(std::max<std::size_t>(buf.size() + 1, 24));  // the closing FEND, and room for the classifier's reads
    buf[lf.frame.size()] = FEND;
    Frame f{buf.data(), static_cast<std::int64_t>(lf.frame.size() + 1), false};
    if (f.FrameLen > FrameBufSize) f.FrameLen = FrameBufSize;
    batcher.Add(MakePending(f, lf.stamp, StampTimeMs(lf.stamp), lf.offset), lf.source);
  }
  batcher.Flush();
}

void Archive::Replay(const FrameRange& range, const std::function<bool(const ArchivedFrame&)>& each) {
  engine_->Replay(range, each);
}

std::uint64_t Archive::Count(const FrameRange& range) { return engine_->Count(range); }

std::vector<PassSummary> Archive::Passes(const FrameRange& range, const std::function<void()>& poll) {
  // The receptions come in time order and are summed up as they come, a pass
  // at a time, so that only one pass's frames are held however large the
  // archive.
  std::vector<PassSummary> passes;
  std::vector<std::vector<std::pair<std::int64_t, std::uint64_t>>> heard;  // each pass's receptions per station id
  std::vector<std::pair<std::int64_t, int>> frames;                        // the open pass's frame ids and kinds
  auto close = [&] {
    if (frames.empty()) return;
    PassSummary& s = passes.back();
    // Each frame once, however many stations heard it.
    std::sort(frames.begin(), frames.end());
    frames.erase(
        std::unique(frames.begin(), frames.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
        frames.end());
    s.uniqueFrames = frames.size();
    for (const auto& [id, kind] : frames) {
      if (kind == 1) ++s.type1;
      if (kind == 2) ++s.type2;
    }
    frames.clear();
  };
  std::uint64_t read = 0;
  engine_->Receptions(range, [&](const ReceptionRow& r) {
    if (poll && read++ % 65536 == 0) poll();
    if (frames.empty() || StartsNewPass(passes.back().endMs, r.receiveMs)) {
      close();
      passes.emplace_back().startMs = r.receiveMs;
      heard.emplace_back();
    }
    PassSummary& s = passes.back();
    s.endMs = r.receiveMs;
    ++s.frames;
    frames.emplace_back(r.frameId, r.kind);
    auto& stations = heard.back();
    auto station =
        std::find_if(stations.begin(), stations.end(), [&r](const auto& h) { return h.first == r.stationId; });
    if (station == stations.end())
      stations.emplace_back(r.stationId, 1);
    else
      ++station->second;
  });
  close();

  // The stations' names once the receptions are read: a station that
  // another importer added meanwhile is among them.
  std::map<std::int64_t, std::string> names;
  for (auto& [id, name] : engine_->StationNames()) names[id] = std::move(name);
  for (std::size_t i = 0; i < passes.size(); ++i) {
    std::map<std::string, std::uint64_t> perStation;  // by name
    for (const auto& [id, count] : heard[i]) perStation[names[id]] += count;
    passes[i].stations.assign(perStation.begin(), perStation.end());
  }
  return passes;
}

}  // namespace kestrova
