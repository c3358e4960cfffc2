// The 40 telemetry channels: one row per channel with everything about it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "capture/framegeometry.h"

namespace kestrova {

inline constexpr int ChannelCount = 40;

// Display forms: I integer, D1 one decimal, D2 two decimals (CSV only),
// DT date and time, M mode name.
enum class Form { I, D1, D2, DT, M };

// How a channel's raw field is read from the frame (little-endian unless
// named otherwise). None: the channel has no field and reads 0.
enum class Field { None, U8, U24BE, I24, U16, I16, U32 };

// What the raw field is multiplied by, then divided by.
struct Scale {
  double mul;
  double div;
};
inline constexpr Scale One{1, 1};
inline constexpr Scale Tenths{0.1, 1};
inline constexpr Scale Hundredths{0.01, 1};
inline constexpr Scale PerHundredThousand{1, 100000};

// The decimals a scaled value can carry: the fewest d for which the scale
// times 10^d is a whole number (0 for One, 1 for Tenths, 2 for Hundredths,
// 5 for PerHundredThousand).
inline constexpr int Decimals(Scale s) {
  double p = 1;
  for (int d = 0; d < 10; ++d, p *= 10) {
    const double v = s.mul * p / s.div;
    if (v == static_cast<double>(static_cast<long long>(v))) return d;
  }
  return 10;
}
static_assert(Decimals(One) == 0 && Decimals(Tenths) == 1 && Decimals(Hundredths) == 2 &&
              Decimals(PerHundredThousand) == 5);

struct Channel {
  int number;
  std::string_view caption;  // UTF-8
  std::string_view unit;     // UTF-8, may be empty
  int type;                  // 1 or 2: the frame type that carries the channel
  int position;              // first frame position of the field; 0 for Field::None
  Field reader;
  Scale scaling;
  Form display;
};

// clang-format off
inline constexpr std::array<Channel, ChannelCount> ChannelTable = {{
//   #   caption                  unit       type pos  reader         scale               form
    { 0, "Errors OBC",            "",        1,   19, Field::U24BE,  One,                Form::I},
    { 1, "SS256",                 "",        1,   22, Field::U8,     One,                Form::I},
    { 2, "RTC",                   "",        1,   23, Field::U32,    One,                Form::DT},
    { 3, "Sat Mode",              "",        1,   27, Field::U8,     One,                Form::M},
    { 4, "Sub Mode",              "",        1,   28, Field::U8,     One,                Form::I},
    { 5, "Magnetometer X",        "nT",      1,   29, Field::I24,    PerHundredThousand, Form::I},
    { 6, "Magnetometer Y",        "nT",      1,   32, Field::I24,    PerHundredThousand, Form::I},
    { 7, "Magnetometer Z",        "nT",      1,   35, Field::I24,    PerHundredThousand, Form::I},
    { 8, "Gyroscope X",           "\u00B0/S", 1,  38, Field::I24,    PerHundredThousand, Form::I},
    { 9, "Gyroscope Y",           "\u00B0/s", 1,  41, Field::I24,    PerHundredThousand, Form::I},
    {10, "Gyroscope Z",           "\u00B0/s", 1,  44, Field::I24,    PerHundredThousand, Form::I},
    {11, "Curr 3V3",              "mA",      1,   47, Field::U16,    One,                Form::I},
    {12, "Curr 5V",               "mA",      1,   49, Field::U16,    Tenths,             Form::D1},
    {13, "Temp ADC",              "C",       1,   51, Field::I16,    Tenths,             Form::D1},
    {14, "Errors Power",          "",        1,   53, Field::U16,    One,                Form::I},
    {15, "Status Antennas",       "",        1,    0, Field::None,   One,                Form::I},
    {16, "Battery Charge",        "%",       1,   57, Field::U16,    Hundredths,         Form::D1},
    {17, "Battery Charge calc.",  "%",       1,    0, Field::None,   One,                Form::D1},
    {18, "Battery 1 Energy",      "J",       1,   63, Field::I16,    One,                Form::I},
    {19, "Battery 2 Energy",      "J",       1,   65, Field::I16,    One,                Form::I},
    {20, "Battery 3 Energy",      "J",       1,   67, Field::I16,    One,                Form::I},
    {21, "Battery Voltage",       "mV",      1,   55, Field::I16,    One,                Form::I},
    {22, "Battery 1 Curr",        "mA",      1,   71, Field::I16,    One,                Form::I},
    {23, "Battery 2 Curr",        "mA",      1,   73, Field::I16,    One,                Form::I},
    {24, "Battery 3 Curr",        "mA",      1,   75, Field::I16,    One,                Form::I},
    {25, "Curr SP-Main",          "mA",      1,   77, Field::I16,    One,                Form::I},
    {26, "Curr Total",            "mA",      1,   79, Field::I16,    One,                Form::I},
    {27, "Battery 1 Temp",        "C",       1,   81, Field::I16,    Tenths,             Form::D1},
    {28, "Battery 2 Temp",        "C",       1,   83, Field::I16,    Tenths,             Form::D1},
    {29, "Battery 3 Temp",        "C",       1,   85, Field::I16,    Tenths,             Form::D1},
    {30, "Power SolarPanel 1",    "mW",      1,   87, Field::I16,    One,                Form::I},
    {31, "Power SolarPanel 2",    "mW",      1,    0, Field::None,   One,                Form::I},
    {32, "Power SolarPanel 3",    "mW",      1,    0, Field::None,   One,                Form::I},
    {33, "Status Device",         "",        2,   19, Field::U16,    One,                Form::I},
    {34, "RTC",                   "",        2,   21, Field::U32,    One,                Form::DT},
    {35, "Temp PA1",              "C",       2,   25, Field::I16,    Tenths,             Form::D1},
    {36, "Temp PA2",              "C",       2,   27, Field::I16,    Tenths,             Form::D1},
    {37, "Volt 3v3 dig",          "mV",      2,   29, Field::I16,    One,                Form::I},
    {38, "Volt 3v3 RF",           "mV",      2,   31, Field::I16,    One,                Form::I},
    {39, "Volt 3v3 PA",           "mV",      2,   33, Field::I16,    One,                Form::I},
}};
// clang-format on

// Row i describes channel i.
static_assert([] {
  for (int i = 0; i < ChannelCount; ++i)
    if (ChannelTable[static_cast<std::size_t>(i)].number != i) return false;
  return true;
}());

inline constexpr int TypeOf(int channel) { return ChannelTable[static_cast<std::size_t>(channel)].type; }

// The raw value of a field read by `F`, from the field's first byte.
template <Field F>
inline double RawField(const std::uint8_t* b) {
  if constexpr (F == Field::U8) {
    return b[0];
  } else if constexpr (F == Field::U24BE) {
    return b[0] * 65536.0 + b[1] * 256.0 + b[2];
  } else if constexpr (F == Field::I24) {
    const std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
    return (v & 0x800000) ? v - 0x1000000 : v;
  } else if constexpr (F == Field::U16) {
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  } else if constexpr (F == Field::I16) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
  } else if constexpr (F == Field::U32) {
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  } else {
    return 0.0;
  }
}

// A raw field value in the channel's units.
inline double Scaled(Scale s, double raw) {
  if (s.mul != 1) raw *= s.mul;
  if (s.div != 1) raw /= s.div;
  return raw;
}

// The value of channel c from a record body of its frame type, with the
// reader chosen at compile time (a loop over many records of one channel
// resolves the channel once; see ChannelValue for one value).
template <Field F>
inline double FieldValue(const Channel& c, const std::uint8_t* body) {
  if constexpr (F == Field::None) {
    return 0.0;
  } else {
    return Scaled(c.scaling, RawField<F>(body + (c.position - BodyStart)));
  }
}

// Calls visit(std::integral_constant<Field, F>{}) for the reader F of channel c.
template <class Visit>
inline decltype(auto) WithReader(const Channel& c, Visit&& visit) {
  switch (c.reader) {
    case Field::U8: return visit(std::integral_constant<Field, Field::U8>{});
    case Field::U24BE: return visit(std::integral_constant<Field, Field::U24BE>{});
    case Field::I24: return visit(std::integral_constant<Field, Field::I24>{});
    case Field::U16: return visit(std::integral_constant<Field, Field::U16>{});
    case Field::I16: return visit(std::integral_constant<Field, Field::I16>{});
    case Field::U32: return visit(std::integral_constant<Field, Field::U32>{});
    case Field::None: break;
  }
  return visit(std::integral_constant<Field, Field::None>{});
}

// Value of channel ch from a record body of the channel's frame type
// (body[0] is position BodyStart). Channels without a field are 0.
double ChannelValue(int ch, const std::uint8_t* body);

// A channel's value in whole numbers, for writers of many records: its raw
// field read as an integer, and the value is raw * factor / 10^decimals
// exactly (ChannelValue's double is the nearest to it, or within an ulp).
struct WholeScale {
  Field reader = Field::None;
  int offset = 0;  // of the field in the body
  std::int64_t factor = 0;
  int decimals = 0;
};
// For every channel whose scale is a whole number of 10^-decimals (all of
// the table's); nullopt for another scale.
std::optional<WholeScale> WholeScaleOf(const Channel& c);
// The raw field read by `reader` from its first byte, as an integer (inline:
// the writers read 40 of them a record).
inline std::int64_t RawInteger(Field reader, const std::uint8_t* b) {
  switch (reader) {
    case Field::U8: return b[0];
    case Field::U24BE: return (b[0] << 16) | (b[1] << 8) | b[2];
    case Field::I24: {
      const std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
      return (v & 0x800000) ? v - 0x1000000 : v;
    }
    case Field::U16: return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    case Field::I16: return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
    case Field::U32:
      return static_cast<std::int64_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                       (static_cast<std::uint32_t>(b[2]) << 16) |
                                       (static_cast<std::uint32_t>(b[3]) << 24));
    case Field::None: break;
  }
  return 0;
}

}  // namespace kestrova
