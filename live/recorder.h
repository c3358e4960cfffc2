// Recording a live stream to a capture file as it arrives.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/kiss.h"

namespace kestrova {

// "kestrova-live-YYYYMMDD-HHMMSS.kss" for the current UTC time.
QString DefaultRecordingName();

// Writes every frame of a live stream to a capture file: re-framed as KISS,
// preceded by a metadata record with its receive stamp while the stream has
// carried no metadata record of its own (once it has, its records are
// written as received and rule, as they do live). Opening the recording
// gives the records and stamps seen live. Each frame is written and flushed
// to the system as it completes, and the file is synced to the disk at
// least once a second (Sync); a target that is not a regular file (a pipe,
// a FIFO) is written, never synced. Frames too short to be an AX.25 frame
// are not recorded: they decode to nothing, and junk would otherwise become
// a stamp record each. A recording that stayed empty is removed when it was
// created by this recording. A frame cut off by a dropped connection is
// not written (read back, it would decode as a whole frame), except a metadata
// record, whose stamp counts all the same. Of a frame longer
// than the frame buffer, the stored bytes are written.
class Recorder {
 public:
  ~Recorder() { Close(); }

  // Creates `path` (appending if it exists). False with Error() on failure.
  bool Open(const QString& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const QString& Path() const { return path_; }

  // A received block and its receive stamp ("2026-12-13 08:31:07.123 UTC").
  void AddBlock(const std::uint8_t* data, std::size_t n, std::string_view receiveStamp);
  // The connection ended: a frame in progress is dropped, unless it is a
  // metadata record (its stamp counts, as at the end of a file).
  void EndOfInput(std::string_view receiveStamp);
  // Syncs to the disk if anything was written since the last sync.
  void Sync();

  // False once a write failed; the recording then stops.
  bool Ok() const { return error_.isEmpty(); }
  const QString& Error() const { return error_; }
  std::uint64_t FramesWritten() const { return frames_; }

 private:
  void WriteFrame(const Frame& f, std::string_view receiveStamp);
  void Fail(const QString& reason);

  int fd_ = -1;
  bool regular_ = false;  // a regular file: synced
  bool created_ = false;  // did not exist before Open
  std::uint64_t bytes_ = 0;
  QString path_, error_;
  KissReader reader_;
  std::string buf_;
  bool streamHasMetadata_ = false;
  bool unsynced_ = false;
  QElapsedTimer sinceSync_;
  std::uint64_t frames_ = 0;
};

}  // namespace kestrova
