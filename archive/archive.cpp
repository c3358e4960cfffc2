#include "archive/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive/engine.h"
#include "archive/identity.h"
#include "archive/sourcekey.h"
#include "capture/classify.h"
#include "capture/kiss.h"
#include "telemetry/channels.h"
#include "telemetry/filerun.h"
#include "telemetry/mission.h"
#include "telemetry/passes.h"
#include "telemetry/stamptime.h"

namespace kestrova {
namespace {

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
  // Whole, however long (the reader keeps it so), without the closing FEND.
  p.bytes.assign(reinterpret_cast<const char*>(f.FrameBuf) + 1, static_cast<std::size_t>(f.Kept() - 2));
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

// Puts one decided reception into the batch and counts it: the reception,
// and for a new frame the frame and its record (moved out of `p`).
void StageReception(Pending& p, bool duplicate, std::int64_t frameId, std::int64_t receptionId, std::int64_t stationId,
                    std::int64_t sourceId, WriteBatch& batch, ImportCounts& added) {
  if (duplicate) {
    ++added.duplicates;
  } else {
    ++added.newFrames;
    if (p.kind == 1 || p.kind == 2) {
      NewRecord rec;
      rec.frameId = frameId;
      rec.timeMs = p.timeMs;
      rec.values = std::move(p.values);
      (p.kind == 1 ? batch.type1 : batch.type2).push_back(std::move(rec));
    }
  }
  NewReception r;
  r.id = receptionId;
  r.frameId = frameId;
  r.stationId = stationId;
  r.sourceId = sourceId;
  r.receiveMs = p.timeMs;
  r.offset = p.offset;
  r.kind = p.kind;  // a duplicate has its frame's bytes, and so its kind
  if (duplicate) r.stamp = p.stamp;
  batch.receptions.push_back(std::move(r));
  ++added.receptions;
  if (!duplicate) {
    NewFrame nf;
    nf.id = frameId;
    nf.command = p.command;
    nf.kind = p.kind;
    nf.bytes = std::move(p.bytes);
    nf.timeMs = p.timeMs;
    nf.stamp = std::move(p.stamp);  // the frame holds its first reception's stamp
    batch.frames.push_back(std::move(nf));
  }
}

// Writes one source's frames batch by batch, each as one transaction, as
// DecideIdentity decides them. The source is found (or added) with the
// first batch, and the counts grow only by what a batch committed.
class Batcher {
 public:
  // `prefix`: a capture's first bytes, of which `source` is the key (empty
  // for a listening).
  Batcher(ArchiveEngine& engine, std::int64_t stationId, SourceKey source, std::string prefix,
          const ArchiveOptions& options, ImportCounts& counts)
      : engine_(engine),
        stationId_(stationId),
        options_(options),
        counts_(counts),
        key_(std::move(source)),
        prefix_(std::move(prefix)) {}

  // Writes `frames` as one transaction and empties it.
  void Write(std::vector<Pending>& frames) {
    if (frames.empty()) return;
    ImportCounts added;
    engine_.BeginWrite();
    try {
      Resolve(frames, added);
      engine_.Commit();
    } catch (...) {
      engine_.Rollback();
      frames.clear();
      throw;
    }
    frames.clear();
    Committed(added);
  }

  // Writes `frames` inside the caller's transaction, adding what it wrote
  // to `added`; Committed follows once the caller committed.
  void Stage(std::vector<Pending>& frames, ImportCounts& added) { Resolve(frames, added); }

  void Committed(const ImportCounts& added) {
    key_ = decidedKey_;
    self_ = decidedSelf_;
    counts_.newFrames += added.newFrames;
    counts_.duplicates += added.duplicates;
    counts_.receptions += added.receptions;
    counts_.alreadyHere += added.alreadyHere;
  }

 private:
  // The stored source of the key: the same capture (or listening), one it
  // grew from, one of an older schema with the same name, or a new one.
  std::int64_t FindSource() {
    std::optional<std::int64_t> id = engine_.SourceByFingerprint(key_.fingerprint);
    if (!id && key_.prefixLength > 0) id = GrownFrom(prefix_, engine_.ShorterSources(key_.prefixLength));
    if (!id) id = engine_.UnkeyedSource(key_.name);
    if (!id) return engine_.AddSource(key_);
    engine_.UpdateSource(*id, key_);
    return *id;
  }

  void Resolve(std::vector<Pending>& frames, ImportCounts& added) {
    decidedKey_ = key_;
    decidedSelf_ = self_;
    if (decidedSelf_.empty()) decidedSelf_.push_back({FindSource(), INT64_MAX});
    WriteBatch batch;
    batch.frames.reserve(frames.size());
    batch.receptions.reserve(frames.size());
    std::int64_t frameId = engine_.NextId("frame");
    std::int64_t receptionId = engine_.NextId("reception");
    std::vector<IncomingFrame> incoming(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
      incoming[i] = {frames[i].command, frames[i].bytes, frames[i].timeMs, frames[i].offset};
    std::span<const IncomingFrame> rest(incoming);
    std::size_t at = 0;  // index of rest's first frame
    while (!rest.empty()) {
      std::int64_t lo = rest.front().offset, hi = lo;
      for (const IncomingFrame& f : rest) lo = std::min(lo, f.offset), hi = std::max(hi, f.offset);
      const std::int64_t sourceId = decidedSelf_.back().sourceId;
      const std::vector<StoredOffset> stored = engine_.StoredOffsets(stationId_, sourceId, lo, hi);
      const std::vector<FrameCandidate> candidates =
          engine_.Candidates(CandidateWindows(rest, stored, options_.duplicateWindowMs), stationId_);
      const std::vector<IdentityDecision> decisions =
          DecideIdentity(rest, decidedSelf_, candidates, stored, options_.duplicateWindowMs, ledger_);
      for (std::size_t i = 0; i < decisions.size(); ++i) {
        const IdentityDecision& d = decisions[i];
        if (d.kind == Identity::Diverged) break;
        if (d.kind == Identity::Archived) {
          ++added.alreadyHere;
          continue;
        }
        Pending& p = frames[at + i];
        const bool duplicate = d.kind == Identity::Duplicate;
        const std::int64_t id = duplicate ? d.frameId : frameId++;
        StageReception(p, duplicate, id, receptionId++, stationId_, sourceId, batch, added);
      }
      if (decisions.empty() || decisions.back().kind != Identity::Diverged) break;
      // The stored reception at this offset holds other bytes: a capture
      // that shares its first bytes with the one stored, and is another from
      // here on. Its rest is a source of its own, known by where and how it
      // parts from the other (so that importing it again finds it).
      const std::size_t parted = decisions.size() - 1;
      const IncomingFrame& f = rest[parted];
      decidedKey_ = ForkKey(decidedKey_, f.offset, f.command, f.bytes);
      const std::optional<std::int64_t> fork = engine_.SourceByFingerprint(decidedKey_.fingerprint);
      decidedSelf_.back().below = f.offset;
      decidedSelf_.push_back({fork ? *fork : engine_.AddSource(decidedKey_), INT64_MAX});
      rest = rest.subspan(parted);
      at += parted;
    }
    engine_.Write(batch);
  }

  ArchiveEngine& engine_;
  std::int64_t stationId_;
  const ArchiveOptions& options_;
  ImportCounts& counts_;
  SourceKey key_;
  std::string prefix_;
  std::vector<SourceSpan> self_;  // the capture's sources, once a batch committed; the last one is written to
  SourceKey decidedKey_;          // the same in the batch being written
  std::vector<SourceSpan> decidedSelf_;
  IdentityLedger ledger_;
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

  FileFrames(int fd, int stopFd, std::string stamp, std::size_t batchFrames)
      : fd_(fd), stopFd_(stopFd), batchFrames_(std::max<std::size_t>(batchFrames, 1)), stamp_(std::move(stamp)) {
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
  // The capture's first bytes (FingerprintBytes, or all of a shorter one, or
  // what came before a stop or a read error): read before any frame is
  // handed over.
  const std::string& Prefix() const { return prefix_; }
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

  // One read into `buf`; false at the end, a stop request or an error.
  bool ReadSome(std::uint8_t* buf, std::size_t size, std::size_t& n) {
    for (;;) {
      if (!WaitReadable(fd_, stopFd_)) {
        stopped_ = true;
        return false;
      }
      const ssize_t got = ::read(fd_, buf, size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = std::strerror(errno);
      if (got <= 0) return false;
      n = static_cast<std::size_t>(got);
      return true;
    }
  }

  void Read() {
    KissReader reader;
    reader.KeepWhole(true);     // frames are archived whole, however long
    std::int64_t opening = -1;  // offset of the FEND that opened the frame in the reader
    std::int64_t closing = -1;
    std::string timed = stamp_;  // the stamp whose time `time` is
    std::optional<std::int64_t> time = StampTimeMs(timed);
    // Room for a whole batch (of a usual size): no frame moved as it grows.
    const std::size_t room = std::min<std::size_t>(batchFrames_, 1 << 16);
    Batch batch;
    batch.frames.reserve(room);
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
    std::uint64_t offset = 0;
    // Fed piece by piece up to each FEND, so every frame delivered is the
    // one that FEND closes, and it began at the FEND before.
    auto feed = [&](const std::uint8_t* data, std::size_t n) {
      const std::uint8_t* p = data;
      const std::uint8_t* const end = p + n;
      while (p < end && going) {
        const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, FEND, static_cast<std::size_t>(end - p)));
        const std::uint8_t* upto = fend ? fend + 1 : end;
        if (fend) closing = static_cast<std::int64_t>(offset) + (fend - data);
        reader.Feed(p, static_cast<std::size_t>(upto - p), onFrame);
        if (fend) opening = closing;
        p = upto;
        if (batch.frames.size() >= batchFrames_) {
          batch.done = offset + static_cast<std::uint64_t>(p - data);
          going = Hand(std::move(batch));
          batch = Batch{};
          batch.frames.reserve(room);
        }
      }
      offset += n;
    };
    // The first bytes, which name the capture, before any frame is handed
    // over (from a pipe: until they have come, or its end, or a stop).
    std::vector<std::uint8_t> block(1 << 20);
    bool more = true;
    while (prefix_.size() < FingerprintBytes) {
      std::size_t n = 0;
      more = ReadSome(block.data(), FingerprintBytes - prefix_.size(), n);
      if (!more) break;
      prefix_.append(reinterpret_cast<const char*>(block.data()), n);
    }
    feed(reinterpret_cast<const std::uint8_t*>(prefix_.data()), prefix_.size());
    std::size_t n = 0;
    while (more && going && ReadSome(block.data(), block.size(), n)) feed(block.data(), n);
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
  const std::size_t batchFrames_;
  std::string prefix_;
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

  FileFrames frames(file.fd, options.stopFd, state.stamp, options.batchFrames);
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
  std::optional<Batcher> batcher;  // once the first frames (and so the capture's first bytes) are read
  FileFrames::Batch batch;
  while (frames.Next(batch)) {
    if (!batcher)
      batcher.emplace(*engine_, stationId, CaptureKey(sourceName, frames.Prefix()), frames.Prefix(), options,
                      state.counts);
    batcher->Write(batch.frames);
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

void Archive::ImportFrames(std::int64_t stationId, const SourceKey& source, const std::vector<LiveFrame>& frames,
                           const ArchiveOptions& options, ImportCounts& counts) {
  Batcher batcher(*engine_, stationId, source, {}, options, counts);
  std::vector<Pending> pending;
  std::vector<std::uint8_t> buf;
  for (const LiveFrame& lf : frames) {
    if (lf.frame.empty()) continue;
    buf.assign(lf.frame.begin(), lf.frame.end());
    buf.resize(std::max<std::size_t>(buf.size() + 1, 24));  // the closing FEND, and room for the classifier's reads
    buf[lf.frame.size()] = FEND;
    const Frame f{buf.data(), static_cast<std::int64_t>(lf.frame.size() + 1), false, true};
    pending.push_back(MakePending(f, lf.stamp, StampTimeMs(lf.stamp), lf.offset));
    if (pending.size() >= std::max<std::size_t>(options.batchFrames, 1)) batcher.Write(pending);
  }
  batcher.Write(pending);
}

void Archive::ImportForwarded(std::span<const ForwardedFrame> frames, const ArchiveOptions& options,
                              ImportCounts& counts) {
  // Each station's frames in rounds: a round holds one frame at each place
  // (ForwardedOffset). The same frame at the same place again is one
  // reception; another frame at a place a round holds goes to a later one,
  // which then finds that place stored.
  struct Round {
    std::vector<Pending> frames;
    std::map<std::int64_t, std::size_t> at;  // place, index in frames
  };
  std::map<std::int64_t, std::vector<Round>> byStation;
  ImportCounts added;
  std::vector<std::uint8_t> buf;
  for (const ForwardedFrame& ff : frames) {
    if (ff.timeMs < 0 || ff.timeMs > (std::int64_t{1} << 42))
      throw ArchiveError("a forwarded frame's time lies outside the years 1970 to 2109");
    const std::int64_t offset = ForwardedOffset(ff.timeMs, ff.command, ff.bytes);
    std::vector<Round>& rounds = byStation[ff.stationId];
    Round* round = nullptr;
    bool again = false;
    for (Round& r : rounds) {
      const auto it = r.at.find(offset);
      if (it == r.at.end()) {
        round = &r;
        break;
      }
      const Pending& p = r.frames[it->second];
      if (p.command == ff.command && p.bytes == ff.bytes) {
        again = true;
        break;
      }
    }
    if (again) {
      ++added.alreadyHere;
      continue;
    }
    if (!round) round = &rounds.emplace_back();
    buf.assign(1, static_cast<std::uint8_t>(ff.command));
    buf.insert(buf.end(), ff.bytes.begin(), ff.bytes.end());
    const std::size_t len = buf.size();
    buf.resize(std::max<std::size_t>(len + 1, 24));  // the closing FEND, and room for the classifier's reads
    buf[len] = FEND;
    const Frame f{buf.data(), static_cast<std::int64_t>(len + 1), false, true};
    round->at.emplace(offset, round->frames.size());
    round->frames.push_back(MakePending(f, ff.stamp, ff.timeMs, offset));
  }
  // The stored frames the batch's stations may have heard are read once for
  // the whole batch and kept current with what the transaction writes, so
  // that each station's rounds are decided by DecideIdentity as they would be
  // against the archive, and the batch is written at once. Only frames of
  // the batch's bytes matter to its decisions (each with all its receptions):
  // they are sought by their bytes' key near the batch's times of them; and
  // the stations' receptions stored at the batch's places (rule 1).
  struct Known {
    FrameCandidate frame;                // own: every station's receptions of it
    std::vector<std::int64_t> stations;  // stations[i] made own[i]
  };
  std::vector<KeyWindow> windows;
  std::vector<Place> places;
  {
    std::unordered_map<std::string_view, std::int64_t> keys;  // of the batch's bytes
    std::map<std::int64_t, std::vector<std::int64_t>> times;  // by key
    for (const auto& [stationId, rounds] : byStation)
      for (const Round& r : rounds)
        for (const Pending& p : r.frames) {
          places.push_back({stationId, p.offset});
          if (!p.timeMs) continue;
          auto [it, isNew] = keys.try_emplace(p.bytes, 0);
          if (isNew) it->second = FrameBytesKey(p.bytes);
          times[it->second].push_back(*p.timeMs);
        }
    for (auto& [key, at] : times) {
      std::sort(at.begin(), at.end());
      const std::size_t first = windows.size();
      for (const std::int64_t t : at) {
        const std::int64_t from = t - options.duplicateWindowMs, to = t + options.duplicateWindowMs;
        if (windows.size() > first && from <= windows.back().to)
          windows.back().to = to;
        else
          windows.push_back({key, from, to});
      }
    }
  }
  const SourceKey key = ForwardedKey();
  std::deque<Known> known;  // stable: the maps below point into it
  std::unordered_map<std::int64_t, Known*> byId;
  std::unordered_multimap<std::string_view, Known*> byBytes;
  std::vector<StoredAt> storedAt;
  // A station's forwarded receptions by place: command and bytes (in
  // storedAt or known).
  std::map<std::pair<std::int64_t, std::int64_t>, std::pair<int, std::string_view>> atOffset;
  std::int64_t sourceId = 0, frameId = 0, receptionId = 0;
  bool current = false;
  WriteBatch batch;
  auto heard = [&](Known& k, std::int64_t stationId, const OwnReception& r) {
    k.stations.push_back(stationId);
    k.frame.own.push_back(r);
  };
  auto load = [&] {
    known.clear();
    byId.clear();
    byBytes.clear();
    atOffset.clear();
    frameId = engine_->NextId("frame");
    receptionId = engine_->NextId("reception");
    for (HeardFrame& h : engine_->HeardFrames(windows)) {
      Known& k = known.emplace_back();
      k.frame = std::move(h.frame);
      k.stations = std::move(h.stations);
      byId[k.frame.id] = &k;
      byBytes.emplace(k.frame.bytes, &k);
    }
    storedAt = engine_->StoredAtPlaces(sourceId, places);
    for (const StoredAt& s : storedAt)
      atOffset[{s.place.stationId, s.place.offset}] = {s.stored.command, s.stored.bytes};
    current = true;
  };
  engine_->BeginWrite();
  try {
    if (!byStation.empty()) {
      std::optional<std::int64_t> found = engine_->SourceByFingerprint(key.fingerprint);
      if (found) {
        sourceId = *found;
      } else if ((found = engine_->UnkeyedSource(key.name))) {
        sourceId = *found;
        engine_->UpdateSource(sourceId, key);
      } else {
        sourceId = engine_->AddSource(key);
      }
    }
    const SourceSpan self[] = {{sourceId, INT64_MAX}};
    for (auto& [stationId, rounds] : byStation)
      for (Round& r : rounds) {
        if (!current) load();
        std::vector<IncomingFrame> incoming;
        std::vector<StoredOffset> stored;
        std::vector<FrameCandidate> candidates;  // the known frames of the round's bytes, with the station's receptions
        std::unordered_set<const Known*> picked;
        for (const Pending& p : r.frames) {
          incoming.push_back({p.command, p.bytes, p.timeMs, p.offset});
          if (const auto s = atOffset.find({stationId, p.offset}); s != atOffset.end())
            stored.push_back({p.offset, s->second.first, std::string(s->second.second)});
          const auto [from, to] = byBytes.equal_range(p.bytes);
          for (auto it = from; it != to; ++it) {
            const Known& k = *it->second;
            if (!picked.insert(&k).second) continue;
            FrameCandidate& c = candidates.emplace_back();
            c.id = k.frame.id;
            c.command = k.frame.command;
            c.bytes = k.frame.bytes;
            c.timeMs = k.frame.timeMs;
            for (std::size_t i = 0; i < k.stations.size(); ++i)
              if (k.stations[i] == stationId) c.own.push_back(k.frame.own[i]);
          }
        }
        IdentityLedger ledger;
        const std::vector<IdentityDecision> decisions =
            DecideIdentity(incoming, self, candidates, stored, options.duplicateWindowMs, ledger);
        if (!decisions.empty() && decisions.back().kind == Identity::Diverged) {
          // A stored reception at a place of the round holds other bytes
          // (one chance in a million): the round goes in as a capture that
          // parts there, as an import writes it, against the archive as
          // written so far, which is then read again.
          engine_->Write(batch);
          batch = WriteBatch{};
          ImportCounts unused;
          Batcher(*engine_, stationId, key, {}, options, unused).Stage(r.frames, added);
          current = false;
          continue;
        }
        for (std::size_t i = 0; i < decisions.size(); ++i) {
          const IdentityDecision& d = decisions[i];
          if (d.kind == Identity::Archived) {
            ++added.alreadyHere;
            continue;
          }
          Pending& p = r.frames[i];
          const bool duplicate = d.kind == Identity::Duplicate;
          const std::int64_t id = duplicate ? d.frameId : frameId++;
          Known* k = nullptr;
          if (duplicate) {
            k = byId.at(id);
          } else {
            k = &known.emplace_back();
            k->frame.id = id;
            k->frame.command = p.command;
            k->frame.bytes = p.bytes;
            k->frame.timeMs = p.timeMs;
            byId[id] = k;
            byBytes.emplace(k->frame.bytes, k);
          }
          heard(*k, stationId, {sourceId, p.offset, p.timeMs});
          atOffset[{stationId, p.offset}] = {k->frame.command, k->frame.bytes};
          StageReception(p, duplicate, id, receptionId++, stationId, sourceId, batch, added);
        }
      }
    engine_->Write(batch);
    engine_->Commit();
  } catch (...) {
    engine_->Rollback();
    throw;
  }
  counts.newFrames += added.newFrames;
  counts.duplicates += added.duplicates;
  counts.receptions += added.receptions;
  counts.alreadyHere += added.alreadyHere;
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
