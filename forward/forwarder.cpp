/*
 * Moves form bodies to one target through a worker thread that owns the spool. Add and AddWaiting
 * push bodies onto queue_ under mutex_ and signal wake_. Run takes the whole queue, appends it to
 * the spool, then posts the spool's front record and commits it once it is answered. Counts are
 * shared under mutex_, and Run signals changed_ after its steps so that AddWaiting and Finish can
 * look again. Finish sets draining_, waits for the spool to empty or fall quiet, then sets stop_
 * and joins the worker.
 */
#include "forward/forwarder.h"

#include <random>
#include <vector>

#include "forward/poster.h"
#include "forward/retry.h"

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds EndRetryWait{2};

// The first line of a reply, at most 200 bytes: "Error: bad hex".
std::string ReplyLine(const std::string& reply) {
  // find_first_of gives npos when there is no line break, so std::min caps the cut at 200 bytes;
  // "Error: bad hex" followed by CRLF and more text yields "Error: bad hex".
  std::string line = reply.substr(0, std::min(reply.find_first_of("\r\n"), std::size_t{200}));
  return line.empty() ? "no reason given" : line;
}

}  // namespace

Forwarder::Forwarder(ForwardTarget target, NoticeHandler notice)
    : target_(std::move(target)), notice_(std::move(notice)) {}

Forwarder::~Forwarder() {
  stop_ = true;
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool Forwarder::Start(const std::string& spoolPath, std::uint64_t capacity, std::string* error) {
  spoolPath_ = spoolPath;
  spool_ = ForwardSpool::Open(spoolPath, capacity, error);
  if (!spool_) return false;
  {
    std::lock_guard lock(mutex_);
    // The waiting count starts with the records a previous run left in the spool plus any bodies
    // added before Start.
    counts_.waiting = spool_->Waiting() + queue_.size();
  }
  worker_ = std::thread(&Forwarder::Run, this);
  return true;
}

void Forwarder::Notice(const std::string& text) {
  if (notice_) notice_(target_.shown + ": " + text);
}

void Forwarder::Add(std::string body) {
  if (body.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= QueueLimit) {
      ++counts_.dropped;
      return;
    }
    queue_.push_back(std::move(body));
    // A body counts as waiting from the moment it is queued, so Finish also waits for bodies not
    // yet on disk.
    ++counts_.waiting;
  }
  wake_.notify_one();
}

void Forwarder::AddWaiting(std::string body) {
  if (body.empty()) return;
  {
    std::unique_lock lock(mutex_);
    // The worker signals changed_ after each swap of the queue, so a waiter wakes once room has
    // been made; a stop ends the wait and the body is counted as dropped.
    changed_.wait(lock, [&] { return queue_.size() < QueueLimit || stop_; });
    if (stop_) {
      ++counts_.dropped;
      return;
    }
    queue_.push_back(std::move(body));
    ++counts_.waiting;
  }
  wake_.notify_one();
}

Forwarder::Counts Forwarder::Current() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

std::string Forwarder::StatusText() const {
  const Counts c = Current();
  std::string text =
      target_.shown + ": " + std::to_string(c.sent) + " sent, " + std::to_string(c.waiting) + " waiting in the spool";
  if (c.refused) text += ", " + std::to_string(c.refused) + " refused";
  if (c.dropped) text += ", " + std::to_string(c.dropped) + " dropped (spool full)";
  if (c.full) text += " — spool full";
  if (!c.reachable) text += " — not reachable: " + c.problem + ", retrying";
  return text;
}

// Each pass waits for a body, a due retry or a sync, spools what was handed over, syncs at most
// once a second, then posts the spool's front record and either commits it or schedules a retry.
void Forwarder::Run() {
  Poster poster(target_, stop_);
  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0, 1);
  int failures = 0;
  // retryAt starts at now, so records left by a previous run are posted at once.
  Clock::time_point retryAt = Clock::now(), lastSync = Clock::now();
  bool unsynced = false, fullSaid = false;
  std::string error;
  // Moves what was handed over into the spool; what finds it full is dropped.
  auto spoolIncoming = [&](std::deque<std::string>& incoming) {
    if (incoming.empty()) return;
    const std::vector<std::string> records(std::make_move_iterator(incoming.begin()),
                                           std::make_move_iterator(incoming.end()));
    incoming.clear();
    // Append stores a leading run of the records. Add already counted the rest as waiting, so they
    // move to dropped: with 10 handed over and 7 stored, waiting falls by 3 and dropped rises by
    // 3.
    const std::size_t n = spool_->Append(records, &error);
    const std::size_t lost = records.size() - n;
    std::lock_guard lock(mutex_);
    counts_.waiting -= lost;
    counts_.dropped += lost;
    // An empty error means the capacity ran out rather than a write failing, and only that case
    // sets full.
    counts_.full = lost > 0 && error.empty();
    if (lost > 0 && !fullSaid) {
      fullSaid = true;
      Notice(error.empty()
                 ? "the spool " + spool_->Path() + " is full (" + std::to_string(spool_->Capacity() >> 20) +
                       " MiB): new frames are dropped until the server takes the waiting ones"
                 : "the spool " + spool_->Path() + " cannot be written (" + error + "): new frames are dropped");
    } else if (lost == 0 && fullSaid) {
      fullSaid = false;
      Notice("the spool takes frames again");
    }
  };
  for (;;) {
    std::deque<std::string> incoming;
    {
      std::unique_lock lock(mutex_);
      // At the end of the run the waits are cut to EndRetryWait: one more
      // try now, and then every few seconds while Finish waits.
      if (draining_ && retryAt > Clock::now() + EndRetryWait) retryAt = Clock::now() + EndRetryWait;
      const bool ready = spool_->Waiting() > 0 && Clock::now() >= retryAt;
      if (!ready && queue_.empty() && !stop_) {
        const Clock::time_point until =
            spool_->Waiting() > 0 ? retryAt : Clock::now() + std::chrono::seconds(unsynced ? 1 : 60);
        wake_.wait_until(lock, until, [&] {
          return stop_ || !queue_.empty() || (draining_ && retryAt > Clock::now() + EndRetryWait);
        });
      }
      // Taking the whole queue under the lock lets the disk write run without mutex_, so Add never
      // waits for the disk.
      incoming.swap(queue_);
    }
    spoolIncoming(incoming);
    changed_.notify_all();
    if (stop_) break;
    if (unsynced && Clock::now() - lastSync >= std::chrono::seconds(1)) {
      spool_->Sync(&error);
      lastSync = Clock::now();
      unsynced = false;
    }
    if (spool_->Waiting() == 0 || Clock::now() < retryAt) {
      changed_.notify_all();
      continue;
    }
    // Front only reads the record. The record leaves the spool only through Commit after a Sent or
    // Refused verdict, so a failed or cut-short post is tried again.
    const std::optional<std::string> body = spool_->Front(&error);
    if (!body) {
      Notice("the spool " + spool_->Path() + " cannot be read (" + error + "); tried again in a minute");
      retryAt = Clock::now() + std::chrono::minutes(1);
      continue;
    }
    const Poster::Result result = poster.Post(*body);
    // A post that the stop aborted ends without a reply, and its record stays uncommitted for the
    // next run. A reply that did arrive is still recorded.
    if (stop_ && result.outcome.kind != PostOutcome::Kind::Reply) break;  // cut short by the stop: kept
    // failures counts Retry verdicts in a row, so without a Retry-After the wait doubles: 1 s, 2
    // s, 4 s and so on.
    const RetryDecision decision = DecideRetry(result.outcome, failures, jitter(random));
    const std::string status = "HTTP " + std::to_string(result.outcome.status);
    if (decision.verdict == RetryDecision::Verdict::Retry) {
      ++failures;
      retryAt = Clock::now() + decision.wait;
      const std::string problem =
          result.outcome.kind == PostOutcome::Kind::Reply ? status + " " + ReplyLine(result.reply) : result.error;
      bool say = false;
      {
        std::lock_guard lock(mutex_);
        say = counts_.reachable;
        counts_.reachable = false;
        counts_.problem = problem;
      }
      if (say)
        Notice("not taking frames (" + problem + "); they wait in the spool " + spool_->Path() +
               " and are retried with back-off");
      changed_.notify_all();
      continue;
    }
    failures = 0;
    if (!spool_->Commit(&error)) Notice("the spool " + spool_->Path() + " cannot be written (" + error + ")");
    unsynced = true;
    bool back = false;
    {
      std::lock_guard lock(mutex_);
      back = !counts_.reachable;
      counts_.reachable = true;
      counts_.problem.clear();
      --counts_.waiting;
      if (decision.verdict == RetryDecision::Verdict::Sent)
        ++counts_.sent;
      else
        ++counts_.refused;
    }
    if (back) Notice("taking frames again");
    if (decision.verdict == RetryDecision::Verdict::Refused)
      Notice("refused a frame for good (" + status + " " + ReplyLine(result.reply) + "); it is dropped");
    changed_.notify_all();
  }
  spool_->Close();
  changed_.notify_all();
}

// The deadline restarts each time sent plus refused changes, so Finish waits as long as the server
// keeps answering and gives up only after `quiet` with no answer. With a quiet of 10 s and one
// answer every 3 s, it waits until the spool is empty.
std::uint64_t Forwarder::Finish(std::chrono::milliseconds quiet, const std::function<bool()>& giveUp) {
  if (worker_.joinable()) {
    std::unique_lock lock(mutex_);
    draining_ = true;
    wake_.notify_all();
    Clock::time_point deadline = Clock::now() + quiet;
    std::uint64_t answered = counts_.sent + counts_.refused;
    while (counts_.waiting > 0 && Clock::now() < deadline && !(giveUp && giveUp())) {
      changed_.wait_for(lock, std::chrono::milliseconds(100));
      if (counts_.sent + counts_.refused != answered) {  // going on: the wait starts again
        answered = counts_.sent + counts_.refused;
        deadline = Clock::now() + quiet;
      }
    }
    stop_ = true;
    lock.unlock();
    wake_.notify_all();
    worker_.join();
  }
  std::lock_guard lock(mutex_);
  return counts_.waiting;
}

}  // namespace kestrova
