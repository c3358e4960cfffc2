/*
 * Keeps, for each peer, whether its request is still being read and since when. Open adds and
 * drops peers, Answering stops the clock, Reading restarts it, and Overdue reports those past the
 * limit. Every call holds the one mutex.
 */
#include "serve/deadline.h"

#include <unordered_set>

namespace kestrova {

void RequestDeadlines::Open(const std::vector<std::string>& peers, std::int64_t nowMs) {
  const std::unordered_set<std::string> open(peers.begin(), peers.end());
  const std::lock_guard lock(mutex_);
  for (auto it = connections_.begin(); it != connections_.end();)
    it = open.count(it->first) ? std::next(it) : connections_.erase(it);
  // try_emplace leaves peers that are already known untouched, so their clocks keep running.
  for (const std::string& peer : peers) connections_.try_emplace(peer, State{true, false, nowMs});
}

void RequestDeadlines::Answering(const std::string& peer) {
  const std::lock_guard lock(mutex_);
  connections_[peer].reading = false;
}

void RequestDeadlines::Reading(const std::string& peer, std::int64_t nowMs) {
  const std::lock_guard lock(mutex_);
  connections_[peer] = State{true, false, nowMs};
}

std::vector<std::string> RequestDeadlines::Overdue(std::int64_t nowMs) {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> late;
  for (auto& [peer, s] : connections_) {
    // Only readers strictly past the limit count, and cut keeps each one from being reported again
    // until Reading resets it. With limit 10000 and since 0, a peer is overdue at 10001, not at
    // 10000.
    if (!s.reading || s.cut || nowMs - s.sinceMs <= limitMs_) continue;
    s.cut = true;
    late.push_back(peer);
  }
  return late;
}

}  // namespace kestrova
