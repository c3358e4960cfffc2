// The decoder: bytes of a capture in, frames and records out. It reads no
// files and starts no threads (see telemetry/filerun.h for files).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/kiss.h"
#include "telemetry/recordsink.h"

namespace kestrova {

// How a decoding run reports to its caller (the window, the batch command).
// Every callback runs on the thread that fed the Decoder, between two blocks
// of the input, never once per frame.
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
  // Whether the caller lists every beacon: only then is BeaconReceived
  // called, once per beacon frame in order, with the stamp current then.
  virtual bool WantsBeacons() const { return false; }
  virtual void BeaconReceived(std::string_view /*cp1252Stamp*/, std::string_view /*cp1252Text*/) {}
  virtual void StampChanged(std::string_view /*cp1252Stamp*/) {}
  // File runs only (telemetry/filerun.h):
  // After each block read from the file, and when a signal interrupted a
  // read that waited for data (a FIFO). Return false to abandon the file
  // (the program is closing, a stop was asked for).
  virtual bool Progress(std::uint64_t /*bytesDone*/, std::uint64_t /*bytesTotal*/) { return true; }
  // Readable once the run is to stop (a stop request's self-pipe), or -1. A
  // read that waits for data (a FIFO) gives way to it at once.
  virtual int StopFd() const { return -1; }
  // The file could not be opened or read; reason is the system's text.
  virtual void FileFailed(const std::string& /*path*/, const std::string& /*reason*/) {}
  // The file is done (also after a failure): time for the end-of-file refresh.
  virtual void EndOfFile(const std::string& /*path*/) {}
};

// The decoding state of a run (the current stamp and beacon, the open frame)
// and the decoding itself. Records go to the sink given at construction.
class Decoder {
 public:
  explicit Decoder(RecordSink& sink) : sink_(sink) {}

  // Start of a decoding run whose sink starts empty: the sink is told the
  // current stamp again before its next record. The stamp and the beacon
  // carry over.
  void StartRun() {
    stampTold_ = false;
    otherFrames_ = 0;
  }

  // FeedBlock takes the next bytes of the input (any size), FinishInput ends
  // the input and delivers a frame cut off by its end. The next FeedBlock
  // starts a new input, as a new file does. AbandonInput drops an open frame
  // undelivered (an input given up half-way).
  void FeedBlock(const std::uint8_t* data, std::size_t n, DecodeObserver& observer);
  void FinishInput(DecodeObserver& observer);
  void AbandonInput() { reader_.Reset(); }

  // Live streams. StartStream begins a stream that has carried no metadata
  // record; until one arrives, SetReceiveStamp makes `stamp` (the receive
  // time of the next bytes) the current stamp. Once a metadata record has
  // arrived on the stream, its stamps rule and receive stamps are ignored.
  void StartStream() { streamHasMetadata_ = false; }
  void SetReceiveStamp(std::string_view stamp) {
    if (streamHasMetadata_ || stamp == currentStamp_) return;
    currentStamp_.assign(stamp);
    stampTold_ = false;
  }
  bool StreamHasMetadata() const { return streamHasMetadata_; }

  const std::string& CurrentStamp() const { return currentStamp_; }  // Windows-1252
  const std::string& Beacon() const { return beacon_; }              // Windows-1252
  // Frames since StartRun that were neither a metadata record nor the
  // satellite's telemetry or beacon: damaged or cut off, or from other
  // stations.
  std::uint64_t OtherFrames() const { return otherFrames_; }

  // Split inputs (telemetry/filerun.h). A decoder for the later part of an
  // input: its sink holds a stamp for the records before the first metadata
  // record already (SplitSink::LaterHalf).
  void ContinueStamp() { stampTold_ = true; }
  // Tells the sink the current stamp now, unless it knows it.
  void TellStamp();
  // After the later part's records were appended to this decoder's sink:
  // its last stamp and beacon, if it had any, replace this decoder's.
  void Join(const Decoder& later, DecodeObserver& observer);

  // FeedBlock reports at least once per this many bytes.
  static constexpr std::size_t BlockSize = 256 * 1024;

 private:
  template <bool ListFrames>
  void HandleFrame(const Frame& f);
  void Report(DecodeObserver& observer);

  RecordSink& sink_;
  KissReader reader_;
  std::string currentStamp_;
  std::string beacon_;
  bool stampTold_ = false;  // the sink knows currentStamp_
  bool sawMetadata_ = false;
  bool streamHasMetadata_ = true;  // files: their metadata records always rule
  bool sawBeacon_ = false;
  bool beaconChanged_ = false;
  bool stampChanged_ = false;
  std::vector<std::uint32_t> frameLens_;  // listed since the last report
  bool listBeacons_ = false;
  std::vector<std::pair<std::string, std::string>> beacons_;  // stamp and text, since the last report
  std::uint64_t otherFrames_ = 0;
};

}  // namespace kestrova
