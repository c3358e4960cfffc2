// Decoding capture files: reading them block by block into a Decoder, and
// for a sink that allows it (the window's record store, the batch command's
// counts and CSV), splitting a large file over two cores.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "telemetry/decode.h"
#include "telemetry/recordsink.h"

namespace kestrova {

// How a file run uses the cores. Auto splits a large file when a second core
// is free (the system's load over the last minute leaves one idle): on a busy
// machine the halves would only wait for each other. Serial never splits,
// Split always does.
enum class Cores { Auto, Serial, Split };

// The choice the environment makes: KESTROVA_SERIAL=1 gives Serial,
// KESTROVA_PARALLEL=1 gives Split, otherwise `otherwise`.
Cores CoresFromEnvironment(Cores otherwise = Cores::Auto);

// Whether work that can use a second core does so now, as `cores` says.
bool UseSecondCore(Cores cores);

// Waits until `fd` can be read without blocking (data, its end or an error)
// or `stopFd` (a stop request's self-pipe; -1 for none) is readable; false
// for the stop. Every reader of a capture that may be a FIFO waits here.
bool WaitReadable(int fd, int stopFd);

class FileRun {
 public:
  // Files go through `decoder`, one block at a time.
  explicit FileRun(Decoder& decoder);
  ~FileRun();

  // Lets large files be split at a FEND and their halves decoded on two
  // cores, as `cores` says. `sink` must be the decoder's sink: the later
  // half is decoded into a sink of its own and joined to it. The result is
  // the same as decoding the file in one piece. Without this, when the sink
  // cannot split, or when the observer lists every frame's length or every
  // beacon, files are decoded in one piece.
  void AllowSplit(SplitSink& sink, Cores cores) {
    sink_ = &sink;
    cores_ = cores;
  }

  // Decodes one capture file. Sets CurrentFile. Returns false when the file
  // could not be opened or read completely.
  bool Decode(const std::filesystem::path& path, DecodeObserver& observer);

  const std::string& CurrentFile() const { return currentFile_; }

  // The same, one block per call, for a caller that goes back to its event
  // loop between blocks (always in one piece, on this thread). Open sets
  // CurrentFile; when the file cannot be opened it reports FileFailed and
  // EndOfFile and returns false. Step reads and decodes the next block and
  // returns true while more follow; at the end (or when Progress says to
  // abandon the file, or reading fails) it reports EndOfFile, closes the
  // file and returns false.
  bool Open(const std::filesystem::path& path, DecodeObserver& observer);
  bool Step(DecodeObserver& observer);

  // Files smaller than this are always decoded in one piece.
  static constexpr std::uint64_t ParallelMinBytes = std::uint64_t{1} << 20;

 private:
  bool DecodeSerial(int fd, std::uint64_t total, DecodeObserver& observer);
  bool DecodeHalves(int fd, std::uint64_t total, std::uint64_t split, DecodeObserver& observer);

  Decoder& decoder_;
  SplitSink* sink_ = nullptr;
  Cores cores_ = Cores::Serial;
  std::string currentFile_;
  std::unique_ptr<std::uint8_t[]> block_;
  int stepFd_ = -1;  // the file Step reads
  std::uint64_t stepDone_ = 0, stepTotal_ = 0;
};

}  // namespace kestrova
