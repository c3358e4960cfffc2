/*
 * Writes each frame of a live stream to a capture file as it completes. Open resets the
 * per-recording state and opens the target for appending through OpenOutput. AddBlock feeds
 * received bytes to the KISS reader, whose completed frames go to WriteFrame, and syncs once the
 * interval has passed. A write or sync error goes through Fail, which keeps the first reason and
 * closes the descriptor, so every later call finds fd_ below zero and returns. Close syncs, closes
 * and removes a file it created that stayed empty.
 */
#include "live/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/classify.h"
#include "capture/framegeometry.h"
#include "capture/kisswriter.h"
#include "files/nativepath.h"
#include "live/outputfd.h"

namespace kestrova {

namespace {

constexpr int SyncIntervalMs = 1000;

}  // namespace

QString DefaultRecordingName() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("'kestrova-live-'yyyyMMdd-HHmmss'.kss'"));
}

bool Recorder::Open(const QString& path) {
  Close();
  path_ = path;
  error_.clear();
  reader_.Reset();
  streamHasMetadata_ = false;
  frames_ = 0;
  bytes_ = 0;
  struct stat st;
  // created_ is true only when stat fails with ENOENT, so a path that already existed or could not
  // be examined is never removed by Close.
  created_ = ::stat(NativePath(path).constData(), &st) != 0 && errno == ENOENT;
  fd_ = OpenOutput(path, O_APPEND, &error_);
  if (fd_ < 0) return false;
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  sinceSync_.start();
  return true;
}

void Recorder::Close() {
  if (fd_ < 0) return;
  Sync();
  ::close(fd_);
  fd_ = -1;
  // Nothing arrived: no empty file is left behind.
  if (regular_ && created_ && bytes_ == 0 && error_.isEmpty()) ::unlink(NativePath(path_).constData());
}

void Recorder::Fail(const QString& reason) {
  if (error_.isEmpty()) error_ = reason;
  ::close(fd_);
  fd_ = -1;
}

void Recorder::AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp) {
  if (fd_ < 0) return;
  reader_.Feed(data, n, [&](const Frame& f) { WriteFrame(f, receiveStamp); });
  if (fd_ >= 0 && sinceSync_.hasExpired(SyncIntervalMs)) Sync();
}

void Recorder::EndOfInput(std::string_view receiveStamp) {
  reader_.Finish([&](const Frame& f) {
    if (Classify(f) == FrameKind::Metadata) WriteFrame(f, receiveStamp);
  });
}

void Recorder::WriteFrame(const Frame& f, std::string_view receiveStamp) {
  if (fd_ < 0) return;
  const bool metadata = Classify(f) == FrameKind::Metadata;
  if (metadata) streamHasMetadata_ = true;
  if (!metadata && f.FrameLen < MinAx25FrameLen) return;
  buf_.clear();
  // While no metadata record has come, each frame is preceded by a metadata record holding its
  // receive stamp; a metadata frame sets streamHasMetadata_ just above, so it is never preceded by
  // one.
  if (!streamHasMetadata_)
    AppendKissFrame(buf_, MetadataCommand, reinterpret_cast<const std::uint8_t*>(receiveStamp.data()),
                    receiveStamp.size());
  // Positions 1 .. FrameLen - 1 (position FrameLen is the closing FEND). Of a
  // frame longer than the buffer only its stored bytes are kept; they are
  // all that decoding reads of it.
  AppendKissFrame(buf_, f.FrameBuf, static_cast<std::size_t>(std::min(f.FrameLen - 1, f.Stored())));
  QString error;
  if (!WriteFully(fd_, buf_.data(), buf_.size(), &error)) {
    Fail(error);
    return;
  }
  bytes_ += buf_.size();
  ++frames_;
  unsynced_ = true;
}

void Recorder::Sync() {
  if (fd_ < 0 || !unsynced_) return;
  if (regular_ && ::fdatasync(fd_) != 0) {
    Fail(QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  unsynced_ = false;
  sinceSync_.restart();
}

}  // namespace kestrova
