// What becomes of a frame after one attempt to post it: the one rule.
#pragma once

#include <chrono>
#include <optional>

namespace kestrova {

// How an attempt ended.
struct PostOutcome {
  enum class Kind { Reply, ConnectionFailed, TimedOut } kind = Kind::Reply;
  long status = 0;                        // with Reply: the HTTP status
  std::optional<long> retryAfterSeconds;  // the reply's Retry-After, as libcurl read it
};

struct RetryDecision {
  enum class Verdict {
    Sent,     // 2xx: the server has it; the next frame goes
    Refused,  // the server refuses this frame for good (400, 413, 422): logged, dropped, counted
    Retry,    // anything else: the same frame again after `wait`
  } verdict = Verdict::Sent;
  std::chrono::milliseconds wait{0};
};

inline constexpr std::chrono::milliseconds FirstRetryWait{1000};
inline constexpr std::chrono::milliseconds LongestRetryWait{5 * 60 * 1000};
inline constexpr std::chrono::milliseconds LongestRetryAfter{60 * 60 * 1000};

// `failuresBefore`: attempts in a row that ended in Retry before this one.
// A retry waits FirstRetryWait doubled per failure before it, up to
// LongestRetryWait, stretched by `jitter` (0..1: up to a quarter more, so
// that stations that lost the same server do not come back in step). A
// Retry-After of the reply (503, 429, any 5xx) is waited instead, at least
// FirstRetryWait and up to LongestRetryAfter. Other 4xx replies (401, 403, 404, 429) and redirects
// say that the server or the URL is wrong, not the frame: retried, so that
// no frame is lost to a setting that can be put right.
RetryDecision DecideRetry(const PostOutcome& outcome, int failuresBefore, double jitter = 0);

}  // namespace kestrova
