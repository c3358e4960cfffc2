// The frame-length list held compactly: 2 bytes per FrameLen under 65,535,
// and for longer frames an escape plus the length kept aside. It holds at
// most a fixed number of entries; frames past that are counted, not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "telemetry/chunked.h"

namespace kestrova {

class CompactFrameLengths {
 public:
  static constexpr std::size_t DefaultCap = std::size_t{16} << 20;  // 16,777,216 entries: 32 MiB

  explicit CompactFrameLengths(std::size_t cap = DefaultCap) : cap_(cap) {}

  void Append(std::span<const std::uint32_t> lengths) {
    std::size_t n = lengths.size();
    if (n > cap_ - small_.size()) {
      cut_ += n - (cap_ - small_.size());
      n = cap_ - small_.size();
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t len = lengths[i];
      if (len < Escape) {
        small_.push_back(static_cast<std::uint16_t>(len));
      } else {
        small_.push_back(Escape);
        large_.push_back(len);
      }
    }
  }
  bool Full() const { return small_.size() == cap_; }
  std::size_t size() const { return small_.size(); }
  std::uint64_t Cut() const { return cut_; }  // frames not kept since the list was full

  // f(std::uint32_t) for every kept entry, in order.
  template <class F>
  void ForEach(F&& f) const {
    std::size_t next = 0;
    for (const std::uint16_t v : small_) f(v == Escape ? large_[next++] : std::uint32_t{v});
  }
  std::size_t MemoryBytes() const { return small_.MemoryBytes() + large_.MemoryBytes(); }

 private:
  static constexpr std::uint16_t Escape = 0xFFFF;
  std::size_t cap_;
  std::uint64_t cut_ = 0;
  ChunkedArray<std::uint16_t> small_;
  ChunkedArray<std::uint32_t> large_;
};

}  // namespace kestrova
