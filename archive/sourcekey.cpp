/*
 * Derives source fingerprints and frame keys from SHA-256 digests computed through OpenSSL's EVP
 * interface. Capture keys hash a bounded prefix, listening keys add a random nonce, and fork keys
 * chain the parent's fingerprint with the frame where the bytes part. Forwarded offsets and frame
 * byte keys take bits from digests. GrownFrom matches stored shorter prefixes.
 */
#include "archive/sourcekey.h"

#include <openssl/evp.h>

#include <map>
#include <random>
#include <stdexcept>

namespace kestrova {
namespace {

// SHA-256 of the pieces, one after the other.
std::string Sha256(std::initializer_list<std::string_view> pieces) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // `ok` chains every step, so a failed step skips the rest. The context is freed before any
  // throw.
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  for (std::string_view p : pieces) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("SHA-256 is not available");
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// The value's 8 bytes, lowest first.
std::string Int64Bytes(std::int64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff);
  return out;
}

}  // namespace

SourceKey CaptureKey(std::string name, std::string_view prefix) {
  // `prefixLength` records the truncated size.
  if (prefix.size() > FingerprintBytes) prefix = prefix.substr(0, FingerprintBytes);
  return SourceKey{std::move(name), Sha256({prefix}), static_cast<std::int64_t>(prefix.size())};
}

SourceKey ListeningKey(std::string name) {
  std::random_device random;
  std::string nonce;
  // The nonce makes two listenings under the same name differ.
  for (int i = 0; i < 4; ++i) nonce += Int64Bytes(random());
  // The leading label keeps these digests apart from fork and forwarded digests.
  std::string fingerprint = Sha256({"listening\n", name, nonce});
  return SourceKey{std::move(name), std::move(fingerprint), -1};
}

SourceKey ForkKey(const SourceKey& parent, std::int64_t offset, int command, std::string_view bytes) {
  return SourceKey{parent.name, Sha256({"fork\n", parent.fingerprint, Int64Bytes(offset), Int64Bytes(command), bytes}),
                   -1};
}

SourceKey ForwardedKey() { return SourceKey{"forwarded over HTTP", Sha256({"forwarded\n"}), -1}; }

std::int64_t ForwardedOffset(std::int64_t timeMs, int command, std::string_view bytes) {
  const std::string h = Sha256({Int64Bytes(command), bytes});
  // The low 20 bits are h[0] and h[1] whole plus h[2]'s top nibble; h = 12 34 56... gives 0x12345.
  const std::int64_t low = (static_cast<std::uint8_t>(h[0]) << 12) | (static_cast<std::uint8_t>(h[1]) << 4) |
                           (static_cast<std::uint8_t>(h[2]) >> 4);
  // A time below 2^42 shifted by 20 stays within 62 bits.
  return (timeMs << 20) | low;
}

std::int64_t FrameBytesKey(std::string_view bytes) {
  const std::string h = Sha256({bytes});
  std::uint64_t key = 0;
  // The first 8 digest bytes, big-endian; the cast may give a negative key.
  for (int i = 0; i < 8; ++i) key = (key << 8) | static_cast<std::uint8_t>(h[static_cast<std::size_t>(i)]);
  return static_cast<std::int64_t>(key);
}

std::optional<std::int64_t> GrownFrom(std::string_view prefix, std::span<const ShortSource> shorter) {
  std::map<std::int64_t, std::string> ofLength;  // fingerprints of prefix's first bytes, by length
  for (const ShortSource& s : shorter) {
    // Lengths that are unset, not positive or not shorter than `prefix` cannot match.
    if (s.prefixLength <= 0 || static_cast<std::size_t>(s.prefixLength) >= prefix.size()) continue;
    auto it = ofLength.find(s.prefixLength);
    // Each distinct length is hashed once, however many sources share it.
    if (it == ofLength.end())
      it = ofLength.emplace(s.prefixLength, Sha256({prefix.substr(0, static_cast<std::size_t>(s.prefixLength))})).first;
    if (it->second == s.fingerprint) return s.id;
  }
  return std::nullopt;
}

}  // namespace kestrova
