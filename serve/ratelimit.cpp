#include "serve/ratelimit.h"

#include <algorithm>

namespace kestrova {

bool TakeRequest(Bucket& bucket, bool fresh, const RateRule& rule, std::int64_t nowMs) {
  if (fresh) {
    bucket.tokens = rule.burst;
    bucket.atMs = nowMs;
  } else if (nowMs > bucket.atMs) {
    bucket.tokens =
        std::min(rule.burst, bucket.tokens + static_cast<double>(nowMs - bucket.atMs) * rule.perSecond / 1000);
    bucket.atMs = nowMs;
  }
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  return true;
}

bool ClientRates::Take(std::string_view client, std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  auto it = buckets_.find(std::string(client));
  const bool fresh = it == buckets_.end();
  if (fresh) {
    if (buckets_.size() >= maxClients_) {
      // Forget the buckets that are full again; if none is, the new client
      // shares the fate of a full table: refused until some fill up.
      std::erase_if(buckets_, [&](const auto& b) {
        return b.second.tokens + static_cast<double>(nowMs - b.second.atMs) * rule_.perSecond / 1000 >= rule_.burst;
      });
      if (buckets_.size() >= maxClients_) return false;
    }
    it = buckets_.emplace(std::string(client), Bucket{}).first;
  }
  return TakeRequest(it->second, fresh, rule_, nowMs);
}

}  // namespace kestrova
