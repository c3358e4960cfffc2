// The decoding run: capture files in, records, stamps, beacon and frame list out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/kiss.h"
#include "telemetry/records.h"

namespace kestrova {

// How a decoding run reports to its caller (the window, the batch command).
// Every callback runs on the thread that called the Decoder, between two
// blocks of the run, never once per frame.
class DecodeObserver {
 public:
  virtual ~DecodeObserver() = default;
  // Whether the caller keeps the frame-length list. Only then are frame
  // lengths collected and FramesListed called; nobody else pays for them.
  virtual bool WantsFrameLengths() const { return false; }
  // FrameLen of every frame delivered since the last call, in order (a length
  // past 4,294,967,295 is listed as that).
  virtual void FramesListed(std::span<const std::uint32_t> /*frameLens*/) {}
  // The last beacon text and the last stamp of a block, when they changed in it.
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
  Decoder();

  // Start of a decoding run (an open command): both record counts become 0.
  // The stamp and the beacon carry over.
  void StartRun() {
    records_.Reset();
    stampInterned_ = false;
  }

  // Decodes one capture file into the record store. Sets CurrentFile.
  // Returns false when the file could not be opened or read completely.
  // A large file may be split at a FEND and its halves decoded on two cores
  // when the observer keeps no frame-length list (see SetCores); the result
  // is the same as decoding it in one piece.
  bool DecodeCaptureFile(const std::filesystem::path& path, DecodeObserver& observer);

  // The same run step by step, for input that arrives in pieces: FeedBlock
  // takes the next bytes of the input (any size), FinishInput ends the input
  // and delivers a frame cut off by its end. The next FeedBlock starts a new
  // input, as a new file does.
  void FeedBlock(const std::uint8_t* data, std::size_t n, DecodeObserver& observer);
  void FinishInput(DecodeObserver& observer);

  // Live streams. StartStream begins a stream that has carried no metadata
  // record; until one arrives, SetReceiveStamp makes `stamp` (the receive
  // time of the next bytes) the current stamp. Once a metadata record has
  // arrived on the stream, its stamps rule and receive stamps are ignored.
  void StartStream() { streamHasMetadata_ = false; }
  void SetReceiveStamp(std::string_view stamp) {
    if (streamHasMetadata_ || stamp == currentStamp_) return;
    currentStamp_.assign(stamp);
    stampInterned_ = false;
  }
  bool StreamHasMetadata() const { return streamHasMetadata_; }

  // How DecodeCaptureFile uses the cores. Auto splits a large file when a
  // second core is free (the system's load over the last minute leaves one
  // idle): on a busy machine the halves would only wait for each other. Serial
  // never splits, Split always does. The environment sets the default:
  // KESTROVA_SERIAL=1 gives Serial, KESTROVA_PARALLEL=1 gives Split.
  enum class Cores { Auto, Serial, Split };
  void SetCores(Cores cores) { cores_ = cores; }
  // Files smaller than this are always decoded in one piece.
  static constexpr std::uint64_t ParallelMinBytes = std::uint64_t{1} << 20;

  const RecordStore& Records() const { return records_; }
  const std::string& CurrentStamp() const { return currentStamp_; }  // Windows-1252
  const std::string& Beacon() const { return beacon_; }              // Windows-1252
  const std::string& CurrentFile() const { return currentFile_; }

  static constexpr std::size_t BlockSize = 256 * 1024;

 private:
  template <bool ListFrames>
  void Feed(const std::uint8_t* data, std::size_t n);
  std::uint32_t CurrentStampId();
  template <bool ListFrames>
  void HandleFrame(const Frame& f);
  void Report(DecodeObserver& observer);
  bool DecodeSerial(int fd, std::uint64_t total, DecodeObserver& observer);
  bool DecodeHalves(int fd, std::uint64_t total, std::uint64_t split, DecodeObserver& observer);
  void Join(Decoder& later, DecodeObserver& observer);

  RecordStore records_;
  KissReader reader_;
  std::string currentStamp_;
  std::string beacon_;
  std::string currentFile_;
  // The record store's id of currentStamp_, added with the first record
  // after each metadata record.
  std::uint32_t stampId_ = 0;
  bool stampInterned_ = false;
  // For the later half of a split file: records before its first metadata
  // record carry stamp `inherit_`, which the join replaces.
  std::uint32_t inherit_ = 0;
  bool sawMetadata_ = false;
  bool streamHasMetadata_ = true;  // files: their metadata records always rule
  bool sawBeacon_ = false;
  bool beaconChanged_ = false;
  bool stampChanged_ = false;
  Cores cores_ = Cores::Auto;
  std::vector<std::uint32_t> frameLens_;  // listed since the last report
  std::unique_ptr<std::uint8_t[]> block_;
};

}  // namespace kestrova
