// COPY's binary format: the rows of one table, each value in the server's own
// binary form, so that the server parses no text (hex bytes, decimal numbers).
// The data may be taken in pieces as it grows.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class PgBinaryCopy {
 public:
  PgBinaryCopy() { out_.append("PGCOPY\n\377\r\n\0", 11), Put32(0), Put32(0); }
  void Row(int fields) { Put16(fields); }
  void Int8(std::int64_t v) { Put32(8), Put64(static_cast<std::uint64_t>(v)); }
  void Int8(const std::optional<std::int64_t>& v) {
    if (v)
      Int8(*v);
    else
      Null();
  }
  void Int2(int v) { Put32(2), Put16(v); }
  void Real(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Put32(8), Put64(bits);
  }
  void Bytes(std::string_view b) {
    Put32(static_cast<std::uint32_t>(b.size()));
    out_.append(b);
  }
  void Null() { Put32(0xffffffffu); }
  std::size_t Size() const { return out_.size(); }
  // The data so far, which then starts anew.
  std::string& Piece() { return out_; }
  // The rest of the data with the trailer.
  std::string& Finish() {
    Put16(-1);
    return out_;
  }

 private:
  // Network byte order.
  template <typename U>
  void Put(U v) {
    if constexpr (std::endian::native == std::endian::little) {
      if constexpr (sizeof(U) == 2) v = __builtin_bswap16(v);
      if constexpr (sizeof(U) == 4) v = __builtin_bswap32(v);
      if constexpr (sizeof(U) == 8) v = __builtin_bswap64(v);
    }
    char bytes[sizeof(U)];
    std::memcpy(bytes, &v, sizeof(U));
    out_.append(bytes, sizeof(U));
  }
  void Put16(int v) { Put(static_cast<std::uint16_t>(v)); }
  void Put32(std::uint32_t v) { Put(v); }
  void Put64(std::uint64_t v) { Put(v); }
  std::string out_;
};

}  // namespace kestrova
