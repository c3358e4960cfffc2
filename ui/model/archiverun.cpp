/*
 * Runs an archive load across two threads. Start spawns a reader thread that fills a shared Queue
 * with framed byte blocks. On the window's thread, the turn_ timer takes one block per event-loop
 * pass and feeds it to the decoder. When the queue is empty, the window's thread sets waiting and
 * switches to poll_, and the reader's Wake switches it back. Cancel, Finish and Reap end a run
 * without blocking: the reader sees cancel, its archives are interrupted, and its thread is joined
 * later by its number.
 */
#include "ui/model/archiverun.h"

#include "archive/replay.h"

namespace kestrova {

ArchiveRun::ArchiveRun(Decoder& decoder, DecodeObserver& observer, QObject* parent)
    : QObject(parent), decoder_(decoder), observer_(observer) {
  // An interval of 0 fires once per pass of the event loop, so decoding never holds the window for
  // more than one block.
  turn_.setInterval(0);
  connect(&turn_, &QTimer::timeout, this, &ArchiveRun::Turn);
  poll_.setInterval(PollMs);
  connect(&poll_, &QTimer::timeout, this, &ArchiveRun::Poll);
}

ArchiveRun::~ArchiveRun() {
  Cancel();
  // After Cancel, each reader that has not yet been reaped is joined here, so no reader thread
  // outlives the object it calls back into.
  for (auto& [number, reader] : readers_) reader.join();
}

void ArchiveRun::Start(const ArchiveLoad& load) {
  Cancel();
  // Drops any partial input an earlier run left in the decoder.
  decoder_.AbandonInput();
  label_ = load.label.toStdString();
  // Each run gets a fresh queue. A reader that is still ending keeps its own shared_ptr, so its
  // blocks and done flag never reach this run.
  queue_ = std::make_shared<Queue>();
  running_ = true;
  lastFrames_ = 0;
  sinceRefresh_.start();
  nextRefreshMs_ = FirstRefreshMs;
  const std::uint64_t reader = nextReader_++;
  // The reader's number keys its thread so that Reap joins exactly this one; CurrentStamp is read
  // here on the window's thread before the reader starts.
  readers_.emplace(reader, std::thread(&ArchiveRun::Read, this, load, queue_, decoder_.CurrentStamp(), reader));
  turn_.start();
}

// The reader's thread: the archive is opened and read here. The range's
// frames are counted (for the progress) over a second connection meanwhile,
// so that the first frames need not wait for the count.
void ArchiveRun::Read(ArchiveLoad load, std::shared_ptr<Queue> q, std::string stamp, std::uint64_t reader) {
  std::string error;
  std::thread counter;
  ArchiveWaits waits;
  waits.stopped = [q] {
    const std::lock_guard lock(q->mutex);
    return q->cancel;
  };
  waits.notice = [this](const std::string& text) {
    const QString shown = QString::fromLocal8Bit(text);
    QMetaObject::invokeMethod(
        this, [this, shown] { emit notice(shown); }, Qt::QueuedConnection);
  };
  // An archive the window may interrupt while it is open.
  auto open = [&q, &load, &waits](Archive* Queue::*slot) {
    // The open happens outside the lock. If Cancel ran meanwhile, it could not interrupt this
    // archive, so the check after locking drops the archive and throws.
    std::unique_ptr<Archive> archive = Archive::Open(load.target, false, waits);
    const std::lock_guard lock(q->mutex);
    if (q->cancel) throw ArchiveStopped("stopped");
    (*q).*slot = archive.get();
    return archive;
  };
  auto close = [&q](Archive* Queue::*slot, std::unique_ptr<Archive>& archive) {
    {
      const std::lock_guard lock(q->mutex);
      (*q).*slot = nullptr;
    }
    // The pointer is cleared under the lock before the archive is destroyed, so Cancel never
    // interrupts a destroyed archive.
    archive.reset();
  };
  try {
    std::unique_ptr<Archive> archive = open(&Queue::archive);
    // The counter captures open, close and load by reference; it is joined before Read returns, so
    // they outlive it.
    counter = std::thread([&open, &close, &load, q] {
      try {
        std::unique_ptr<Archive> counting = open(&Queue::counting);
        std::uint64_t total = 0;
        try {
          // A failed count closes its archive and rethrows to the handlers below, leaving total at
          // 0, which means no percentage.
          total = counting->Count(load.range);
        } catch (...) {
          close(&Queue::counting, counting);
          throw;
        }
        close(&Queue::counting, counting);
        const std::lock_guard lock(q->mutex);
        q->total = total;
      } catch (const ArchiveError&) {
        // No count, no percentage: the replay reports its own faults.
      } catch (const std::bad_alloc&) {
      }
    });
    try {
      ReplayBlocks(*archive, load.range, std::move(stamp), BlockBytes, [&](std::string& bytes, std::uint64_t frames) {
        std::unique_lock lock(q->mutex);
        // Back-pressure: the reader blocks while 8 blocks wait, until Turn takes one or the run is
        // cancelled.
        q->space.wait(lock, [&] { return q->cancel || q->blocks.size() < MaxWaitingBlocks; });
        if (q->cancel) return false;
        q->blocks.push_back({std::string(), frames});
        // The swap hands over the bytes without copying, and the reader gets a used buffer's
        // memory back when one is spare.
        q->blocks.back().bytes.swap(bytes);
        if (!q->spare.empty()) {
          bytes.swap(q->spare.back());
          q->spare.pop_back();
        }
        Wake(*q);
        return true;
      });
    } catch (...) {
      close(&Queue::archive, archive);
      throw;
    }
    close(&Queue::archive, archive);
  } catch (const ArchiveError& e) {
    error = e.what();
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  // The counter is joined even after an error, before the run is marked done.
  if (counter.joinable()) counter.join();
  const std::lock_guard lock(q->mutex);
  q->error = std::move(error);
  // done and the error are set under one lock, so Turn sees them together.
  q->done = true;
  Wake(*q);
  // The window's thread joins this one (at once: it is ending).
  QMetaObject::invokeMethod(
      this, [this, reader] { Reap(reader); }, Qt::QueuedConnection);
}

void ArchiveRun::Reap(std::uint64_t reader) {
  const auto it = readers_.find(reader);
  // A number that is no longer listed is ignored.
  if (it == readers_.end()) return;
  it->second.join();
  readers_.erase(it);
}

// Called with the queue locked: the window's thread waits for a block.
void ArchiveRun::Wake(Queue& q) {
  // Only the first block after a wait posts a wake-up; clearing waiting stops later blocks from
  // posting more.
  if (!q.waiting) return;
  q.waiting = false;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Switching the timers happens on the window's thread, which owns them.
        poll_.stop();
        turn_.start();
      },
      Qt::QueuedConnection);
}

void ArchiveRun::Turn() {
  // A turn left over after Finish just stops the timer.
  if (!running_) return turn_.stop();
  Block block;
  std::uint64_t total = 0;
  std::string error;
  {
    const std::lock_guard lock(queue_->mutex);
    total = queue_->total;
    if (!queue_->blocks.empty()) {
      block = std::move(queue_->blocks.front());
      queue_->blocks.pop_front();
      // Taking a block frees a slot for a reader waiting at MaxWaitingBlocks.
      queue_->space.notify_one();
    } else if (queue_->done) {
      error = queue_->error;
    } else {
      // Nothing read yet: the reader starts the turns again.
      queue_->waiting = true;
      // waiting is set under the same lock that Wake checks, so a block pushed just after this
      // cannot be missed.
      turn_.stop();
      poll_.start();
      return;
    }
  }
  // An empty block with no frames means the queue had none left and was done.
  if (!block.bytes.empty() || block.frames) {
    lastFrames_ = block.frames;
    // Decoding runs outside the lock so the reader keeps reading meanwhile.
    decoder_.FeedBlock(reinterpret_cast<const std::uint8_t*>(block.bytes.data()), block.bytes.size(), observer_);
    {
      const std::lock_guard lock(queue_->mutex);
      block.bytes.clear();
      queue_->spare.push_back(std::move(block.bytes));
    }
    // Until the count arrives the progress stays at 0%.
    if (observer_.Progress(total ? block.frames : 0, total ? total : 1)) {
      // The first refresh comes after 500 ms and then every 5,000 ms.
      if (sinceRefresh_.elapsed() >= nextRefreshMs_) {
        observer_.EndOfFile(label_);
        sinceRefresh_.restart();
        nextRefreshMs_ = RefreshMs;
      }
      return;
    }
    decoder_.AbandonInput();  // stopped: the rest is not read
    return Finish();
  }
  // A clean end lets the decoder finish its input; a failure abandons the input and reports the
  // error under the run's label.
  if (error.empty()) {
    decoder_.FinishInput(observer_);
  } else {
    decoder_.AbandonInput();
    observer_.FileFailed(label_, error);
  }
  Finish();
}

// No block ready: a stop is heard all the same.
void ArchiveRun::Poll() {
  if (!running_) return poll_.stop();
  std::uint64_t total = 0;
  {
    const std::lock_guard lock(queue_->mutex);
    total = queue_->total;
  }
  // A poll reports the frames of the last block taken, since no new block has arrived.
  if (observer_.Progress(total ? lastFrames_ : 0, total ? total : 1)) return;
  decoder_.AbandonInput();
  Finish();
}

void ArchiveRun::Finish() {
  turn_.stop();
  poll_.stop();
  // Cancel comes before EndOfFile and finished, so the reader is already told to stop when
  // listeners react.
  Cancel();
  running_ = false;
  observer_.EndOfFile(label_);
  emit finished();
}

void ArchiveRun::Cancel() {
  // There is no queue before the first Start.
  if (!queue_) return;
  const std::lock_guard lock(queue_->mutex);
  queue_->cancel = true;
  // Both of the reader's open archives are interrupted while the lock is held, so neither can be
  // closed meanwhile.
  for (Archive* archive : {queue_->archive, queue_->counting})
    if (archive) archive->Interrupt();
  // Wakes a reader blocked waiting for space, so it sees cancel.
  queue_->space.notify_all();
}

}  // namespace kestrova
