// kestrova-gencapture: writes synthetic KISS capture files of Kestrova-1
// passes: type-1 and type-2 telemetry, text beacons, frames of other
// stations and the receiving software's metadata records, with values that
// follow the satellite's orbit (sunlight, battery charge, temperatures).
// The output depends only on the options and the seed.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "present/programinfo.h"
#include "tools/capturewriter.h"

namespace {

using namespace kestrova::gen;

// Generates a synthetic KISS capture that is fully determined by the options and the seed. main
// parses the arguments into Options and hands them to a Generator, which drives a Satellite model
// and writes the bytes in chunks through a sink lambda. Each loop step moves the clock forward,
// updates the satellite's orbit state with At, and lets Group append an optional metadata record
// and one frame, or a damaged piece in the noisy mix, while updating the Counts. Every random draw
// comes from the single Rng in a fixed order, so adding, removing or reordering a draw changes all
// later bytes. After the capture, the gathered values lines go to the --values file and the counts
// go to stderr as a summary.
constexpr std::string_view Usage =
    "Usage: kestrova-gencapture [options] -o PATH\n"
    "Writes a synthetic Kestrova-1 KISS capture file.\n"
    "\n"
    "  -o, --output PATH   file to write (\"-\" for stdout)\n"
    "  --size BYTES        stop before the file would exceed BYTES (suffixes K, M, G: x1024)\n"
    "  --records N         stop after N telemetry records (type-1 and type-2 together)\n"
    "                      (without --size and --records: 300 records)\n"
    "  --seed N            random seed (default 1); the same options and seed give the same file\n"
    "  --mix NAME          what the capture holds:\n"
    "                        realistic  passes with type-1 (about 55%), type-2 (25%), beacons (8%)\n"
    "                                   and other stations' frames (12%) (default)\n"
    "                        type1      type-1 frames only\n"
    "                        type2      type-2 frames only\n"
    "                        noisy      realistic, plus stray bytes, frames of unexpected length or\n"
    "                                   type, dropped escapes, over-long frames and a frame cut off\n"
    "                                   by the end of the file\n"
    "  --start TIME        time of the first frame: Unix seconds or \"YYYY-MM-DD HH:MM:SS\" (UTC)\n"
    "                      (default 2026-12-13 08:31:07)\n"
    "  --no-metadata       write no metadata records (the records then carry no stamp)\n"
    "  --shared-fend       let the closing FEND of each frame open the next one\n"
    "  --excursion CH:RECORD:VALUE[:COUNT]\n"
    "                      channel CH reads VALUE (in its unit, as the decoder shows it) in COUNT\n"
    "                      records (default 1) of its frame type from that type's RECORD-th record\n"
    "                      on (1-based); may be given more than once\n"
    "  --values PATH       also write the channel values of every record, one line each in\n"
    "                      file order: the type, then its channels' values (0..32 or 33..39)\n"
    "  -q, --quiet         no summary on stderr\n"
    "  -h, --help          this text\n"
    "  -v, --version       the version\n"
    "\n"
    "The summary on stderr ends with the counts line the decoder should print.\n";

// xoshiro256** seeded through splitmix64: the same sequence on every platform.
class Rng {
 public:
  // Each of the four state words takes one splitmix64 output of a seed that advances by the same
  // constant each step, so even seed 0 gives a non-zero state.
  explicit Rng(std::uint64_t seed) {
    for (auto& w : s_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      w = z ^ (z >> 31);
    }
  }
  // The result is computed from s_[1] before the state is mixed, so it reflects the state as it
  // stood at the call.
  std::uint64_t Next() {
    const std::uint64_t r = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return r;
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // [0, 1)
  // Integer in [lo, hi].
  long Int(long lo, long hi) {
    // The 128-bit type holds the full product of the span and a 64-bit draw, so no multiplication
    // overflows.
    __extension__ using U128 = unsigned __int128;
    // The span counts both ends. For Int(4, 15) the span is 12, and the result is 4 + floor(12 *
    // Next() / 2^64), which lies in 4..15.
    const auto span = static_cast<U128>(static_cast<std::uint64_t>(hi - lo) + 1);
    return lo + static_cast<long>((span * Next()) >> 64);
  }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // The sum of two uniform draws minus one follows a triangle over (-1, 1) that peaks at 0. The
  // result therefore stays strictly inside plus or minus amplitude and clusters near zero.
  double Noise(double amplitude) { return amplitude * (Unit() + Unit() - 1.0); }
  bool Chance(double p) { return Unit() < p; }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

enum class Mix { Realistic, Type1, Type2, Noisy };

// Parsed command-line settings. Generator keeps a reference to this struct, so it must outlive the
// generator.
struct Options {
  std::string output;
  std::uint64_t size = 0;     // 0: no size limit
  std::uint64_t records = 0;  // 0: no record limit
  std::uint64_t seed = 1;
  Mix mix = Mix::Realistic;
  std::int64_t start = 1797150667;  // 2026-12-13 08:31:07 UTC
  bool metadata = true;
  bool sharedFend = false;
  bool quiet = false;
  std::string valuesPath;
  struct Excursion {
    int channel;
    // first is the 1-based index of a record within its own frame type, and count is the number of
    // consecutive records, starting there, that receive the value.
    std::uint64_t first, count;
    double value;
  };
  std::vector<Excursion> excursions;
};

// Tallies of what has been written. frames counts every framed item, metadata records and damaged
// frames included, but not stray bytes. damaged counts each damaged piece, stray bytes included.
struct Counts {
  std::uint64_t type1 = 0, type2 = 0, beacons = 0, other = 0, metadata = 0, damaged = 0, frames = 0;
};

// Limits v to [lo, hi] first and rounds to the nearest integer second, so the cast to T cannot go
// out of range when the bounds fit T. For example, Clamp<std::uint16_t>(-3.4, 0, 65535) gives 0.
template <class T>
T Clamp(double v, double lo, double hi) {
  return static_cast<T>(std::lround(v < lo ? lo : v > hi ? hi : v));
}

constexpr double Pi = 3.14159265358979323846;
constexpr double OrbitSeconds = 5640.0;  // about 94 minutes
constexpr double SunFraction = 0.63;

// The satellite as the generator models it over time.
class Satellite {
 public:
  // The random phase per axis keeps the magnetometer and gyroscope axes out of step, and it is
  // fixed for the whole run.
  explicit Satellite(Rng& rng) : rng_(rng) {
    for (double& p : spinPhase_) p = rng_.Uniform(0, 2 * Pi);
  }

  // This must run before Mode, Type1, Type2 or Beacon for each time step, because those read t_,
  // sun_ and charge_. At phase 0.315 the satellite is at mid-day, so sun_ is sin(pi/2) = 1. In
  // eclipse, rise falls from 1 back to 0, so the charge ranges over about 7400 to 9850 plus noise.
  void At(std::int64_t t) {
    t_ = t;
    const double phase = std::fmod(static_cast<double>(t) / OrbitSeconds, 1.0);
    sunlit_ = phase < SunFraction;
    // Sun elevation over the panels: 0 at the terminators, 1 at mid-day.
    sun_ = sunlit_ ? std::sin(Pi * phase / SunFraction) : 0.0;
    // Charge rises through the sunlit part of the orbit and falls in eclipse.
    const double rise = sunlit_ ? phase / SunFraction : 1.0 - (phase - SunFraction) / (1.0 - SunFraction);
    charge_ = 7400.0 + 2450.0 * rise + rng_.Noise(40);
    // These error counters only grow, and they persist across calls, so every later record reports
    // them.
    if (rng_.Chance(0.002)) ++errorsObc_;
    if (rng_.Chance(0.0005)) ++errorsPower_;
  }

  // Each call can draw from the Rng, so calling Mode an extra time shifts every later random
  // value. Recharge is reported when the charge is below 7600, which happens at the start of
  // daylight and at the end of eclipse, where rise is below about 0.08.
  int Mode() {
    if (rng_.Chance(0.002)) return 5;  // Failsafe, now and then
    if (charge_ < 7600) return 3;      // Recharge
    if (inPass_) return rng_.Chance(0.7) ? 4 : 2;
    return sunlit_ ? 7 : 2;
  }

  void SetInPass(bool inPass) { inPass_ = inPass; }

  // The slow tumble uses the absolute time, so consecutive records within a pass change smoothly.
  // Every channel is clamped to the range of its field.
  Type1Raw Type1() {
    Type1Raw r;
    r.errorsObc = errorsObc_ & 0xFFFFFF;
    r.ss256 = static_cast<std::uint8_t>(rng_.Int(0, 255));
    r.rtc = static_cast<std::uint32_t>(t_ - 2);
    // Mode is evaluated once per record, and telecom as well as subMode are derived from that one
    // value, so they always agree.
    r.satMode = static_cast<std::uint8_t>(Mode());
    r.subMode = static_cast<std::uint8_t>(r.satMode == 4 ? rng_.Int(0, 3) : 0);
    const double w = 2 * Pi * static_cast<double>(t_) / 317.0;  // slow tumble
    for (int i = 0; i < 3; ++i) {
      // Magnetometer: about +-45 after division by 100000; gyroscope +-1.5.
      r.magGyro[i] = Clamp<std::int32_t>(4.5e6 * std::sin(w + spinPhase_[i]) + rng_.Noise(2e4), -8388608, 8388607);
      r.magGyro[3 + i] = Clamp<std::int32_t>(1.5e5 * std::cos(w + spinPhase_[i]) + rng_.Noise(1e4), -8388608, 8388607);
    }
    const bool telecom = r.satMode == 4;
    r.curr3v3 = Clamp<std::uint16_t>(140 + rng_.Noise(12) + (telecom ? 25 : 0), 0, 65535);
    r.curr5v = Clamp<std::uint16_t>(520 + rng_.Noise(60) + (telecom ? 380 : 0), 0, 65535);
    r.tempAdc = Clamp<std::int16_t>(95 + 140 * sun_ + rng_.Noise(15), -32768, 32767);
    r.errorsPower = static_cast<std::uint16_t>(errorsPower_);
    r.batteryCharge = Clamp<std::uint16_t>(charge_, 0, 10000);
    r.batteryVoltage = Clamp<std::int16_t>(6900 + 0.13 * charge_ + rng_.Noise(8), -32768, 32767);
    const double chargeCurr = sunlit_ ? 180 + 420 * sun_ : -310;
    for (int i = 0; i < 3; ++i) {
      r.batteryEnergy[i] = Clamp<std::int16_t>(charge_ * (3.05 + 0.04 * i) + rng_.Noise(30), -32768, 32767);
      r.batteryCurr[i] = Clamp<std::int16_t>(chargeCurr / 3 + rng_.Noise(12), -32768, 32767);
      r.batteryTemp[i] = Clamp<std::int16_t>(-25 + 230 * sun_ + 12 * i + rng_.Noise(10), -32768, 32767);
    }
    r.currSpMain = Clamp<std::int16_t>(
        sunlit_ ? 150 + 950 * sun_ + rng_.Noise(20) : static_cast<double>(rng_.Int(0, 3)), -32768, 32767);
    r.currTotal = Clamp<std::int16_t>(290 + (telecom ? 140 : 0) + rng_.Noise(20), -32768, 32767);
    r.powerPanel1 = Clamp<std::int16_t>(sunlit_ ? 2350 * sun_ + rng_.Noise(25) : 0, 0, 32767);
    for (auto& s : r.spare) s = static_cast<std::uint8_t>(rng_.Int(0, 255));
    return r;
  }

  Type2Raw Type2() {
    Type2Raw r;
    // Bit 0x0010 follows the in-pass flag. Bit 0x8000 is set at random in about 5% of records.
    r.statusDevice = static_cast<std::uint16_t>(0x0A05 | (inPass_ ? 0x0010 : 0) | (rng_.Chance(0.05) ? 0x8000 : 0));
    r.rtc = static_cast<std::uint32_t>(t_ - 2);
    const double pa = 215 + 160 * sun_ + (inPass_ ? 90 : 0);
    r.tempPa[0] = Clamp<std::int16_t>(pa + rng_.Noise(12), -32768, 32767);
    r.tempPa[1] = Clamp<std::int16_t>(pa - 18 + rng_.Noise(12), -32768, 32767);
    r.volt[0] = Clamp<std::int16_t>(3301 + rng_.Noise(14), -32768, 32767);
    r.volt[1] = Clamp<std::int16_t>(3288 + rng_.Noise(18), -32768, 32767);
    r.volt[2] = Clamp<std::int16_t>(3315 + rng_.Noise(30) - (inPass_ ? 40 : 0), -32768, 32767);
    return r;
  }

  // A beacon's text in Windows-1252 (0xB0 is the degree sign).
  std::string Beacon() {
    // Mode returns only 2, 3, 4, 5 or 7, and each of these indexes into the array.
    static const char* const modes[] = {"PLN", "PLD", "BCN", "RCH", "TLC", "FSF", "OFF", "SUN"};
    char buf[64];
    // The voltage and the temperature use the same formulas as batteryVoltage and tempAdc, without
    // noise. charge_ / 100 is printed as the percentage, so a charge of 9000 reads 90%.
    std::snprintf(buf, sizeof buf,
                  "K1 %s %.2fV %d%% %.1f\xB0"
                  "C",
                  modes[Mode()], (6900 + 0.13 * charge_) / 1000.0, static_cast<int>(charge_ / 100),
                  (95 + 140 * sun_) / 10.0);
    return buf;
  }

 private:
  Rng& rng_;
  std::int64_t t_ = 0;
  bool sunlit_ = false, inPass_ = false;
  double sun_ = 0, charge_ = 9000;
  double spinPhase_[3];
  std::uint32_t errorsObc_ = 37, errorsPower_ = 3;
};

const char* const OtherCalls[] = {"DL4KAZ", "OK2PVX", "G4XYZ", "JA1QRP", "VK3ABC", "PY2SAT", "QX7ZR", "XQ7ZRV"};

// Builds the capture from Options, the Rng and the Satellite. Run must be called once, and the
// counts, values and total are read after it returns.
class Generator {
 public:
  Generator(const Options& o) : o_(o), rng_(o.seed), sat_(rng_) {}

  // Writes the whole capture through `sink(const std::string&)`, which may be
  // called many times with consecutive chunks.
  template <class Sink>
  bool Run(Sink&& sink) {
    std::string chunk, group;
    // A chunk is handed to the sink once it reaches 1 MiB, so it can grow beyond that by one
    // group. The reserve covers that overshoot.
    chunk.reserve(1 << 21);
    std::int64_t t = o_.start;
    int passLeft = 0, passLength = 1;
    for (;;) {
      if (passLeft == 0) {
        // Between passes: the satellite is out of sight for one to three orbits.
        if (counts_.frames > 0) t += rng_.Int(4200, 16000);
        passLength = passLeft = static_cast<int>(rng_.Int(40, 90));
      }
      --passLeft;
      // The ground station commands the satellite in the middle of a pass.
      sat_.SetInPass(passLeft > passLength / 4 && passLeft < passLength * 3 / 4);
      sat_.At(t);
      group.clear();
      groupValues_.clear();
      // Counts and the opening flag are saved so that a group that does not fit under --size can
      // be taken back entirely. The Rng draws are not undone, but the loop stops at that point.
      const Counts before = counts_;
      const bool openBefore = needOpening_;
      const bool isRecord = Group(group, t);
      // total_ holds only the bytes already given to the sink, so the bytes still buffered are
      // added to it. The file therefore never exceeds --size.
      if (o_.size && total_ + chunk.size() + group.size() > o_.size) {
        counts_ = before;  // the group is not written
        needOpening_ = openBefore;
        break;
      }
      chunk += group;
      // Values lines are kept only for groups that are actually written, so the --values file
      // lines up with the capture.
      values_ += groupValues_;
      if (isRecord) ++records_;
      if (chunk.size() >= (1u << 20)) {
        if (!sink(chunk)) return false;
        total_ += chunk.size();
        chunk.clear();
      }
      // records_ counts only type-1 and type-2 records, as returned by Group, so beacons, other
      // stations' frames and damaged pieces do not count toward --records.
      if (o_.records && records_ >= o_.records) break;
      t += rng_.Int(4, 15);
    }
    if (o_.mix == Mix::Noisy) {
      // A frame cut off by the end of the file: listed, never decoded.
      Bytes f = Ax25Header("CQ", "QX7ZRV");
      f.push_back(1);
      f.resize(40, 0x11);
      std::string cut;
      AppendKiss(cut, f, ShareOpening());
      // Dropping the final byte leaves the frame without its end at the end of the file.
      cut.pop_back();
      // The cut frame is left out when it would not fit under --size.
      if (!o_.size || total_ + chunk.size() + cut.size() <= o_.size) {
        chunk += cut;
        ++counts_.damaged;
        ++counts_.frames;
      }
    }
    // An empty chunk is not passed to the sink, so the sink is never called with zero bytes.
    if (!chunk.empty() && !sink(chunk)) return false;
    total_ += chunk.size();
    return true;
  }

  const Counts& counts() const { return counts_; }
  // Lines of --values, for every record written.
  const std::string& values() const { return values_; }
  std::uint64_t total() const { return total_; }

 private:
  // Whether the next frame's opening FEND is the previous frame's closing one.
  bool ShareOpening() {
    // needOpening_ starts out true, so the first frame always gets its own opening FEND. Every
    // call clears the flag, so only a later stray-bytes piece sets it again.
    const bool share = o_.sharedFend && !needOpening_;
    needOpening_ = false;
    return share;
  }

  void Put(std::string& out, const Bytes& frame) {
    AppendKiss(out, frame, ShareOpening());
    ++counts_.frames;
  }

  // With --no-metadata this returns before any draw is made, so the random sequence, and with it
  // every value, differs from a run that writes metadata.
  void Meta(std::string& out, std::int64_t t) {
    if (!o_.metadata) return;
    std::string text = StampText(t, static_cast<int>(rng_.Int(0, 999)));
    char extra[64];
    // Frequency is 435.825 MHz within plus or minus 0.01, and the signal level is -96 to -121 dBm.
    std::snprintf(extra, sizeof extra, ";%.4f MHz;%ld dBm;9600", 435.8250 + rng_.Noise(0.0100), -rng_.Int(96, 121));
    text += extra;
    Put(out, MetadataFrame(text));
    ++counts_.metadata;
  }

  template <std::size_t N>
  void NoteValues(int type, const std::array<double, N>& v) {
    if (o_.valuesPath.empty()) return;
    groupValues_ += type == 1 ? '1' : '2';
    char buf[32];
    // %.17g prints enough digits for each double to read back exactly, and the 32-byte buffer
    // holds any such number with its leading space.
    for (double x : v) groupValues_.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, " %.17g", x)));
    groupValues_ += '\n';
  }
  std::array<std::uint8_t, 70> Record1() {
    Type1Raw r = sat_.Type1();
    // The index counts_.type1 + 1 is the record about to be written. With first 10 and count 3,
    // records 10, 11 and 12 get the value.
    for (const Options::Excursion& e : o_.excursions)
      if (counts_.type1 + 1 >= e.first && counts_.type1 + 1 < e.first + e.count) SetType1Value(r, e.channel, e.value);
    NoteValues(1, Type1Values(r));
    return EncodeType1(r);
  }
  // The type-2 count used here also includes the decodable damaged type-2 frame of the noisy mix,
  // so that frame shifts the indices of excursions as well.
  std::array<std::uint8_t, 16> Record2() {
    Type2Raw r = sat_.Type2();
    for (const Options::Excursion& e : o_.excursions)
      if (counts_.type2 + 1 >= e.first && counts_.type2 + 1 < e.first + e.count) SetType2Value(r, e.channel, e.value);
    NoteValues(2, Type2Values(r));
    return EncodeType2(r);
  }

  // One received frame with its metadata record. Returns whether it is a
  // telemetry record of the satellite.
  bool Group(std::string& out, std::int64_t t) {
    // The draw is made in every mix, so the sequence of random values stays the same whatever kind
    // is forced.
    double kind = rng_.Unit();
    if (o_.mix == Mix::Type1) kind = 0.0;
    if (o_.mix == Mix::Type2) kind = 0.6;
    if (o_.mix == Mix::Noisy && rng_.Chance(0.15)) return Damaged(out, t);
    Meta(out, t);
    const std::uint8_t ssid = rng_.Chance(0.8) ? 0x61 : 0x63;  // "QX7ZRV" or "QX7ZRV-1"
    // The thresholds give type-1 55%, type-2 25%, beacons 8% and other stations 12%. Type1 mix
    // forces 0.0 and Type2 mix forces 0.6, which falls in the type-2 band.
    if (kind < 0.55) {
      const auto body = Record1();
      Put(out, DataFrame("QX7ZRV", 1, body.data(), body.size(), ssid));
      ++counts_.type1;
      return true;
    }
    if (kind < 0.80) {
      const auto body = Record2();
      Put(out, DataFrame("QX7ZRV", 2, body.data(), body.size(), ssid));
      ++counts_.type2;
      return true;
    }
    if (kind < 0.88) {
      const std::string text = sat_.Beacon();
      Put(out, DataFrame("QX7ZRV", 0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), ssid));
      ++counts_.beacons;
      return false;
    }
    Other(out);
    return false;
  }

  // A frame of another station: APRS-style text, or a telemetry-shaped frame
  // of another satellite that must not be taken for ours.
  void Other(std::string& out) {
    const char* call = OtherCalls[rng_.Int(0, std::size(OtherCalls) - 1)];
    if (rng_.Chance(0.4)) {
      // This frame uses sat_.Type1 directly rather than Record1, so it is never changed by an
      // excursion, gets no values line and does not count toward type-1. It is sent with the SSID
      // byte 0x61.
      const auto body = EncodeType1(sat_.Type1());
      Put(out, DataFrame(call, 1, body.data(), body.size(), 0x61));
    } else {
      char text[96];
      const int n =
          std::snprintf(text, sizeof text, "!%02ld%02ld.%02ldN/%03ld%02ld.%02ldE>73 de %s via sat", rng_.Int(0, 89),
                        rng_.Int(0, 59), rng_.Int(0, 99), rng_.Int(0, 179), rng_.Int(0, 59), rng_.Int(0, 99), call);
      // The third argument sets one of 16 values in bits 1 to 4 of that byte.
      Bytes f = Ax25Header("APRS", call, static_cast<std::uint8_t>(0x61 | (rng_.Int(0, 15) << 1)));
      f.insert(f.end(), text, text + n);
      Put(out, f);
    }
    ++counts_.other;
  }

  // Damage that a decoder must survive; none of it yields a record.
  bool Damaged(std::string& out, std::int64_t t) {
    // damaged is incremented before the switch, so every case counts once, and case 3 takes its
    // count back.
    ++counts_.damaged;
    switch (rng_.Int(0, 5)) {
      case 0: {  // stray bytes between frames
        const long n = rng_.Int(1, 6);
        // Printable ASCII can never be FEND or FESC, so these bytes stay outside any frame.
        for (long i = 0; i < n; ++i) out.push_back(static_cast<char>(rng_.Int(0x20, 0x7E)));
        needOpening_ = true;  // the next frame needs its own opening FEND
        return false;
      }
      case 1: {  // type-1 frame one byte short or long
        const auto body = EncodeType1(sat_.Type1());
        // Metadata comes before this frame, so it is counted under metadata even though the frame
        // yields no record.
        Meta(out, t);
        Bytes f = DataFrame("QX7ZRV", 1, body.data(), body.size(), 0x61);
        if (rng_.Chance(0.5))
          f.pop_back();
        else
          f.push_back(0x42);
        Put(out, f);
        return false;
      }
      case 2: {  // unknown frame type
        const auto body = EncodeType2(sat_.Type2());
        Put(out, DataFrame("QX7ZRV", static_cast<std::uint8_t>(rng_.Int(3, 9)), body.data(), body.size(), 0x61));
        return false;
      }
      case 3: {  // a FESC before a plain byte: dropped, the frame still decodes
        // This is the one damage case that yields a record, so it goes through Record2, gets
        // excursions and a values line, and counts as type-2 rather than damaged.
        const auto body = Record2();
        Bytes f = DataFrame("QX7ZRV", 2, body.data(), body.size(), 0x61);
        std::string s;
        // The frame is framed here rather than through Put, so that the byte can be inserted
        // afterwards. frames is therefore incremented by hand below.
        AppendKiss(s, f, ShareOpening());
        // Offset 2 skips the opening FEND and the byte after it. When the opening is shared, only
        // that one byte is skipped.
        s.insert(s.begin() + (s.front() == static_cast<char>(FEND) ? 2 : 1),
                 static_cast<char>(FESC));  // before the first destination byte
        out += s;
        ++counts_.frames;
        ++counts_.type2;
        --counts_.damaged;
        return true;
      }
      case 4: {  // an over-long frame
        Bytes f = Ax25Header("CQ", "QX7ZRV");
        f.push_back(1);
        // After the header and the type byte, the frame is padded with 0x55 bytes to a total of
        // 520 to 900 bytes.
        f.resize(static_cast<std::size_t>(rng_.Int(520, 900)), 0x55);
        Put(out, f);
        return false;
      }
      default: {  // a frame too short to reach the type byte
        Bytes f = Ax25Header("CQ", "QX7ZRV");
        // The frame is shrunk to a total length of 2 to 16 bytes.
        f.resize(static_cast<std::size_t>(rng_.Int(2, 16)));
        Put(out, f);
        return false;
      }
    }
    return false;
  }

  const Options& o_;
  // rng_ is declared before sat_, so it is constructed before the Satellite stores a reference to
  // it. Swapping the two declarations would hand sat_ an unconstructed Rng.
  Rng rng_;
  Satellite sat_;
  Counts counts_;
  std::string values_, groupValues_;
  std::uint64_t total_ = 0, records_ = 0;
  // Starts true so that the first frame opens with its own FEND.
  bool needOpening_ = true;
};

// A trailing K, M or G multiplies by 1024, 1024^2 or 1024^3, so "8M" gives 8388608. A lone suffix
// leaves an empty string, which is rejected.
bool ParseUInt(std::string_view s, std::uint64_t& v, bool suffixes = false) {
  std::uint64_t mult = 1;
  if (suffixes && !s.empty()) {
    const char c = s.back();
    if (c == 'K' || c == 'k') mult = 1ull << 10;
    if (c == 'M' || c == 'm') mult = 1ull << 20;
    if (c == 'G' || c == 'g') mult = 1ull << 30;
    if (mult != 1) s.remove_suffix(1);
  }
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return false;
  v *= mult;
  return true;
}

bool ParseTime(std::string_view s, std::int64_t& t) {
  std::uint64_t v;
  // A string of digits only is taken as Unix seconds. Anything else must match the date-and-time
  // form.
  if (ParseUInt(s, v)) {
    t = static_cast<std::int64_t>(v);
    return true;
  }
  int y, mo, d, h, mi, se;
  const std::string str(s);
  if (std::sscanf(str.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se) != 6) return false;
  // The day count from DaysFromCivil is multiplied by 86400, and the time of day is added in
  // seconds.
  t = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
  return true;
}

// CH:RECORD:VALUE[:COUNT], CH a channel with a field, RECORD and COUNT >= 1.
bool ParseExcursion(std::string_view s, Options& o) {
  std::vector<std::string_view> parts;
  // Splits at every colon, so "5:10:3.3" gives three parts and "5:10:3.3:4" gives four.
  for (std::size_t at = 0;;) {
    const std::size_t colon = s.find(':', at);
    parts.push_back(s.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  if (parts.size() < 3 || parts.size() > 4) return false;
  std::uint64_t ch = 0;
  // Channel 0, first 0, count 1 and value 0 are the defaults, so a missing COUNT means one record.
  Options::Excursion e{0, 0, 1, 0};
  if (!ParseUInt(parts[0], ch) || ch > 39 || !ParseUInt(parts[1], e.first) || e.first == 0) return false;
  if (parts.size() == 4 && (!ParseUInt(parts[3], e.count) || e.count == 0)) return false;
  const auto [p, ec] = std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), e.value);
  if (ec != std::errc() || p != parts[2].data() + parts[2].size()) return false;
  e.channel = static_cast<int>(ch);
  Type1Raw r1;
  Type2Raw r2;
  // The channel is tried on scratch structs of both types. It is accepted when at least one frame
  // type has a field for it.
  if (!SetType1Value(r1, e.channel, 0) && !SetType2Value(r2, e.channel, 0)) return false;  // no field
  o.excursions.push_back(e);
  return true;
}

// Exit status 2 marks a usage error, while main returns 1 for I/O errors.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "kestrova-gencapture: %s\nTry 'kestrova-gencapture --help'.\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool sizeOrRecords = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Consumes the next argument as the option's value, so the loop skips over it.
    auto value = [&](std::string_view& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string_view v;
    if (a == "-h" || a == "--help") {
      std::fputs(Usage.data(), stdout);
      return 0;
    } else if (a == "-v" || a == "--version") {
      std::printf("kestrova-gencapture %s\n", kestrova::ProgramVersion);
      return 0;
    } else if (a == "-o" || a == "--output") {
      if (!value(v)) return UsageError("missing value for " + std::string(a));
      o.output = v;
    } else if (a == "--size") {
      if (!value(v) || !ParseUInt(v, o.size, true) || o.size == 0) return UsageError("bad --size");
      sizeOrRecords = true;
    } else if (a == "--records") {
      if (!value(v) || !ParseUInt(v, o.records) || o.records == 0) return UsageError("bad --records");
      sizeOrRecords = true;
    } else if (a == "--seed") {
      if (!value(v) || !ParseUInt(v, o.seed)) return UsageError("bad --seed");
    } else if (a == "--mix") {
      if (!value(v)) return UsageError("missing value for --mix");
      if (v == "realistic")
        o.mix = Mix::Realistic;
      else if (v == "type1")
        o.mix = Mix::Type1;
      else if (v == "type2")
        o.mix = Mix::Type2;
      else if (v == "noisy")
        o.mix = Mix::Noisy;
      else
        return UsageError("unknown mix '" + std::string(v) + "'");
    } else if (a == "--start") {
      if (!value(v) || !ParseTime(v, o.start)) return UsageError("bad --start");
    } else if (a == "--no-metadata") {
      o.metadata = false;
    } else if (a == "--shared-fend") {
      o.sharedFend = true;
    } else if (a == "--excursion") {
      if (!value(v) || !ParseExcursion(v, o)) return UsageError("bad --excursion (CH:RECORD:VALUE[:COUNT])");
    } else if (a == "--values") {
      if (!value(v)) return UsageError("missing value for --values");
      o.valuesPath = v;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else {
      return UsageError("unknown argument '" + std::string(a) + "'");
    }
  }
  if (o.output.empty()) return UsageError("no output file (-o PATH)");
  // The default of 300 records applies only when neither --size nor --records was given.
  if (!sizeOrRecords) o.records = 300;

  const bool toStdout = o.output == "-";
  std::FILE* f = toStdout ? stdout : std::fopen(o.output.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "kestrova-gencapture: %s: %s\n", o.output.c_str(), std::strerror(errno));
    return 1;
  }
  Generator g(o);
  const bool ok =
      g.Run([f](const std::string& chunk) { return std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size(); });
  // errno is saved right after the writes, because fclose or fflush can overwrite it. A write
  // failure then reports the saved value, while a close failure reports the current one.
  const int err = errno;
  // Standard output is flushed but not closed.
  if ((!toStdout ? std::fclose(f) : std::fflush(f)) != 0 || !ok) {
    std::fprintf(stderr, "kestrova-gencapture: %s: %s\n", o.output.c_str(), std::strerror(ok ? errno : err));
    return 1;
  }
  // The values file is written only after the capture has been completed and closed without error.
  if (!o.valuesPath.empty()) {
    std::FILE* vf = std::fopen(o.valuesPath.c_str(), "wb");
    const std::string& values = g.values();
    if (!vf || std::fwrite(values.data(), 1, values.size(), vf) != values.size() || std::fclose(vf) != 0) {
      std::fprintf(stderr, "kestrova-gencapture: %s: %s\n", o.valuesPath.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (!o.quiet) {
    const Counts& c = g.counts();
    std::fprintf(stderr,
                 "%s: %llu bytes, %llu frames: type-1 %llu, type-2 %llu, beacons %llu, other stations %llu, "
                 "metadata %llu, damaged %llu\n1st: %llu  2nd: %llu\n",
                 o.output.c_str(), static_cast<unsigned long long>(g.total()),
                 static_cast<unsigned long long>(c.frames), static_cast<unsigned long long>(c.type1),
                 static_cast<unsigned long long>(c.type2), static_cast<unsigned long long>(c.beacons),
                 static_cast<unsigned long long>(c.other), static_cast<unsigned long long>(c.metadata),
                 static_cast<unsigned long long>(c.damaged), static_cast<unsigned long long>(c.type1),
                 static_cast<unsigned long long>(c.type2));
  }
  return 0;
}
