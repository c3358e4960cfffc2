#include "capture/classify.h"

#include <algorithm>
#include <cstring>

namespace kestrova {
namespace {

// Writes the source address text into out (at least 9 chars); returns its length.
std::size_t SourceAddressInto(const Frame& f, char* out) {
  char call[SourceCallLength];
  for (int i = 0; i < SourceCallLength; ++i) call[i] = static_cast<char>(f.At(SourceCallFirst + i) >> 1);
  int first = 0, last = SourceCallLength;
  while (first < last && call[first] == ' ') ++first;
  while (last > first && call[last - 1] == ' ') --last;
  std::size_t n = 0;
  for (int i = first; i < last; ++i) out[n++] = call[i];
  const int ssid = (f.At(SourceSsidPos) & 0x1E) >> 1;
  if (ssid > 0) {
    out[n++] = '-';
    if (ssid >= 10) out[n++] = '1';
    out[n++] = static_cast<char>('0' + ssid % 10);
  }
  return n;
}

// The frame's own bytes end at position FrameLen - 1 (FrameLen holds the closing FEND).
bool Reaches(const Frame& f, std::int64_t position) { return f.FrameLen - 1 >= position; }

}  // namespace

std::string SourceAddress(const Frame& f) {
  if (!Reaches(f, SourceSsidPos)) return {};
  char buf[12];
  return std::string(buf, SourceAddressInto(f, buf));
}

std::string_view MetadataStamp(const Frame& f) {
  const std::int64_t last = std::min<std::int64_t>(f.FrameLen - 1, FrameBufSize);
  if (last < 2) return {};
  const std::string_view text(reinterpret_cast<const char*>(f.FrameBuf + 1), static_cast<std::size_t>(last - 1));
  return text.substr(0, text.find(';'));
}

std::string BeaconText(const Frame& f) {
  std::string text;
  AssignBeaconText(f, text);
  return text;
}

void AssignBeaconText(const Frame& f, std::string& text) {
  // Gathered in place first: one assignment per beacon.
  char kept[BeaconLastPos - BodyStart + 1];
  std::size_t n = 0;
  const std::int64_t last = std::min<std::int64_t>(BeaconLastPos, f.FrameLen - 1);
  for (std::int64_t p = BodyStart; p <= last; ++p) {
    const std::uint8_t b = f.At(p);
    kept[n] = static_cast<char>(b);
    n += b != 0;
  }
  text.assign(kept, n);
}

}  // namespace kestrova
