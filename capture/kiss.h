// KISS capture reader: undoes KISS framing and delivers one frame at a time
// (capture/kisswriter.h does the framing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "capture/kissbytes.h"
#include "capture/specialscan.h"

namespace kestrova {

inline constexpr int FrameBufSize = 512;

// One delivered frame. Positions are 1-based: position 1 holds the KISS
// command byte, position FrameLen the closing FEND. Only positions up to
// FrameBufSize are stored; FrameLen keeps counting past them.
struct Frame {
  const std::uint8_t* FrameBuf = nullptr;  // position p is FrameBuf[p - 1]
  std::int64_t FrameLen = 0;
  bool endOfFile = false;  // cut off by the end of the file: listed, never decoded
  // All FrameLen positions lie at FrameBuf: a frame the reader delivers where
  // it lies in the input, or one it kept whole (KissReader::KeepWhole).
  bool whole = false;

  std::int64_t Stored() const { return std::min<std::int64_t>(FrameLen, FrameBufSize); }
  // The positions kept at FrameBuf: every one of a whole frame.
  std::int64_t Kept() const { return whole ? FrameLen : Stored(); }
  // Byte at position p of this frame; 0 outside the frame's own stored bytes.
  std::uint8_t At(std::int64_t p) const { return (p >= 1 && p <= Stored()) ? FrameBuf[p - 1] : 0; }
};

// Stream decoder for one capture file, fed in blocks of any size.
//
// Framing rules:
//  - A FEND opens a frame; bytes before the first FEND of a file are skipped.
//  - The FEND that closes a frame also opens the next one, so frames may
//    share a delimiter; back-to-back FENDs deliver no empty frame.
//  - FESC TFEND places 0xC0, FESC TFESC places 0xDB. A FESC followed by any
//    other byte is dropped and that byte is placed as it is. An escape never
//    outlives its frame.
//  - A delivered frame of n unstuffed bytes has FrameLen n + 1; the closing
//    FEND is placed at position FrameLen. A frame cut off by the end of the
//    file is delivered with endOfFile set and FrameLen n + 1 as well, its last
//    position holding 0.
class KissReader {
 public:
  // Start of a new file.
  void Reset() {
    inFrame_ = false;
    EscPending = false;
    Open();
  }

  // Feeds the next block of the file; calls onFrame(const Frame&) for every
  // frame completed inside it.
  template <class OnFrame>
  void Feed(const std::uint8_t* data, std::size_t n, OnFrame&& onFrame);

  // End of the file: delivers a frame cut off by it, if any.
  template <class OnFrame>
  void Finish(OnFrame&& onFrame);

  // The scan that locates FEND and FESC (the best one by default; tests
  // compare the others against it).
  void SetScan(SpecialScanFn scan) { scan_ = scan; }

  // Keeps the positions of a frame beyond FrameBufSize as well, and delivers
  // every frame whole (Frame::whole), for whoever stores frames as received.
  // A decoding run leaves it off: its frames are read from FrameBuf alone.
  void KeepWhole(bool on) { keepWhole_ = on; }

  std::uint8_t FrameBuf[FrameBufSize] = {};
  std::int64_t FrameLen = 0;  // positions placed so far in the open frame
  bool EscPending = false;

  // A block is scanned in pieces of this many bytes, whose bitmaps stay in the
  // first-level cache.
  static constexpr std::size_t ScanPiece = 16 * 1024;

 private:
  void Place(std::uint8_t b) {
    if (FrameLen < FrameBufSize)
      FrameBuf[FrameLen] = b;
    else if (keepWhole_)
      beyond_.push_back(b);
    ++FrameLen;
  }
  void PlaceSpan(const std::uint8_t* p, std::size_t n) {
    std::size_t room = 0;
    if (FrameLen < FrameBufSize) {
      room = std::min(static_cast<std::size_t>(FrameBufSize - FrameLen), n);
      std::memcpy(FrameBuf + FrameLen, p, room);
    }
    if (keepWhole_ && room < n) beyond_.insert(beyond_.end(), p + room, p + n);
    FrameLen += static_cast<std::int64_t>(n);
  }
  // The placed frame as delivered: whole when kept so, its bytes beyond
  // FrameBufSize joined to the rest.
  Frame Placed(bool endOfFile) {
    if (!keepWhole_ || FrameLen <= FrameBufSize) return Frame{FrameBuf, FrameLen, endOfFile, keepWhole_};
    whole_.assign(FrameBuf, FrameBuf + FrameBufSize);
    whole_.insert(whole_.end(), beyond_.begin(), beyond_.end());
    return Frame{whole_.data(), FrameLen, endOfFile, true};
  }
  void Open() {
    FrameLen = 0;
    beyond_.clear();
  }
  template <class OnFrame>
  void FeedPiece(const std::uint8_t* data, std::size_t n, OnFrame& onFrame);

  bool inFrame_ = false;
  bool keepWhole_ = false;
  std::vector<std::uint8_t> beyond_, whole_;  // with KeepWhole: positions beyond FrameBufSize, the whole frame
  SpecialScanFn scan_ = SpecialScan();
  std::uint64_t fendBits_[ScanPiece / 64];
  std::uint64_t fescBits_[ScanPiece / 64];
};

template <class OnFrame>
void KissReader::Feed(const std::uint8_t* data, std::size_t n, OnFrame&& onFrame) {
  while (n > 0) {
    const std::size_t piece = std::min(n, ScanPiece);
    FeedPiece(data, piece, onFrame);
    data += piece;
    n -= piece;
  }
}

// Walks the FEND and FESC positions of one piece in order. The open frame's
// bytes run from `start` up to the next special byte; a frame that lies whole
// in the piece and holds no escape is delivered where it lies.
template <class OnFrame>
void KissReader::FeedPiece(const std::uint8_t* data, std::size_t n, OnFrame& onFrame) {
  scan_(data, n, fendBits_, fescBits_);
  const std::uint8_t* const end = data + n;
  const std::uint8_t* start = data;  // first byte of the open frame not yet placed
  std::size_t skip = 0;              // specials before this offset are escaped bytes
  if (inFrame_ && EscPending) {
    // An escape left open by the previous piece takes this piece's first
    // byte, unless that byte is a FEND (the escape is then dropped).
    EscPending = false;
    const std::uint8_t b = data[0];
    if (b != FEND) {
      Place(b == TFEND ? FEND : b == TFESC ? FESC : b);
      start = data + 1;
      skip = 1;
    }
  }
  const std::size_t words = (n + 63) / 64;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t fends = fendBits_[w];
    std::uint64_t special = fends | fescBits_[w];
    while (special) {
      const std::size_t at = w * 64 + static_cast<std::size_t>(__builtin_ctzll(special));
      const std::uint64_t bit = special & (~special + 1);
      special ^= bit;
      if (at < skip) continue;
      const std::uint8_t* s = data + at;
      if (!inFrame_) {
        // Bytes up to the first FEND of a file are skipped; it opens a frame.
        if (fends & bit) {
          inFrame_ = true;
          Open();
          start = s + 1;
        }
        continue;
      }
      if (fends & bit) {
        // Closes the open frame (if it holds anything) and opens the next.
        if (FrameLen == 0) {
          if (s != start) {
            Frame fr{start, s - start + 1, false, true};
            onFrame(static_cast<const Frame&>(fr));
          }
        } else {
          PlaceSpan(start, static_cast<std::size_t>(s - start));
          Place(FEND);
          const Frame fr = Placed(false);
          onFrame(fr);
          Open();
        }
        start = s + 1;
        continue;
      }
      // FESC: the bytes before it are placed, the escape itself never.
      PlaceSpan(start, static_cast<std::size_t>(s - start));
      start = s + 1;
      if (s + 1 == end) {
        EscPending = true;
        return;
      }
      const std::uint8_t b = s[1];
      if (b == FEND) continue;  // a dropped escape right before the delimiter
      Place(b == TFEND ? FEND : b == TFESC ? FESC : b);
      start = s + 2;
      skip = at + 2;
    }
  }
  if (inFrame_) PlaceSpan(start, static_cast<std::size_t>(end - start));
}

template <class OnFrame>
void KissReader::Finish(OnFrame&& onFrame) {
  if (inFrame_ && FrameLen > 0) {
    Place(0);
    const Frame fr = Placed(true);
    onFrame(fr);
  }
  Reset();
}

}  // namespace kestrova
