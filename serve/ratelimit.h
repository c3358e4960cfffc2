// Requests per client and second: a token bucket per client address, so
// that one client cannot take the server's time from the others.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrova {

struct RateRule {
  double perSecond = 20;  // sustained requests a second
  double burst = 40;      // requests at once after a rest
};

// One client's bucket.
struct Bucket {
  double tokens = 0;
  std::int64_t atMs = 0;
};

// Takes one request from `bucket` at `nowMs` (a new bucket is full): true
// when the client is within its rate. A clock that goes back refills nothing.
bool TakeRequest(Bucket& bucket, bool fresh, const RateRule& rule, std::int64_t nowMs);

// The buckets of every client, safe to use from the server's threads. The
// clients remembered are bounded: a bucket that has filled up again is the
// same as none and is forgotten when the table is full.
class ClientRates {
 public:
  explicit ClientRates(RateRule rule, std::size_t maxClients = 100'000) : rule_(rule), maxClients_(maxClients) {}
  bool Take(std::string_view client, std::int64_t nowMs);

 private:
  RateRule rule_;
  std::size_t maxClients_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace kestrova
