// Building blocks for writing KISS capture files: frame stuffing, AX.25
// addresses, the two telemetry layouts and metadata records. Used by the
// capture generator and by tests that build their fixtures from bytes.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::gen {

inline constexpr std::uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;
inline constexpr std::uint8_t DataCommand = 0x00, MetadataCommand = 0x09;

using Bytes = std::vector<std::uint8_t>;

// Appends `n` unstuffed bytes (position 1 onward) as one KISS frame: an
// opening FEND unless `shareOpening` (the previous frame's closing FEND opens
// this one), the bytes with 0xC0 -> FESC TFEND and 0xDB -> FESC TFESC, and
// the closing FEND.
inline void AppendKiss(std::string& out, const std::uint8_t* data, std::size_t n, bool shareOpening = false) {
  if (!shareOpening) out.push_back(static_cast<char>(FEND));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = data[i];
    if (b == FEND) {
      out.push_back(static_cast<char>(FESC));
      out.push_back(static_cast<char>(TFEND));
    } else if (b == FESC) {
      out.push_back(static_cast<char>(FESC));
      out.push_back(static_cast<char>(TFESC));
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out.push_back(static_cast<char>(FEND));
}
inline void AppendKiss(std::string& out, const Bytes& frame, bool shareOpening = false) {
  AppendKiss(out, frame.data(), frame.size(), shareOpening);
}

// Positions 1 to 17 of a data frame: command byte, destination call sign and
// SSID byte, source call sign and SSID byte, control 0x03 and PID 0xF0.
// Call signs are padded with spaces to six characters and shifted left by
// one bit. A source SSID byte of 0x61 gives SSID 0, 0x63 gives "-1".
inline Bytes Ax25Header(std::string_view dest, std::string_view source, std::uint8_t sourceSsid = 0x61,
                        std::uint8_t destSsid = 0xE0) {
  Bytes h;
  h.reserve(17 + 71);
  h.push_back(DataCommand);
  auto call = [&h](std::string_view c) {
    for (std::size_t i = 0; i < 6; ++i) {
      const unsigned char ch = i < c.size() ? static_cast<unsigned char>(c[i]) : ' ';
      h.push_back(static_cast<std::uint8_t>(ch << 1));
    }
  };
  call(dest);
  h.push_back(destSsid);
  call(source);
  h.push_back(sourceSsid);
  h.push_back(0x03);
  h.push_back(0xF0);
  return h;
}

// A whole data frame (positions 1 to FrameLen - 1): header, type byte, body.
inline Bytes DataFrame(std::string_view source, std::uint8_t type, const std::uint8_t* body, std::size_t n,
                       std::uint8_t sourceSsid = 0x61, std::string_view dest = "CQ") {
  Bytes f = Ax25Header(dest, source, sourceSsid);
  f.push_back(type);
  f.insert(f.end(), body, body + n);
  return f;
}

// Little-endian field writers over 1-based frame positions of a body that
// starts at position 19 (body[0] is position 19).
struct BodyWriter {
  std::uint8_t* body;
  std::uint8_t* At(int p) const { return body + (p - 19); }
  void U8(int p, unsigned v) const { *At(p) = static_cast<std::uint8_t>(v); }
  void LE(int p, std::uint64_t v, int bytes) const {
    for (int i = 0; i < bytes; ++i) At(p)[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void I16(int p, long v) const { LE(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 2); }
  void U16(int p, unsigned long v) const { LE(p, v, 2); }
  void I24(int p, long v) const { LE(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 3); }
  void U32(int p, std::uint64_t v) const { LE(p, v, 4); }
  void U24BE(int p, unsigned long v) const {
    At(p)[0] = static_cast<std::uint8_t>(v >> 16);
    At(p)[1] = static_cast<std::uint8_t>(v >> 8);
    At(p)[2] = static_cast<std::uint8_t>(v);
  }
};

// Raw field values of a type-1 frame (before scaling), by channel.
struct Type1Raw {
  std::uint32_t errorsObc = 0;         // ch 0, 24-bit big-endian at 19
  std::uint8_t ss256 = 0;              // ch 1
  std::uint32_t rtc = 0;               // ch 2, seconds since 1970
  std::uint8_t satMode = 0;            // ch 3, 0..7
  std::uint8_t subMode = 0;            // ch 4
  std::int32_t magGyro[6] = {};        // ch 5..10, signed 24-bit, value x 100000
  std::uint16_t curr3v3 = 0;           // ch 11, mA
  std::uint16_t curr5v = 0;            // ch 12, 0.1 mA
  std::int16_t tempAdc = 0;            // ch 13, 0.1 C
  std::uint16_t errorsPower = 0;       // ch 14
  std::int16_t batteryVoltage = 0;     // ch 21, mV, at 55
  std::uint16_t batteryCharge = 0;     // ch 16, 0.01 %, at 57
  std::int16_t batteryEnergy[3] = {};  // ch 18..20, J
  std::int16_t batteryCurr[3] = {};    // ch 22..24, mA
  std::int16_t currSpMain = 0;         // ch 25, mA
  std::int16_t currTotal = 0;          // ch 26, mA
  std::int16_t batteryTemp[3] = {};    // ch 27..29, 0.1 C
  std::int16_t powerPanel1 = 0;        // ch 30, mW
  std::uint8_t spare[6] = {};          // positions 59..62 and 69..70, not read
};

inline std::array<std::uint8_t, 70> EncodeType1(const Type1Raw& r) {
  std::array<std::uint8_t, 70> b{};
  const BodyWriter w{b.data()};
  w.U24BE(19, r.errorsObc);
  w.U8(22, r.ss256);
  w.U32(23, r.rtc);
  w.U8(27, r.satMode);
  w.U8(28, r.subMode);
  for (int i = 0; i < 6; ++i) w.I24(29 + 3 * i, r.magGyro[i]);
  w.U16(47, r.curr3v3);
  w.U16(49, r.curr5v);
  w.I16(51, r.tempAdc);
  w.U16(53, r.errorsPower);
  w.I16(55, r.batteryVoltage);
  w.U16(57, r.batteryCharge);
  for (int i = 0; i < 4; ++i) w.U8(59 + i, r.spare[i]);
  for (int i = 0; i < 3; ++i) w.I16(63 + 2 * i, r.batteryEnergy[i]);
  w.U8(69, r.spare[4]);
  w.U8(70, r.spare[5]);
  for (int i = 0; i < 3; ++i) w.I16(71 + 2 * i, r.batteryCurr[i]);
  w.I16(77, r.currSpMain);
  w.I16(79, r.currTotal);
  for (int i = 0; i < 3; ++i) w.I16(81 + 2 * i, r.batteryTemp[i]);
  w.I16(87, r.powerPanel1);
  return b;
}

// Raw field values of a type-2 frame, by channel.
struct Type2Raw {
  std::uint16_t statusDevice = 0;  // ch 33
  std::uint32_t rtc = 0;           // ch 34
  std::int16_t tempPa[2] = {};     // ch 35, 36, 0.1 C
  std::int16_t volt[3] = {};       // ch 37..39, mV
};

inline std::array<std::uint8_t, 16> EncodeType2(const Type2Raw& r) {
  std::array<std::uint8_t, 16> b{};
  const BodyWriter w{b.data()};
  w.U16(19, r.statusDevice);
  w.U32(21, r.rtc);
  w.I16(25, r.tempPa[0]);
  w.I16(27, r.tempPa[1]);
  for (int i = 0; i < 3; ++i) w.I16(29 + 2 * i, r.volt[i]);
  return b;
}

// The engineering values a decoder must show for a record, channels 0 to 32
// of a type-1 frame and 33 to 39 of a type-2 frame, worked out from the raw
// fields by the generator's own model of the quantities (an independent
// account of the layout, for checking a decoder against).
inline std::array<double, 33> Type1Values(const Type1Raw& r) {
  std::array<double, 33> v{};
  v[0] = r.errorsObc;
  v[1] = r.ss256;
  v[2] = r.rtc;
  v[3] = r.satMode;
  v[4] = r.subMode;
  for (int i = 0; i < 6; ++i) v[static_cast<std::size_t>(5 + i)] = r.magGyro[i] / 100000.0;
  v[11] = r.curr3v3;
  v[12] = r.curr5v * 0.1;
  v[13] = r.tempAdc * 0.1;
  v[14] = r.errorsPower;
  v[16] = r.batteryCharge * 0.01;
  for (int i = 0; i < 3; ++i) {
    v[static_cast<std::size_t>(18 + i)] = r.batteryEnergy[i];
    v[static_cast<std::size_t>(22 + i)] = r.batteryCurr[i];
    v[static_cast<std::size_t>(27 + i)] = r.batteryTemp[i] * 0.1;
  }
  v[21] = r.batteryVoltage;
  v[25] = r.currSpMain;
  v[26] = r.currTotal;
  v[30] = r.powerPanel1;
  return v;
}

inline std::array<double, 7> Type2Values(const Type2Raw& r) {
  return {static_cast<double>(r.statusDevice),
          static_cast<double>(r.rtc),
          r.tempPa[0] * 0.1,
          r.tempPa[1] * 0.1,
          static_cast<double>(r.volt[0]),
          static_cast<double>(r.volt[1]),
          static_cast<double>(r.volt[2])};
}

// Sets the raw field of channel `ch` so that the generator's model reads
// `value` (the inverse of Type1Values / Type2Values, rounded and clamped to
// the field). False for a channel without a field or of the other type.
inline bool SetType1Value(Type1Raw& r, int ch, double value) {
  auto raw = [value](double per, double lo, double hi) {
    const double v = std::round(value * per);
    return v < lo ? lo : v > hi ? hi : v;
  };
  auto i16 = [&](double per) { return static_cast<std::int16_t>(raw(per, -32768, 32767)); };
  auto u16 = [&](double per) { return static_cast<std::uint16_t>(raw(per, 0, 65535)); };
  const std::size_t k = static_cast<std::size_t>(ch);
  switch (ch) {
    case 0: r.errorsObc = static_cast<std::uint32_t>(raw(1, 0, 0xFFFFFF)); return true;
    case 1: r.ss256 = static_cast<std::uint8_t>(raw(1, 0, 255)); return true;
    case 2: r.rtc = static_cast<std::uint32_t>(raw(1, 0, 4294967295.0)); return true;
    case 3: r.satMode = static_cast<std::uint8_t>(raw(1, 0, 255)); return true;
    case 4: r.subMode = static_cast<std::uint8_t>(raw(1, 0, 255)); return true;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: r.magGyro[k - 5] = static_cast<std::int32_t>(raw(100000, -8388608, 8388607)); return true;
    case 11: r.curr3v3 = u16(1); return true;
    case 12: r.curr5v = u16(10); return true;
    case 13: r.tempAdc = i16(10); return true;
    case 14: r.errorsPower = u16(1); return true;
    case 16: r.batteryCharge = u16(100); return true;
    case 18:
    case 19:
    case 20: r.batteryEnergy[k - 18] = i16(1); return true;
    case 21: r.batteryVoltage = i16(1); return true;
    case 22:
    case 23:
    case 24: r.batteryCurr[k - 22] = i16(1); return true;
    case 25: r.currSpMain = i16(1); return true;
    case 26: r.currTotal = i16(1); return true;
    case 27:
    case 28:
    case 29: r.batteryTemp[k - 27] = i16(10); return true;
    case 30: r.powerPanel1 = i16(1); return true;
    default: return false;
  }
}
inline bool SetType2Value(Type2Raw& r, int ch, double value) {
  auto raw = [value](double per, double lo, double hi) {
    const double v = std::round(value * per);
    return v < lo ? lo : v > hi ? hi : v;
  };
  switch (ch) {
    case 33: r.statusDevice = static_cast<std::uint16_t>(raw(1, 0, 65535)); return true;
    case 34: r.rtc = static_cast<std::uint32_t>(raw(1, 0, 4294967295.0)); return true;
    case 35:
    case 36: r.tempPa[ch - 35] = static_cast<std::int16_t>(raw(10, -32768, 32767)); return true;
    case 37:
    case 38:
    case 39: r.volt[ch - 37] = static_cast<std::int16_t>(raw(1, -32768, 32767)); return true;
    default: return false;
  }
}

// A metadata record's bytes (positions 1 to FrameLen - 1): command 9 and text.
inline Bytes MetadataFrame(std::string_view text) {
  Bytes f;
  f.reserve(text.size() + 1);
  f.push_back(MetadataCommand);
  f.insert(f.end(), text.begin(), text.end());
  return f;
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian, UTC).
struct CivilDate {
  int year, month, day;
};
inline CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}
inline std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The receiving software's time stamp, "2026-12-13 08:31:07.123 UTC": the
// hour and minute stand at characters 12 to 16, and 13 characters before
// "UTC".
inline std::string StampText(std::int64_t unixSeconds, int millis) {
  std::int64_t days = unixSeconds / 86400, secs = unixSeconds % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  const CivilDate c = CivilFromDays(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", c.year, c.month, c.day,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                millis % 1000);
  return buf;
}

}  // namespace kestrova::gen
