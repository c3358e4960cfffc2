// One type-1 and one type-2 record whose every field holds a distinct value
// that fills it, with limits of each field reader among them, and the channel
// values they must decode to. A channel read from a wrong position, with a
// wrong reader or a wrong scale decodes to another value.
#pragma once

#include <array>

#include "support/capture_builder.h"

namespace kestrova::testing {

inline gen::Type1Raw GoldenType1() {
  gen::Type1Raw r;
  r.errorsObc = 0xFEDCBA;  // big-endian 24 bits
  r.ss256 = 0xA5;
  r.rtc = 0xFFFFFFFF;  // largest unsigned 32-bit
  r.satMode = 5;
  r.subMode = 0xC3;
  const std::int32_t mag[6] = {-8388608, 8388607, -123456, 234567, -345678, 456789};  // 24-bit limits first
  for (int i = 0; i < 6; ++i) r.magGyro[i] = mag[i];
  r.curr3v3 = 0xFEDC;
  r.curr5v = 47768;
  r.tempAdc = -1234;
  r.errorsPower = 0x8001;
  r.batteryVoltage = -32768;  // most negative 16-bit
  r.batteryCharge = 9999;
  r.batteryEnergy[0] = 1111;
  r.batteryEnergy[1] = -2222;
  r.batteryEnergy[2] = 3333;
  r.batteryCurr[0] = -4444;
  r.batteryCurr[1] = 5555;
  r.batteryCurr[2] = -6666;
  r.currSpMain = 7777;
  r.currTotal = -8888;
  r.batteryTemp[0] = -999;
  r.batteryTemp[1] = 1001;
  r.batteryTemp[2] = 32767;  // largest 16-bit
  r.powerPanel1 = -30000;
  for (auto& s : r.spare) s = 0xFF;  // bytes no channel reads
  return r;
}

inline gen::Type2Raw GoldenType2() {
  gen::Type2Raw r;
  r.statusDevice = 0xBEEF;
  r.rtc = 0x80000001;
  r.tempPa[0] = -55;
  r.tempPa[1] = 1234;
  r.volt[0] = 3301;
  r.volt[1] = 3302;
  r.volt[2] = -3303;
  return r;
}

// Channel values of the golden records, channels 0..32 from type 1 and
// 33..39 from type 2; written out by hand, not derived from the channel table.
inline std::array<double, 40> GoldenValues() {
  return {
      16702650,        // 0  errors OBC
      165,             // 1  SS256
      4294967295.0,    // 2  RTC
      5,               // 3  mode
      195,             // 4  sub mode
      -8388608 / 1e5,  // 5
      8388607 / 1e5,   // 6
      -123456 / 1e5,   // 7
      234567 / 1e5,    // 8
      -345678 / 1e5,   // 9
      456789 / 1e5,    // 10
      65244,           // 11 curr 3V3
      47768 * 0.1,     // 12 curr 5V
      -1234 * 0.1,     // 13 temp ADC
      32769,           // 14 errors power
      0,               // 15 no field
      9999 * 0.01,     // 16 battery charge
      0,               // 17 no field
      1111,            // 18
      -2222,           // 19
      3333,            // 20
      -32768,          // 21 battery voltage
      -4444,           // 22
      5555,            // 23
      -6666,           // 24
      7777,            // 25 curr SP-Main
      -8888,           // 26 curr total
      -999 * 0.1,      // 27
      1001 * 0.1,      // 28
      32767 * 0.1,     // 29
      -30000,          // 30 power panel 1
      0,               // 31 no field
      0,               // 32 no field
      48879,           // 33 status device
      2147483649.0,    // 34 RTC
      -55 * 0.1,       // 35
      1234 * 0.1,      // 36
      3301,            // 37
      3302,            // 38
      -3303,           // 39
  };
}

// A capture with the two golden records.
inline Bytes GoldenCapture() {
  const auto b1 = gen::EncodeType1(GoldenType1());
  const auto b2 = gen::EncodeType2(GoldenType2());
  return Concat({Metadata("2026-12-13 08:31:07.123 UTC;435.8250 MHz"), Type1(Bytes(b1.begin(), b1.end())),
                 Type2(Bytes(b2.begin(), b2.end()))});
}

}  // namespace kestrova::testing
