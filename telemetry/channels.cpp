#include "telemetry/channels.h"

namespace kestrova {

const std::array<Channel, ChannelCount> ChannelTable = {{
    {"Errors OBC", "", 1, Form::I},
    {"SS256", "", 1, Form::I},
    {"RTC", "", 1, Form::DT},
    {"Sat Mode", "", 1, Form::M},
    {"Sub Mode", "", 1, Form::I},
    {"Magnetometer X", "nT", 1, Form::I},
    {"Magnetometer Y", "nT", 1, Form::I},
    {"Magnetometer Z", "nT", 1, Form::I},
    {"Gyroscope X", "\u00B0/S", 1, Form::I},
    {"Gyroscope Y", "\u00B0/s", 1, Form::I},
    {"Gyroscope Z", "\u00B0/s", 1, Form::I},
    {"Curr 3V3", "mA", 1, Form::I},
    {"Curr 5V", "mA", 1, Form::D1},
    {"Temp ADC", "C", 1, Form::D1},
    {"Errors Power", "", 1, Form::I},
    {"Status Antennas", "", 1, Form::I},
    {"Battery Charge", "%", 1, Form::D1},
    {"Battery Charge calc.", "%", 1, Form::D1},
    {"Battery 1 Energy", "J", 1, Form::I},
    {"Battery 2 Energy", "J", 1, Form::I},
    {"Battery 3 Energy", "J", 1, Form::I},
    {"Battery Voltage", "mV", 1, Form::I},
    {"Battery 1 Curr", "mA", 1, Form::I},
    {"Battery 2 Curr", "mA", 1, Form::I},
    {"Battery 3 Curr", "mA", 1, Form::I},
    {"Curr SP-Main", "mA", 1, Form::I},
    {"Curr Total", "mA", 1, Form::I},
    {"Battery 1 Temp", "C", 1, Form::D1},
    {"Battery 2 Temp", "C", 1, Form::D1},
    {"Battery 3 Temp", "C", 1, Form::D1},
    {"Power SolarPanel 1", "mW", 1, Form::I},
    {"Power SolarPanel 2", "mW", 1, Form::I},
    {"Power SolarPanel 3", "mW", 1, Form::I},
    {"Status Device", "", 2, Form::I},
    {"RTC", "", 2, Form::DT},
    {"Temp PA1", "C", 2, Form::D1},
    {"Temp PA2", "C", 2, Form::D1},
    {"Volt 3v3 dig", "mV", 2, Form::I},
    {"Volt 3v3 RF", "mV", 2, Form::I},
    {"Volt 3v3 PA", "mV", 2, Form::I},
}};

namespace {

// Readers over the field's first byte, little-endian.
std::uint16_t U16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
std::int16_t I16(const std::uint8_t* b) { return static_cast<std::int16_t>(U16(b)); }
std::uint32_t U32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
std::int32_t I24(const std::uint8_t* b) {
  const std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
  return (v & 0x800000) ? v - 0x1000000 : v;
}

enum class Src { Zero, U8, U24BE, I24, U16, I16, U32 };

struct Layout {
  int pos;  // first frame position of the field
  Src src;
  double mul;  // 1, 0.1, 0.01
  double div;  // 1 or 100000
};

// Source of every channel; positions are frame positions (19 is the first body byte).
constexpr Layout Layouts[ChannelCount] = {
    {19, Src::U24BE, 1, 1}, {22, Src::U8, 1, 1},    {23, Src::U32, 1, 1},   {27, Src::U8, 1, 1},
    {28, Src::U8, 1, 1},    {29, Src::I24, 1, 1e5}, {32, Src::I24, 1, 1e5}, {35, Src::I24, 1, 1e5},
    {38, Src::I24, 1, 1e5}, {41, Src::I24, 1, 1e5}, {44, Src::I24, 1, 1e5}, {47, Src::U16, 1, 1},
    {49, Src::U16, 0.1, 1}, {51, Src::I16, 0.1, 1}, {53, Src::U16, 1, 1},   {0, Src::Zero, 1, 1},
    {57, Src::U16, 0.01, 1}, {0, Src::Zero, 1, 1},  {63, Src::I16, 1, 1},   {65, Src::I16, 1, 1},
    {67, Src::I16, 1, 1},   {55, Src::I16, 1, 1},   {71, Src::I16, 1, 1},   {73, Src::I16, 1, 1},
    {75, Src::I16, 1, 1},   {77, Src::I16, 1, 1},   {79, Src::I16, 1, 1},   {81, Src::I16, 0.1, 1},
    {83, Src::I16, 0.1, 1}, {85, Src::I16, 0.1, 1}, {87, Src::I16, 1, 1},   {0, Src::Zero, 1, 1},
    {0, Src::Zero, 1, 1},   {19, Src::U16, 1, 1},   {21, Src::U32, 1, 1},   {25, Src::I16, 0.1, 1},
    {27, Src::I16, 0.1, 1}, {29, Src::I16, 1, 1},   {31, Src::I16, 1, 1},   {33, Src::I16, 1, 1},
};

}  // namespace

std::int16_t ReadInt16(const std::uint8_t* buf, int p) { return I16(buf + p - 1); }
std::uint16_t ReadUInt16(const std::uint8_t* buf, int p) { return U16(buf + p - 1); }
std::int32_t ReadInt32(const std::uint8_t* buf, int p) { return static_cast<std::int32_t>(U32(buf + p - 1)); }
std::uint32_t ReadUInt32(const std::uint8_t* buf, int p) { return U32(buf + p - 1); }

double ChannelValue(int ch, const std::uint8_t* body) {
  const Layout& l = Layouts[ch];
  const std::uint8_t* b = body + (l.pos - BodyStart);
  double v = 0;
  switch (l.src) {
    case Src::Zero:
      return 0.0;
    case Src::U8:
      v = b[0];
      break;
    case Src::U24BE:
      v = b[0] * 65536.0 + b[1] * 256.0 + b[2];
      break;
    case Src::I24:
      v = I24(b);
      break;
    case Src::U16:
      v = U16(b);
      break;
    case Src::I16:
      v = I16(b);
      break;
    case Src::U32:
      v = U32(b);
      break;
  }
  if (l.mul != 1) v *= l.mul;
  if (l.div != 1) v /= l.div;
  return v;
}

}  // namespace kestrova
