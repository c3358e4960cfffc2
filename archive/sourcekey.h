// What a reception's source is in the archive: a capture by what it holds,
// never by the name it was given; a listening by itself. The name is kept
// beside it for messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

// A capture is known by this many of its first bytes (or all of a shorter one).
inline constexpr std::size_t FingerprintBytes = 64 * 1024;

struct SourceKey {
  std::string name;         // as last given: the capture's path, or the TNC and when listening began
  std::string fingerprint;  // 32 bytes: SHA-256 (see CaptureKey, ListeningKey, ForkKey)
  // The capture bytes the fingerprint covers; -1 for a key no longer
  // capture can grow from (a listening, a fork).
  std::int64_t prefixLength = -1;
};

// A capture whose first bytes are `prefix` (at most FingerprintBytes): two
// captures share a key only when their first bytes agree; a copy, a link or
// another spelling of the path gives the same key.
SourceKey CaptureKey(std::string name, std::string_view prefix);

// A listening, unlike every other (its name and random bytes).
SourceKey ListeningKey(std::string name);

// The capture that shares its first bytes with `parent`'s but holds other
// bytes from the frame at `offset` on: it is known by them from there.
SourceKey ForkKey(const SourceKey& parent, std::int64_t offset, int command, std::string_view bytes);

// The frames that stations forward over HTTP (kestrova-serve): one source
// for every station, the same on every server that writes to the archive.
SourceKey ForwardedKey();

// Where a forwarded reception lies in ForwardedKey's source, for its
// station: its time (ms since the epoch, 0 to 2^42) in the high bits and 20
// bits of a SHA-256 of its command and bytes in the low ones. The same frame
// forwarded again at the same time lands at the same place, and so is the
// reception the archive has already; another frame of the same millisecond
// lands elsewhere but for one chance in a million, and is then kept as
// another source's (a parting capture's) reception.
std::int64_t ForwardedOffset(std::int64_t timeMs, int command, std::string_view bytes);

// The key under which the archive finds a frame by its bytes (KISS removed,
// without the command byte): the first 8 bytes of their SHA-256, big-endian,
// as a signed 64-bit number. Other bytes share a key but for one chance in
// 2^64; whoever looks a frame up compares its bytes.
std::int64_t FrameBytesKey(std::string_view bytes);

// A stored capture key that covers fewer bytes than FingerprintBytes.
struct ShortSource {
  std::int64_t id = 0;
  std::string fingerprint;
  std::int64_t prefixLength = 0;
};

// The stored capture that `prefix` grew from (a recording imported while it
// was shorter): one whose fingerprint is that of prefix's first bytes of its
// length. None when no such source is among `shorter`.
std::optional<std::int64_t> GrownFrom(std::string_view prefix, std::span<const ShortSource> shorter);

}  // namespace kestrova
