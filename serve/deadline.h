// Clients that send their request too slowly are cut off. A read timeout
// alone does not do it: a client that sends a byte before each timeout
// holds its connection, and a thread of the server, for hours. So each
// request, from the moment its connection waits for it until it is read
// whole, has a deadline. Connections are named by their peer's
// "address:port", as the HTTP library names a request's client.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrova {

class RequestDeadlines {
 public:
  explicit RequestDeadlines(std::int64_t limitMs) : limitMs_(limitMs) {}
  std::int64_t LimitMs() const { return limitMs_; }

  // The connections open at `nowMs`: one not known yet starts waiting for
  // its request now; one no longer open is forgotten.
  void Open(const std::vector<std::string>& peers, std::int64_t nowMs);
  // The connection's request has been read whole: it is being answered,
  // however long that takes.
  void Answering(const std::string& peer);
  // Its answer is written: it waits for its next request from `nowMs`.
  void Reading(const std::string& peer, std::int64_t nowMs);
  // The connections whose request has taken longer than the limit at
  // `nowMs`, each once.
  std::vector<std::string> Overdue(std::int64_t nowMs);

 private:
  struct State {
    bool reading = true;
    bool cut = false;
    std::int64_t sinceMs = 0;
  };
  std::int64_t limitMs_;
  std::mutex mutex_;
  std::unordered_map<std::string, State> connections_;
};

}  // namespace kestrova
