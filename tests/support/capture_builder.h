// Builds small capture files from bytes for the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/capturewriter.h"

namespace kestrova::testing {

using Bytes = gen::Bytes;

// KISS-stuffs `raw` and encloses it in FENDs.
inline Bytes KissFrame(const Bytes& raw) {
  std::string out;
  gen::AppendKiss(out, raw);
  return Bytes(out.begin(), out.end());
}

// Unstuffed AX.25 frame: command byte 0, destination, source call sign with
// SSID byte, control, PID, type byte, then the body.
inline Bytes Ax25(std::string_view source, std::uint8_t ssidByte, std::uint8_t type, const Bytes& body) {
  return gen::DataFrame(source, type, body.data(), body.size(), ssidByte);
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
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kestrova::testing
