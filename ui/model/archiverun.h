// A range of the mission archive loaded into the window as a decoding run:
// a worker thread reads the frames from the archive and frames them as a
// capture would hold them, in blocks; the window's thread decodes one block
// per turn of the event loop into the decoder it decodes files with, so the
// records reach the same store and every view works as after a file.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "archive/archive.h"
#include "telemetry/decode.h"

namespace kestrova {

// What to load.
struct ArchiveLoad {
  std::string target;  // a SQLite file or a postgresql:// URI, password included
  FrameRange range;
  QString label;  // how the window names it: "mission.db, last pass" (no password)
  // Where exports of the loaded records go by default: the SQLite file's
  // path, or a name in the home folder for a PostgreSQL archive.
  QString exportBase;
};

class ArchiveRun : public QObject {
  Q_OBJECT
 public:
  ArchiveRun(Decoder& decoder, DecodeObserver& observer, QObject* parent = nullptr);
  ~ArchiveRun() override;

  // Starts loading; the observer hears Progress (frames done of the range's
  // frames) after each block, EndOfFile now and then for a long range (see
  // FirstRefreshMs), FileFailed (with the label) when the archive fails,
  // then EndOfFile, then `finished` follows. When Progress returns
  // false the rest is not read. While no block is ready, Progress is
  // asked again every PollMs, so that a stop is heard while the archive is
  // slow to answer.
  //
  // A stop never waits for the reader: its archive is interrupted, `finished`
  // follows at once and the reader's thread is joined once it has ended.
  void Start(const ArchiveLoad& load);
  bool Running() const { return running_; }

  // Frames framed per block handed to the window's thread, and blocks that
  // may wait for it (the memory a slow window lets the reader take).
  static constexpr std::size_t BlockBytes = Decoder::BlockSize;
  static constexpr std::size_t MaxWaitingBlocks = 8;
  // A long range is shown while it loads, as a run over several files is
  // after each file: the end-of-file refresh (chart, counts, the shown
  // record) after this long, and again every RefreshMs.
  static constexpr qint64 FirstRefreshMs = 500, RefreshMs = 5000;
  static constexpr int PollMs = 50;

 signals:
  void finished();
  // A wait for a lock another program holds on the archive (see ArchiveWaits).
  void notice(const QString& text);

 private:
  struct Block {
    std::string bytes;
    std::uint64_t frames = 0;  // frames read up to the end of this block
  };
  // Shared by the reader and the window's thread.
  struct Queue {
    std::mutex mutex;
    std::condition_variable space;
    std::deque<Block> blocks;
    std::deque<std::string> spare;  // used blocks, kept for their memory
    std::uint64_t total = 0;        // frames in the range
    bool done = false, cancel = false;
    bool waiting = false;  // the window's thread found no block and waits for one
    std::string error;
    // The reader's archives while they are open, for Cancel to interrupt.
    Archive* archive = nullptr;
    Archive* counting = nullptr;
  };
  void Read(ArchiveLoad load, std::shared_ptr<Queue> queue, std::string stamp, std::uint64_t reader);
  void Wake(Queue& queue);
  void Turn();
  void Poll();
  void Finish();
  // Tells the reader to stop and interrupts its archives; never waits.
  void Cancel();
  // Joins a reader that has ended.
  void Reap(std::uint64_t reader);

  Decoder& decoder_;
  DecodeObserver& observer_;
  QTimer turn_;
  QTimer poll_;
  std::shared_ptr<Queue> queue_;
  std::map<std::uint64_t, std::thread> readers_;  // running or ended and not yet joined, by number
  std::uint64_t nextReader_ = 0;
  std::uint64_t lastFrames_ = 0;
  std::string label_;
  bool running_ = false;
  QElapsedTimer sinceRefresh_;
  qint64 nextRefreshMs_ = FirstRefreshMs;
};

}  // namespace kestrova
