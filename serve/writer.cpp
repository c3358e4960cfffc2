/*
 * Funnels every frame through one writer thread. Submit queues a pointer to an Item on its
 * caller's stack and blocks on its future; Run takes batches off queue_ and gives each item its
 * batch's one Write result. mutex_ guards the queue, the stop flag and the counts; the archive,
 * station cache and outage state are the writer thread's alone.
 */
#include "serve/writer.h"

#include <vector>

namespace kestrova {

ForwardWriter::ForwardWriter(std::unique_ptr<Archive> archive, Opener reopen, Limits limits, Notice notice)
    : reopen_(std::move(reopen)), limits_(limits), notice_(std::move(notice)), archive_(std::move(archive)) {
  // Started in the body, once every member is built, since Run uses them at once.
  thread_ = std::thread([this] { Run(); });
}

ForwardWriter::~ForwardWriter() { Stop(); }

ForwardWriter::Result ForwardWriter::Submit(const FrameReport& report) {
  // Item and report stay in the caller's frame; Submit blocks until Run sets the result, so both
  // outlast their use by the writer.
  Item item{&report, {}};
  // Taken before queueing: once queued, the writer may set the result at any moment.
  std::future<Result> result = item.result.get_future();
  {
    std::lock_guard lock(mutex_);
    if (stop_) return Result::Stopping;
    if (queue_.size() >= limits_.queueFrames) {
      ++counts_.refusedFull;
      return Result::QueueFull;
    }
    queue_.push_back(&item);
  }
  wake_.notify_one();
  return result.get();
}

void ForwardWriter::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

ForwardWriter::Counts ForwardWriter::Current() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void ForwardWriter::Run() {
  std::vector<Item*> items;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || stop_; });
      // Only an empty queue ends the thread, so frames queued before Stop are still written.
      if (queue_.empty()) return;  // stopping, and all written
      // A batchFrames of 0 still takes one; 7 queued with a limit of 5 go as 5, then 2.
      const std::size_t n = std::min(queue_.size(), std::max<std::size_t>(limits_.batchFrames, 1));
      items.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const Result result = Write(items);
    if (result != Result::Archived) {
      std::lock_guard lock(mutex_);
      counts_.failed += items.size();
    }
    // The promise is taken from the item first: the request returns, and
    // its item is gone, as soon as the result is set.
    for (Item* item : items) std::promise<Result>(std::move(item->result)).set_value(result);
  }
}

std::int64_t ForwardWriter::StationId(const FrameReport& r) {
  StationInfo info;
  info.name = r.source;
  info.latitude = r.latitude;
  info.longitude = r.longitude;
  // A cached id is reused only while the reported position matches it exactly; otherwise Station
  // is asked again and its id cached.
  auto it = stations_.find(r.source);
  if (it != stations_.end() && it->second.first.latitude == info.latitude &&
      it->second.first.longitude == info.longitude)
    return it->second.second;
  const std::int64_t id = archive_->Station(info);
  stations_[r.source] = {std::move(info), id};
  return id;
}

ForwardWriter::Result ForwardWriter::Write(const std::vector<Item*>& items) {
  const auto now = std::chrono::steady_clock::now();
  if (down_ && now - failedAt_ < limits_.restAfterFailure) return Result::ArchiveDown;
  try {
    if (!archive_) {
      archive_ = reopen_();
      // Ids cached for the failed archive are asked again of the new one.
      stations_.clear();
    }
    std::vector<Archive::ForwardedFrame> frames;
    frames.reserve(items.size());
    for (const Item* item : items) {
      const FrameReport& r = *item->report;
      frames.push_back({StationId(r), r.command, r.bytes, r.timeMs, StampOfMs(r.timeMs)});
    }
    ImportCounts added;
    archive_->ImportForwarded(frames, ArchiveOptions{}, added);
    {
      std::lock_guard lock(mutex_);
      counts_.written.newFrames += added.newFrames;
      counts_.written.duplicates += added.duplicates;
      counts_.written.receptions += added.receptions;
      counts_.written.alreadyHere += added.alreadyHere;
      ++counts_.transactions;
    }
    if (down_ && notice_) notice_("the archive is written again");
    down_ = false;
    return Result::Archived;
  } catch (const ArchiveError& e) {
    // The operator hears once per outage; the reset makes the next attempt reopen, and failedAt_
    // starts the rest.
    if (!down_ && notice_) notice_(std::string("cannot write to the archive: ") + e.what());
    down_ = true;
    failedAt_ = now;
    archive_.reset();
    return Result::ArchiveDown;
  }
}

}  // namespace kestrova
