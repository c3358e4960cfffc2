#include "live/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/classify.h"
#include "capture/kisswriter.h"

namespace kestrova {

namespace {

constexpr int SyncIntervalMs = 1000;

}  // namespace

QString DefaultRecordingName() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("'kestrova-live-'yyyyMMdd-HHmmss'.kss'"));
}

bool Recorder::Open(const QByteArray& nativePath) {
  Close();
  error_.clear();
  reader_.Reset();
  streamHasMetadata_ = false;
  frames_ = 0;
  const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  if (!file_.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    error_ = file_.errorString();
    ::close(fd);
    return false;
  }
  sinceSync_.start();
  return true;
}

void Recorder::Close() {
  if (!file_.isOpen()) return;
  Sync();
  file_.close();
}

void Recorder::Fail(const QString& reason) {
  if (error_.isEmpty()) error_ = reason;
  file_.close();
}

void Recorder::AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp) {
  if (!file_.isOpen()) return;
  reader_.Feed(data, n, [&](const Frame& f) { WriteFrame(f, receiveStamp); });
  if (file_.isOpen() && sinceSync_.hasExpired(SyncIntervalMs)) Sync();
}

void Recorder::EndOfInput(std::string_view receiveStamp) {
  reader_.Finish([&](const Frame& f) {
    if (Classify(f) == FrameKind::Metadata) WriteFrame(f, receiveStamp);
  });
}

void Recorder::WriteFrame(const Frame& f, std::string_view receiveStamp) {
  if (!file_.isOpen()) return;
  if (Classify(f) == FrameKind::Metadata) streamHasMetadata_ = true;
  buf_.clear();
  if (!streamHasMetadata_)
    AppendKissFrame(buf_, MetadataCommand, reinterpret_cast<const std::uint8_t*>(receiveStamp.data()),
                    receiveStamp.size());
  // Positions 1 .. FrameLen - 1 (position FrameLen is the closing FEND). Of a
  // frame longer than the buffer only its stored bytes are kept; they are
  // all that decoding reads of it.
  AppendKissFrame(buf_, f.FrameBuf, static_cast<std::size_t>(std::min(f.FrameLen - 1, f.Stored())));
  const char* p = buf_.data();
  qint64 left = static_cast<qint64>(buf_.size());
  while (left > 0) {
    const qint64 w = file_.write(p, left);
    if (w <= 0) {
      Fail(file_.errorString());
      return;
    }
    p += w;
    left -= w;
  }
  ++frames_;
  unsynced_ = true;
}

void Recorder::Sync() {
  if (!file_.isOpen() || !unsynced_) return;
  if (::fdatasync(file_.handle()) != 0) {
    Fail(QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  unsynced_ = false;
  sinceSync_.restart();
}

}  // namespace kestrova
