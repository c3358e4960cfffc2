#include "telemetry/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "capture/classify.h"

namespace kestrova {
namespace {

struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void Decoder::HandleFrame(const Frame& f, DecodeObserver& observer) {
  const FrameKind kind = Classify(f);
  if (kind == FrameKind::Metadata) {
    currentStamp_.assign(MetadataStamp(f));
    streamHasMetadata_ = true;
    observer.StampChanged(currentStamp_);
  }
  constexpr std::int64_t MaxListed = std::numeric_limits<std::uint32_t>::max();
  frameLengths_.push_back(static_cast<std::uint32_t>(std::min(f.FrameLen, MaxListed)));
  observer.FrameListed(f.FrameLen);
  switch (kind) {
    case FrameKind::Type1:
      records_.AddType1(f.FrameBuf + (BodyStart - 1), currentStamp_);
      break;
    case FrameKind::Type2:
      records_.AddType2(f.FrameBuf + (BodyStart - 1), currentStamp_);
      break;
    case FrameKind::Beacon:
      beacon_ = BeaconText(f);
      observer.BeaconChanged(beacon_);
      break;
    default:
      break;
  }
}

void Decoder::FeedBlock(const std::uint8_t* data, std::size_t n, DecodeObserver& observer) {
  reader_.Feed(data, n, [&](const Frame& f) { HandleFrame(f, observer); });
}

void Decoder::FinishInput(DecodeObserver& observer) {
  reader_.Finish([&](const Frame& f) { HandleFrame(f, observer); });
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
  const std::uint64_t total = ::fstat(file.fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  if (!block_) block_ = std::make_unique<std::uint8_t[]>(BlockSize);
  bool ok = true;
  bool abandoned = false;
  std::uint64_t done = 0;
  for (;;) {
    const ssize_t n = ::read(file.fd, block_.get(), BlockSize);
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
      abandoned = true;
      break;
    }
  }
  if (abandoned)
    reader_.Reset();
  else
    FinishInput(observer);
  observer.EndOfFile(currentFile_);
  return ok;
}

}  // namespace kestrova
