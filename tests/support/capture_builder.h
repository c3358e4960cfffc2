// Builds small capture files from bytes for the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::testing {

using Bytes = std::vector<std::uint8_t>;

// KISS-stuffs `raw` and encloses it in FENDs.
inline Bytes KissFrame(const Bytes& raw) {
  Bytes out{0xC0};
  for (std::uint8_t b : raw) {
    if (b == 0xC0) {
      out.push_back(0xDB);
      out.push_back(0xDC);
    } else if (b == 0xDB) {
      out.push_back(0xDB);
      out.push_back(0xDD);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0xC0);
  return out;
}

// Unstuffed AX.25 frame: command byte 0, destination, source call sign with
// SSID byte, control, PID, type byte, then the body.
inline Bytes Ax25(std::string_view source, std::uint8_t ssidByte, std::uint8_t type, const Bytes& body) {
  Bytes raw{0x00};
  const char* dest = "CQ    ";
  for (int i = 0; i < 6; ++i) raw.push_back(static_cast<std::uint8_t>(dest[i] << 1));
  raw.push_back(0x60);
  for (std::size_t i = 0; i < 6; ++i)
    raw.push_back(static_cast<std::uint8_t>((i < source.size() ? source[i] : ' ') << 1));
  raw.push_back(ssidByte);
  raw.push_back(0x03);
  raw.push_back(0xF0);
  raw.push_back(type);
  raw.insert(raw.end(), body.begin(), body.end());
  return raw;
}

// A type-1 frame (70 body bytes, FrameLen 89) or type-2 frame (16 body bytes,
// FrameLen 35) of the satellite; the body is padded with zeros.
inline Bytes Type1(Bytes body = {}, std::string_view source = "QX7ZRV") {
  body.resize(70, 0);
  return KissFrame(Ax25(source, 0x60, 1, body));
}
inline Bytes Type2(Bytes body = {}, std::string_view source = "QX7ZRV") {
  body.resize(16, 0);
  return KissFrame(Ax25(source, 0x60, 2, body));
}
inline Bytes Beacon(std::string_view text) {
  return KissFrame(Ax25("QX7ZRV", 0x60, 0, Bytes(text.begin(), text.end())));
}
inline Bytes Metadata(std::string_view text) {
  Bytes raw{0x09};
  raw.insert(raw.end(), text.begin(), text.end());
  return KissFrame(raw);
}

// Sets little-endian bytes at a frame position (19 = first body byte).
inline void Put(Bytes& body, int position, const Bytes& bytes) {
  std::size_t i = static_cast<std::size_t>(position - 19);
  if (body.size() < i + bytes.size()) body.resize(i + bytes.size(), 0);
  for (std::uint8_t b : bytes) body[i++] = b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestrova::testing
