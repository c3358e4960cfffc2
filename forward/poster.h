// Posts form-encoded bodies to one URL with libcurl: one connection kept
// open from post to post. HTTPS certificates are checked as libcurl does by
// default, against the system's certificate store; nothing here turns that
// off.
#pragma once

#include <atomic>
#include <string>

#include "forward/retry.h"
#include "forward/target.h"

namespace kestrova {

class Poster {
 public:
  // `stop` ends a post in progress (and makes it end as ConnectionFailed).
  Poster(const ForwardTarget& target, const std::atomic<bool>& stop);
  ~Poster();
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;

  struct Result {
    PostOutcome outcome;
    std::string reply;  // the reply's body, its first 512 bytes (untrusted)
    std::string error;  // libcurl's reason when no reply came
  };
  Result Post(const std::string& body);

  static constexpr long ConnectTimeoutS = 10;
  static constexpr long TimeoutS = 30;

 private:
  void* curl_;
  std::string reply_;
  const std::atomic<bool>& stop_;
};

}  // namespace kestrova
