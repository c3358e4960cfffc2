#include "live/stopsignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace kestrova {

namespace {

int stopPipe[2] = {-1, -1};
int pipeError = 0;
volatile std::sig_atomic_t stopRaised = 0;

void OnStopSignal(int signal) {
  if (stopRaised && signal != 0) {
    // A second signal: what the program waits for has not come (a server
    // that does not answer, a lock held elsewhere), so it ends at once.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  const int saved = errno;
  stopRaised = 1;
  const char c = 's';
  [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &c, 1);
  errno = saved;
}

}  // namespace

bool InstallStopSignals() {
  if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeError = errno;
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

std::string StopSignalsError() {
  return std::string("cannot watch for SIGINT and SIGTERM (") + std::strerror(pipeError) + ")";
}

int StopRequestFd() { return stopPipe[0]; }

bool StopRequested() {
  if (stopRaised) return true;
  if (stopPipe[0] < 0) return false;
  pollfd p{stopPipe[0], POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void RequestStop() {
  if (stopPipe[1] >= 0) {
    OnStopSignal(0);
  } else {
    stopRaised = 1;
  }
}

}  // namespace kestrova
