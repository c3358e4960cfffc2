/*
 * Maps one post's outcome to a verdict and a wait.
 */
#include "forward/retry.h"

#include <algorithm>

namespace kestrova {

RetryDecision DecideRetry(const PostOutcome& outcome, int failuresBefore, double jitter) {
  using Verdict = RetryDecision::Verdict;
  using std::chrono::milliseconds;
  if (outcome.kind == PostOutcome::Kind::Reply) {
    if (outcome.status >= 200 && outcome.status < 300) return {Verdict::Sent, milliseconds(0)};
    if (outcome.status == 400 || outcome.status == 413 || outcome.status == 422)
      return {Verdict::Refused, milliseconds(0)};
    // Retry-After is clamped to between 1 s and 1 h: 0 s waits 1 s and 7200 s waits 3600 s. The
    // 86400 cap keeps the multiplication from overflowing.
    if (outcome.retryAfterSeconds && *outcome.retryAfterSeconds >= 0)
      return {Verdict::Retry, std::clamp(milliseconds(std::min<long>(*outcome.retryAfterSeconds, 86400) * 1000),
                                         FirstRetryWait, LongestRetryAfter)};
  }
  const int doublings = std::clamp(failuresBefore, 0, 30);
  // With 0 failures before, the wait is 1 s; with 3, it is 8 s; with 9 or more, it reaches the 300
  // s cap. A jitter of 1 stretches 300 s to 375 s.
  const milliseconds base = std::min(FirstRetryWait * (std::int64_t{1} << doublings), LongestRetryWait);
  const double stretch = 1 + std::clamp(jitter, 0.0, 1.0) / 4;
  return {Verdict::Retry, milliseconds(static_cast<std::int64_t>(static_cast<double>(base.count()) * stretch))};
}

}  // namespace kestrova
