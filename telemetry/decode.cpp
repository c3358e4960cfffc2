#include "telemetry/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "capture/classify.h"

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

// Stamps and beacons are rare next to telemetry frames; a capture holds
// about one type-1 record per 230 bytes and one type-2 record per 510.
constexpr std::uint64_t BytesPerType1 = 200;
constexpr std::uint64_t BytesPerType2 = 400;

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

}  // namespace

Decoder::Decoder() {
  if (EnvironmentSet("KESTROVA_SERIAL"))
    cores_ = Cores::Serial;
  else if (EnvironmentSet("KESTROVA_PARALLEL"))
    cores_ = Cores::Split;
}

// The store's id of the current stamp, added with the first record after
// each new stamp.
inline std::uint32_t Decoder::CurrentStampId() {
  if (!stampInterned_) {
    stampId_ = records_.AddStamp(currentStamp_);
    stampInterned_ = true;
  }
  return stampId_;
}

template <bool ListFrames>
inline void Decoder::HandleFrame(const Frame& f) {
  if constexpr (ListFrames) {
    constexpr std::int64_t MaxListed = std::numeric_limits<std::uint32_t>::max();
    frameLens_.push_back(static_cast<std::uint32_t>(std::min(f.FrameLen, MaxListed)));
  }
  switch (Classify(f)) {
    case FrameKind::Type1:
      records_.AddType1(f.FrameBuf + (BodyStart - 1), CurrentStampId());
      break;
    case FrameKind::Type2:
      records_.AddType2(f.FrameBuf + (BodyStart - 1), CurrentStampId());
      break;
    case FrameKind::Metadata:
      currentStamp_.assign(MetadataStamp(f));
      stampInterned_ = false;
      stampChanged_ = sawMetadata_ = streamHasMetadata_ = true;
      break;
    case FrameKind::Beacon:
      AssignBeaconText(f, beacon_);
      beaconChanged_ = sawBeacon_ = true;
      break;
    case FrameKind::Other:
      break;
  }
}

template <bool ListFrames>
void Decoder::Feed(const std::uint8_t* data, std::size_t n) {
  reader_.Feed(data, n, [this](const Frame& f) { HandleFrame<ListFrames>(f); });
}

void Decoder::Report(DecodeObserver& observer) {
  if (!frameLens_.empty()) {
    observer.FramesListed(frameLens_);
    frameLens_.clear();
  }
  if (stampChanged_) observer.StampChanged(currentStamp_);
  if (beaconChanged_) observer.BeaconChanged(beacon_);
  stampChanged_ = beaconChanged_ = false;
}

void Decoder::FeedBlock(const std::uint8_t* data, std::size_t n, DecodeObserver& observer) {
  const bool list = observer.WantsFrameLengths();
  while (n > 0) {
    // At most one block between two reports keeps the list of lengths short.
    const std::size_t piece = std::min(n, BlockSize);
    if (list)
      Feed<true>(data, piece);
    else
      Feed<false>(data, piece);
    Report(observer);
    data += piece;
    n -= piece;
  }
}

void Decoder::FinishInput(DecodeObserver& observer) {
  if (observer.WantsFrameLengths())
    reader_.Finish([this](const Frame& f) { HandleFrame<true>(f); });
  else
    reader_.Finish([this](const Frame& f) { HandleFrame<false>(f); });
  Report(observer);
}

bool Decoder::DecodeCaptureFile(const std::filesystem::path& path, DecodeObserver& observer) {
  currentFile_ = path.string();
  reader_.Reset();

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
  records_.Reserve(total / BytesPerType1, total / BytesPerType2);

  if (!block_) block_ = std::make_unique<std::uint8_t[]>(BlockSize);
  bool ok = false;
  bool done = false;
  const bool split = cores_ == Cores::Split || (cores_ == Cores::Auto && SecondCoreFree());
  if (split && total >= ParallelMinBytes && !observer.WantsFrameLengths()) {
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

bool Decoder::DecodeSerial(int fd, std::uint64_t total, DecodeObserver& observer) {
  std::uint64_t done = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block_.get(), BlockSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      observer.FileFailed(currentFile_, std::strerror(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    FeedBlock(block_.get(), static_cast<std::size_t>(n), observer);
    done += static_cast<std::uint64_t>(n);
    if (!observer.Progress(done, total)) {
      reader_.Reset();  // abandoned: a frame cut off here is not delivered
      return ok;
    }
  }
  FinishInput(observer);
  return ok;
}

// The file's halves meet at a FEND at offset `split`. That byte ends the
// earlier half: it may close the frame open there, and no escape can be open
// across it (a FESC before a FEND is dropped). It also starts the later half,
// where it opens the first frame. The later half is decoded on a second
// thread into a decoder of its own and joined to this one afterwards.
bool Decoder::DecodeHalves(int fd, std::uint64_t total, std::uint64_t split, DecodeObserver& observer) {
  auto later = std::make_unique<Decoder>();
  later->currentFile_ = currentFile_;
  later->inherit_ = later->stampId_ = later->records_.UnsharedStamp();
  later->stampInterned_ = true;
  later->records_.Reserve((total - split) / BytesPerType1, (total - split) / BytesPerType2);

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> laterDone{0};
  int laterErrno = 0;
  std::thread worker([&, d = later.get()] {
    auto buf = std::make_unique<std::uint8_t[]>(BlockSize);
    std::uint64_t offset = split;
    while (!stop.load(std::memory_order_relaxed)) {
      const ssize_t n = ReadAt(fd, buf.get(), BlockSize, offset);
      if (n < 0) {
        laterErrno = errno;
        break;
      }
      if (n == 0) break;
      d->Feed<false>(buf.get(), static_cast<std::size_t>(n));
      offset += static_cast<std::uint64_t>(n);
      laterDone.store(offset - split, std::memory_order_relaxed);
    }
    if (!stop.load()) d->reader_.Finish([d](const Frame& f) { d->HandleFrame<false>(f); });
  });

  // The earlier half, [0, split], on this thread.
  const std::uint64_t end = split + 1;
  std::uint64_t offset = 0;
  bool ok = true;
  bool abandoned = false;
  while (offset < end) {
    const ssize_t n = ReadAt(fd, block_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(BlockSize, end - offset)), offset);
    if (n <= 0) {
      // The file shrank or failed under us: the rest is not read, as in one piece.
      if (n < 0) observer.FileFailed(currentFile_, std::strerror(errno));
      ok = n == 0;
      break;
    }
    FeedBlock(block_.get(), static_cast<std::size_t>(n), observer);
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
    reader_.Reset();
    return ok;
  }
  if (!ok) {
    FinishInput(observer);
    return false;
  }
  reader_.Reset();  // the split FEND left no frame open
  Join(*later, observer);
  if (laterErrno != 0) {
    observer.FileFailed(currentFile_, std::strerror(laterErrno));
    return false;
  }
  observer.Progress(split + laterDone.load(), total);
  return true;
}

// Appends the later half's results: its records in order, those before its
// first metadata record with this half's last stamp; its last stamp and
// beacon, if it had any, replace this half's.
void Decoder::Join(Decoder& later, DecodeObserver& observer) {
  if (!stampInterned_) {
    stampId_ = records_.InternStamp(currentStamp_);
    stampInterned_ = true;
  }
  records_.Append(later.records_, later.inherit_, stampId_);
  if (later.sawMetadata_) {
    currentStamp_ = later.currentStamp_;
    stampInterned_ = false;
    stampChanged_ = sawMetadata_ = true;
  }
  if (later.sawBeacon_) {
    beacon_ = later.beacon_;
    beaconChanged_ = sawBeacon_ = true;
  }
  Report(observer);
}

}  // namespace kestrova
