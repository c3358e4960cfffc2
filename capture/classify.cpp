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

// Whether the source address text contains the satellite's call sign. A
// six-character call sign without spaces can only be the whole call sign
// field (the SSID suffix "-N" cannot complete it), so it is compared there
// directly; any other call sign is searched for in the address text.
bool SourceIsSatellite(const Frame& f) {
  constexpr std::string_view sign = SatelliteCallSign;
  if constexpr (sign.size() == SourceCallLength && sign.find_first_of(" -") == std::string_view::npos) {
    const std::uint8_t* field = f.FrameBuf + (SourceCallFirst - 1);
    for (std::size_t i = 0; i < sign.size(); ++i)
      if ((field[i] >> 1) != static_cast<std::uint8_t>(sign[i])) return false;
    return true;
  } else {
    char buf[12];
    const std::string_view text(buf, SourceAddressInto(f, buf));
    return text.find(sign) != std::string_view::npos;
  }
}

// The frame's own bytes end at position FrameLen - 1 (FrameLen holds the closing FEND).
bool Reaches(const Frame& f, std::int64_t position) { return f.FrameLen - 1 >= position; }

}  // namespace

std::string SourceAddress(const Frame& f) {
  if (!Reaches(f, SourceSsidPos)) return {};
  char buf[12];
  return std::string(buf, SourceAddressInto(f, buf));
}

FrameKind Classify(const Frame& f) {
  if (f.At(1) == MetadataCommand && f.FrameLen >= 1) return FrameKind::Metadata;
  if (f.EndOfFile || !Reaches(f, TypeBytePos)) return FrameKind::Other;
  FrameKind kind;
  switch (f.At(TypeBytePos)) {
    case 0:
      kind = FrameKind::Beacon;
      break;
    case 1:
      kind = f.FrameLen == Type1FrameLen ? FrameKind::Type1 : FrameKind::Other;
      break;
    case 2:
      kind = f.FrameLen == Type2FrameLen ? FrameKind::Type2 : FrameKind::Other;
      break;
    default:
      kind = FrameKind::Other;
  }
  if (kind == FrameKind::Other) return kind;
  return SourceIsSatellite(f) ? kind : FrameKind::Other;
}

std::string_view MetadataStamp(const Frame& f) {
  const std::int64_t last = std::min<std::int64_t>(f.FrameLen - 1, FrameBufSize);
  if (last < 2) return {};
  const std::string_view text(reinterpret_cast<const char*>(f.FrameBuf + 1), static_cast<std::size_t>(last - 1));
  return text.substr(0, text.find(';'));
}

std::string BeaconText(const Frame& f) {
  std::string text;
  const std::int64_t last = std::min<std::int64_t>(BeaconLastPos, f.FrameLen - 1);
  for (std::int64_t p = BodyStart; p <= last; ++p) {
    const std::uint8_t b = f.At(p);
    if (b != 0) text.push_back(static_cast<char>(b));
  }
  return text;
}

}  // namespace kestrova
