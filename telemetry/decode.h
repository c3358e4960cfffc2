// The decoding run: capture files in, records, stamps, beacon and frame list out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/kiss.h"
#include "telemetry/records.h"

namespace kestrova {

// How a decoding run reports to its caller (the window, the batch command).
// Every callback runs on the caller's thread, inside DecodeCaptureFile,
// between two steps of the run.
class DecodeObserver {
 public:
  virtual ~DecodeObserver() = default;
  virtual void FrameListed(std::int64_t /*frameLen*/) {}
  virtual void BeaconChanged(std::string_view /*cp1252Text*/) {}
  virtual void StampChanged(std::string_view /*cp1252Stamp*/) {}
  // After each block read from the file. Return false to abandon the file
  // (the program is closing).
  virtual bool Progress(std::uint64_t /*bytesDone*/, std::uint64_t /*bytesTotal*/) { return true; }
  // The file could not be opened or read; reason is the system's text.
  virtual void FileFailed(const std::string& /*path*/, const std::string& /*reason*/) {}
  // The file is done (also after a failure): time for the end-of-file refresh.
  virtual void EndOfFile(const std::string& /*path*/) {}
};

// The program-wide decoding state and the decoding run.
class Decoder {
 public:
  // Start of a decoding run (an open command): both record counts become 0.
  // The stamp, the beacon and the frame-length list carry over.
  void StartRun() { records_.Reset(); }

  // Decodes one capture file into the record store. Sets CurrentFile.
  // Returns false when the file could not be opened or read completely.
  bool DecodeCaptureFile(const std::filesystem::path& path, DecodeObserver& observer);

  // Feeds the next block of an input (a file or a live stream) to the KISS
  // reader and handles every frame completed inside it.
  void FeedBlock(const std::uint8_t* data, std::size_t n, DecodeObserver& observer);
  // End of an input: delivers a frame cut off by it (the end of a file or a
  // dropped connection; listed, never decoded). The next input starts with a
  // fresh frame.
  void FinishInput(DecodeObserver& observer);

  // Live streams. StartStream begins a stream that has carried no metadata
  // record; until one arrives, SetReceiveStamp makes `stamp` (the receive
  // time of the next block) the current stamp. Once a metadata record has
  // arrived on the stream, its stamps rule and receive stamps are ignored.
  void StartStream() { streamHasMetadata_ = false; }
  void SetReceiveStamp(std::string_view stamp) {
    if (!streamHasMetadata_) currentStamp_.assign(stamp);
  }
  bool StreamHasMetadata() const { return streamHasMetadata_; }

  // Handles one delivered frame (exposed for the fuzzer and tests).
  void HandleFrame(const Frame& f, DecodeObserver& observer);

  const RecordStore& Records() const { return records_; }
  const std::string& CurrentStamp() const { return currentStamp_; }  // Windows-1252
  const std::string& Beacon() const { return beacon_; }              // Windows-1252
  const std::string& CurrentFile() const { return currentFile_; }
  // FrameLen of every delivered frame since the program started.
  const ChunkedArray<std::uint32_t>& FrameLengths() const { return frameLengths_; }

  static constexpr std::size_t BlockSize = 256 * 1024;

 private:
  RecordStore records_;
  KissReader reader_;
  std::string currentStamp_;
  std::string beacon_;
  std::string currentFile_;
  ChunkedArray<std::uint32_t> frameLengths_;
  std::unique_ptr<std::uint8_t[]> block_;
  bool streamHasMetadata_ = true;  // no stream: receive stamps are ignored
};

}  // namespace kestrova
