// KISS capture reader: undoes KISS framing and delivers one frame at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrova {

inline constexpr std::uint8_t FEND = 0xC0;   // frame delimiter
inline constexpr std::uint8_t FESC = 0xDB;   // escape
inline constexpr std::uint8_t TFEND = 0xDC;  // transposed delimiter
inline constexpr std::uint8_t TFESC = 0xDD;  // transposed escape

inline constexpr int FrameBufSize = 512;

// One delivered frame. Positions are 1-based: position 1 holds the KISS
// command byte, position FrameLen the closing FEND. Only positions up to
// FrameBufSize are stored; FrameLen keeps counting past them.
struct Frame {
  const std::uint8_t* FrameBuf = nullptr;  // position p is FrameBuf[p - 1]
  std::int64_t FrameLen = 0;
  bool EndOfFile = false;  // cut off by the end of the file: listed, never decoded

  std::int64_t Stored() const { return std::min<std::int64_t>(FrameLen, FrameBufSize); }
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
//    file is delivered with EndOfFile set and FrameLen n + 1 as well, its last
//    position holding 0.
class KissReader {
 public:
  // Start of a new file.
  void Reset() {
    inFrame_ = false;
    EscPending = false;
    FrameLen = 0;
  }

  // Feeds the next block of the file; calls onFrame(const Frame&) for every
  // frame completed inside it.
  template <class OnFrame>
  void Feed(const std::uint8_t* data, std::size_t n, OnFrame&& onFrame);

  // End of the file: delivers a frame cut off by it, if any.
  template <class OnFrame>
  void Finish(OnFrame&& onFrame);

  std::uint8_t FrameBuf[FrameBufSize] = {};
  std::int64_t FrameLen = 0;  // positions placed so far in the open frame
  bool EscPending = false;

 private:
  void Place(std::uint8_t b) {
    if (FrameLen < FrameBufSize) FrameBuf[FrameLen] = b;
    ++FrameLen;
  }
  void PlaceSpan(const std::uint8_t* p, std::size_t n) {
    if (FrameLen < FrameBufSize) {
      std::size_t room = static_cast<std::size_t>(FrameBufSize - FrameLen);
      std::memcpy(FrameBuf + FrameLen, p, std::min(room, n));
    }
    FrameLen += static_cast<std::int64_t>(n);
  }
  bool inFrame_ = false;
};

// First FEND or FESC in [p, end), or end.
inline const std::uint8_t* FindSpecial(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
  const __m128i fend = _mm_set1_epi8(static_cast<char>(FEND));
  const __m128i fesc = _mm_set1_epi8(static_cast<char>(FESC));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, fend), _mm_cmpeq_epi8(v, fesc)));
    if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
    p += 16;
  }
#endif
  while (p < end && *p != FEND && *p != FESC) ++p;
  return p;
}

template <class OnFrame>
void KissReader::Feed(const std::uint8_t* data, std::size_t n, OnFrame&& onFrame) {
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + n;
  while (p < end) {
    if (!inFrame_) {
      // Skip up to and including the next FEND, which opens a frame.
      const void* f = std::memchr(p, FEND, static_cast<std::size_t>(end - p));
      if (!f) return;
      p = static_cast<const std::uint8_t*>(f) + 1;
      inFrame_ = true;
      FrameLen = 0;
      EscPending = false;
      continue;
    }
    if (EscPending) {
      const std::uint8_t b = *p;
      EscPending = false;
      if (b == FEND) continue;  // a dropped escape right before the delimiter
      ++p;
      Place(b == TFEND ? FEND : b == TFESC ? FESC : b);
      continue;
    }
    const std::uint8_t* s = FindSpecial(p, end);
    if (FrameLen == 0 && s != end && *s == FEND) {
      // A frame that lies whole in this block and holds no escape is
      // delivered where it lies, closing FEND included. Back-to-back FENDs
      // deliver nothing.
      if (s != p) {
        Frame fr{p, s - p + 1, false};
        onFrame(static_cast<const Frame&>(fr));
      }
      p = s + 1;
      continue;
    }
    PlaceSpan(p, static_cast<std::size_t>(s - p));
    p = s;
    if (p == end) return;
    ++p;
    if (*s == FESC) {
      EscPending = true;
      continue;
    }
    // FEND: closes the open frame (if it holds anything) and opens the next.
    if (FrameLen > 0) {
      Place(FEND);
      Frame fr{FrameBuf, FrameLen, false};
      onFrame(static_cast<const Frame&>(fr));
    }
    FrameLen = 0;
  }
}

template <class OnFrame>
void KissReader::Finish(OnFrame&& onFrame) {
  if (inFrame_ && FrameLen > 0) {
    Place(0);
    Frame fr{FrameBuf, FrameLen, true};
    onFrame(static_cast<const Frame&>(fr));
  }
  Reset();
}

}  // namespace kestrova
