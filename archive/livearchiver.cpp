#include "archive/livearchiver.h"

#include <cstring>

#include "capture/classify.h"
#include "capture/framegeometry.h"

namespace kestrova {
namespace {

// Frames written to the archive in one transaction at most.
constexpr std::size_t WriteFrames = 5000;
// How long an unreachable archive rests before the next attempt.
constexpr std::chrono::seconds RetryAfter{1};

}  // namespace

LiveArchiver::LiveArchiver(std::unique_ptr<Archive> archive, std::string target, StationInfo station,
                           std::string source, NoticeHandler notice, std::size_t capacity)
    : target_(std::move(target)),
      shown_(archive->Shown()),
      source_(ListeningKey(std::move(source))),
      station_(std::move(station)),
      notice_(std::move(notice)),
      capacity_(capacity),
      archive_(std::move(archive)) {
  reader_.KeepWhole(true);  // frames are archived whole, however long
  stationId_ = archive_->Station(station_);
  worker_ = std::thread([this] { Run(); });
}

LiveArchiver::~LiveArchiver() { Finish(std::chrono::milliseconds(0)); }

void LiveArchiver::AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp) {
  receiveStamp_.assign(receiveStamp);
  // Fed up to each FEND in turn, so that every frame delivered is the one that
  // FEND closes and began at the FEND before (its offset, as an import of a
  // capture file keeps it).
  for (std::size_t done = 0; done < n;) {
    const void* fend = std::memchr(data + done, FEND, n - done);
    const std::size_t end = fend ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(fend) - data) + 1 : n;
    reader_.Feed(data + done, end - done, [this](const Frame& f) { OnFrame(f); });
    if (fend) opening_ = consumed_ + static_cast<std::int64_t>(end - 1);
    done = end;
  }
  consumed_ += static_cast<std::int64_t>(n);
}

void LiveArchiver::EndOfInput() {
  reader_.Finish([this](const Frame& f) { OnFrame(f); });
}

void LiveArchiver::OnFrame(const Frame& f) {
  if (f.endOfFile && Classify(f) != FrameKind::Metadata) return;  // cut off by the lost connection
  if (Classify(f) == FrameKind::Metadata) {
    streamHasMetadata_ = true;
    metadataStamp_.assign(MetadataStamp(f));
    return;
  }
  // Too short for an AX.25 frame: not recorded either.
  if (f.FrameLen < MinAx25FrameLen) return;
  Archive::LiveFrame lf;
  lf.frame.assign(reinterpret_cast<const char*>(f.FrameBuf), static_cast<std::size_t>(f.Kept() - 1));
  lf.stamp = streamHasMetadata_ ? metadataStamp_ : receiveStamp_;
  lf.offset = opening_;
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= capacity_) {
      ++counts_.dropped;
      full = !fullSaid_;
      fullSaid_ = true;
    } else {
      queue_.push_back(std::move(lf));
      ++counts_.waiting;
    }
  }
  if (full)
    Notice(shown_ + ": " + std::to_string(capacity_) +
           " frames wait for the archive; further frames are not archived until it is back (a recording keeps them)");
  wake_.notify_one();
}

std::uint64_t LiveArchiver::Finish(std::chrono::milliseconds outage) {
  {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) return counts_.waiting;
    stop_ = true;
    giveUpAt_ = std::chrono::steady_clock::now() + outage;
  }
  wake_.notify_one();
  worker_.join();
  std::lock_guard lock(mutex_);
  return counts_.waiting;
}

LiveArchiver::Counts LiveArchiver::Current() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void LiveArchiver::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, everything written
    // Copies: the frames leave the queue only once the archive has them.
    const std::size_t n = std::min(queue_.size(), WriteFrames);
    const std::vector<Archive::LiveFrame> frames(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    lock.unlock();
    const bool written = Write(frames);
    lock.lock();
    if (written) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      counts_.waiting -= n;
      continue;
    }
    if (stop_ && std::chrono::steady_clock::now() >= giveUpAt_) break;
    // Rest, unless told to stop: then only until the end of the wait granted.
    const auto until = std::chrono::steady_clock::now() + RetryAfter;
    wake_.wait_until(lock, stop_ ? std::min(until, giveUpAt_) : until,
                     [this] { return stop_ && std::chrono::steady_clock::now() >= giveUpAt_; });
    if (stop_ && std::chrono::steady_clock::now() >= giveUpAt_) break;
  }
}

bool LiveArchiver::Write(const std::vector<Archive::LiveFrame>& frames) {
  try {
    if (!archive_) {
      archive_ = Archive::Open(target_, true);
      stationId_ = archive_->Station(station_);
    }
    ImportCounts added;
    archive_->ImportFrames(stationId_, source_, frames, ArchiveOptions{}, added);
    bool back = false;
    std::uint64_t waiting = 0;
    {
      std::lock_guard lock(mutex_);
      counts_.written.newFrames += added.newFrames;
      counts_.written.duplicates += added.duplicates;
      counts_.written.receptions += added.receptions;
      counts_.written.alreadyHere += added.alreadyHere;
      back = !counts_.reachable;
      counts_.reachable = true;
      fullSaid_ = false;
      waiting = counts_.waiting;
    }
    if (back) Notice(shown_ + ": the archive is back; writing the " + std::to_string(waiting) + " frames that waited");
    return true;
  } catch (const ArchiveError& e) {
    archive_.reset();  // reconnected on the next attempt
    bool first = false;
    std::uint64_t waiting = 0;
    {
      std::lock_guard lock(mutex_);
      first = counts_.reachable;
      counts_.reachable = false;
      waiting = counts_.waiting;
    }
    if (first)
      Notice(std::string(e.what()) + " — the archive cannot be reached; frames wait in memory (" +
             std::to_string(waiting) + " now, up to " + std::to_string(capacity_) +
             ") and are written when it is back");
    return false;
  }
}

void LiveArchiver::Notice(const std::string& text) {
  if (notice_) notice_(text);
}

}  // namespace kestrova
