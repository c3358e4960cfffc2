// kestrova-decode as the user runs it. A counts-only run (capture files and
// no option) is the command's most frequent use and is decoded here, in
// plain C++, without loading Qt. Every other command line, and every
// counts-only run that meets a problem, is handed to kestrova-decode-full
// (the same arguments, the same process), which does and says everything
// else. The handover happens before this program has written anything, so
// the full command's output is the whole output, and before it has read
// anything that could not be read again: an input that is not a regular file
// (a pipe, /dev/stdin, a device) goes to the full command unread.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "apps/commandpaths.h"
#include "apps/decodetexts.h"
#include "live/stopsignals.h"
#include "present/countsline.h"
#include "telemetry/decode.h"
#include "telemetry/filerun.h"
#include "telemetry/recordsink.h"

namespace {

using namespace kestrova;

// Capture files and nothing else: no option, not even "--" or "-"; every
// file a regular file that can be read again should the full command need
// to, and none of them standard output (which the full command refuses).
bool CountsOnly(int argc, char* argv[]) {
  if (argc < 2) return false;
  struct stat out {};
  const bool outIsFile = ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode);
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' || argv[i][0] == '\0') return false;
    struct stat in {};
    if (::stat(argv[i], &in) != 0 || !S_ISREG(in.st_mode)) return false;
    if (outIsFile && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return false;
  }
  return true;
}

// Notes that a file could not be opened or read, and ends the run then; ends
// it also on SIGINT or SIGTERM.
class CountsObserver : public DecodeObserver {
 public:
  void FileFailed(const std::string&, const std::string&) override { failed = true; }
  bool Progress(std::uint64_t, std::uint64_t) override { return !failed && !StopRequested(); }
  int StopFd() const override { return StopRequestFd(); }
  bool failed = false;
};

enum class Outcome { Printed, Stopped, WriteFailed, HandOver };

Outcome RunCounts(int argc, char* argv[]) {
  if (!InstallStopSignals()) return Outcome::HandOver;
  CountingSink sink;
  Decoder decoder(sink);
  FileRun run(decoder);
  run.AllowSplit(sink, CoresFromEnvironment());
  CountsObserver observer;
  for (int i = 1; i < argc && !observer.failed && !StopRequested(); ++i) run.Decode(argv[i], observer);
  if (StopRequested()) return Outcome::Stopped;
  if (observer.failed) return Outcome::HandOver;  // the full command names the file and its reason
  const std::string line = CountsLine(sink.Type1Count(), sink.Type2Count()) + '\n';
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
    return Outcome::WriteFailed;
  return Outcome::Printed;
}

// kestrova-decode-full, found from this program's own place; empty with
// `error` set when that place cannot be read.
std::filesystem::path FullCommand(std::error_code& error) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path() / FullCommandDir / FullCommandName).lexically_normal();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (CountsOnly(argc, argv)) {
    const Outcome outcome = RunCounts(argc, argv);
    if (outcome == Outcome::Printed) return 0;
    if (outcome == Outcome::Stopped) {
      std::fprintf(stderr, "%s: %s\n", DecodeProgram, StoppedText);
      return 1;
    }
    if (outcome == Outcome::WriteFailed) {
      std::fprintf(stderr, "%s: %s: %s\n", DecodeProgram, StdoutName, WriteErrorText);
      return 1;
    }
  }
  std::error_code error;
  const std::filesystem::path full = FullCommand(error);
  if (full.empty()) {
    std::fprintf(stderr, "%s: cannot find %s: /proc/self/exe: %s\n", DecodeProgram, FullCommandName,
                 error.message().c_str());
    return 1;
  }
  ::execv(full.c_str(), argv);
  std::fprintf(stderr, "%s: cannot run %s: %s\n", DecodeProgram, full.c_str(), std::strerror(errno));
  return 1;
}
