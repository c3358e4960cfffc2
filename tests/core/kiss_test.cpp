#include "capture/kiss.h"

#include <gtest/gtest.h>

#include "capture/kisswriter.h"
#include "support/capture_builder.h"

namespace kestrova {
namespace {

using testing::Bytes;

struct Delivered {
  Bytes positions;  // positions 1 .. min(FrameLen, 512)
  std::int64_t frameLen;
  bool endOfFile;
  bool operator==(const Delivered&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  os << "{len " << d.frameLen << (d.endOfFile ? " eof" : "") << ":";
  for (auto b : d.positions) os << ' ' << std::hex << int(b) << std::dec;
  return os << '}';
}

// Feeds `input` in blocks of `block` bytes (0: all at once).
std::vector<Delivered> Read(const Bytes& input, std::size_t block = 0) {
  KissReader reader;
  reader.Reset();
  std::vector<Delivered> out;
  auto onFrame = [&](const Frame& f) {
    out.push_back({Bytes(f.FrameBuf, f.FrameBuf + f.Stored()), f.FrameLen, f.endOfFile});
  };
  if (block == 0) block = input.size();
  for (std::size_t i = 0; i < input.size(); i += block)
    reader.Feed(input.data() + i, std::min(block, input.size() - i), onFrame);
  reader.Finish(onFrame);
  return out;
}

struct Case {
  const char* name;
  Bytes input;
  std::vector<Delivered> frames;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KissReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(KissReaderCases, DeliversFramesWhateverTheBlockSize) {
  const Case& c = GetParam();
  EXPECT_EQ(Read(c.input), c.frames);
  // Blocks may end anywhere, also inside an escape or between two FENDs.
  for (std::size_t block = 1; block <= 4; ++block) EXPECT_EQ(Read(c.input, block), c.frames) << "block " << block;
}

INSTANTIATE_TEST_SUITE_P(
    Framing, KissReaderCases,
    ::testing::Values(
        Case{"Empty", {}, {}}, Case{"OneFrame", {0xC0, 0x00, 0x41, 0xC0}, {{{0x00, 0x41, 0xC0}, 3, false}}},
        Case{"EscapedFend", {0xC0, 0x00, 0xDB, 0xDC, 0x41, 0xC0}, {{{0x00, 0xC0, 0x41, 0xC0}, 4, false}}},
        Case{"EscapedFesc", {0xC0, 0x00, 0xDB, 0xDD, 0xC0}, {{{0x00, 0xDB, 0xC0}, 3, false}}},
        Case{"TransposedBytesWithoutEscape", {0xC0, 0x00, 0xDC, 0xDD, 0xC0}, {{{0x00, 0xDC, 0xDD, 0xC0}, 4, false}}},
        Case{"SharedDelimiters",
             {0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0, 0x00, 0x43, 0xC0},
             {{{0x00, 0x41, 0xC0}, 3, false}, {{0x00, 0x42, 0xC0}, 3, false}, {{0x00, 0x43, 0xC0}, 3, false}}},
        Case{"StrayByteBeforeFirstFrame",
             {0x55, 0xC0, 0x00, 0x41, 0xC0, 0xC0, 0x00, 0x42, 0xC0},
             {{{0x00, 0x41, 0xC0}, 3, false}, {{0x00, 0x42, 0xC0}, 3, false}}},
        Case{"BackToBackFendsDeliverNothing", {0xC0, 0xC0, 0xC0}, {}},
        Case{"BadEscapeDropsTheFesc", {0xC0, 0x00, 0xDB, 0x41, 0xDC, 0xC0}, {{{0x00, 0x41, 0xDC, 0xC0}, 4, false}}},
        Case{"EscapeDoesNotOutliveItsFrame",
             {0xC0, 0x00, 0x41, 0xDB, 0xC0, 0x00, 0xDC, 0xC0},
             {{{0x00, 0x41, 0xC0}, 3, false}, {{0x00, 0xDC, 0xC0}, 3, false}}},
        Case{"CutOffByEndOfFile", {0xC0, 0x00, 0x41, 0x42}, {{{0x00, 0x41, 0x42, 0x00}, 4, true}}},
        Case{"NoFendAtAll", {0x00, 0x41, 0x42}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(KissReader, LongFrameKeepsCountingPastTheBuffer) {
  Bytes input{0xC0};
  input.insert(input.end(), 700, 0x41);
  input.push_back(0xC0);
  const auto frames = Read(input);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frameLen, 701);
  EXPECT_EQ(frames[0].positions.size(), 512u);
  EXPECT_EQ(frames[0].positions.back(), 0x41);
}

TEST(KissReader, ResetStartsAFileAfreshAfterAnOpenEscape) {
  KissReader reader;
  std::vector<Delivered> out;
  auto onFrame = [&](const Frame& f) {
    out.push_back({Bytes(f.FrameBuf, f.FrameBuf + f.Stored()), f.FrameLen, f.endOfFile});
  };
  const Bytes first{0xC0, 0x00, 0xDB};  // file ends inside an escape
  reader.Reset();
  reader.Feed(first.data(), first.size(), onFrame);
  reader.Finish(onFrame);
  const Bytes second{0xDC, 0xC0, 0x00, 0xDD, 0xC0};  // leading bytes of the next file are skipped
  reader.Reset();
  reader.Feed(second.data(), second.size(), onFrame);
  reader.Finish(onFrame);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (Delivered{{0x00, 0x00}, 2, true}));
  EXPECT_EQ(out[1], (Delivered{{0x00, 0xDD, 0xC0}, 3, false}));
}

// The writer frames what the reader gives back: every byte string (up to
// what a frame buffer holds) comes out as it went in, wherever the stream is
// cut into two blocks. The strings: all up to three bytes long over the
// bytes that matter to the framing, and one long string of every byte value.
TEST(KissWriter, ReaderGivesBackEveryByteStringAtEverySplit) {
  const std::uint8_t alphabet[] = {0x00, FEND, FESC, TFEND, TFESC};
  std::vector<std::string> strings;
  for (std::size_t length = 1; length <= 3; ++length)
    for (std::size_t code = 0, count = length == 1 ? 5 : length == 2 ? 25 : 125; code < count; ++code) {
      std::string s;
      for (std::size_t i = 0, c = code; i < length; ++i, c /= 5) s.push_back(static_cast<char>(alphabet[c % 5]));
      strings.push_back(s);
    }
  std::string all;
  for (int i = 0; i < FrameBufSize - 1; ++i) all.push_back(static_cast<char>(i));
  strings.push_back(all);

  std::string stream;
  for (const std::string& s : strings)
    AppendKissFrame(stream, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  const Bytes bytes(stream.begin(), stream.end());
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    KissReader reader;
    std::vector<std::string> got;
    auto onFrame = [&](const Frame& f) {
      EXPECT_FALSE(f.endOfFile);
      got.emplace_back(reinterpret_cast<const char*>(f.FrameBuf), static_cast<std::size_t>(f.FrameLen - 1));
    };
    reader.Feed(bytes.data(), split, onFrame);
    reader.Feed(bytes.data() + split, bytes.size() - split, onFrame);
    reader.Finish(onFrame);
    ASSERT_EQ(got, strings) << "split at " << split;
  }
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// Bytes rich in FEND, FESC and the transposed bytes, so that every path of
// the framing meets every word and piece boundary.
testing::Bytes SpecialRich(std::size_t n, std::uint32_t seed) {
  testing::Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint32_t r = seed >> 24;
    b = r < 20 ? FEND : r < 40 ? FESC : r < 50 ? TFEND : r < 60 ? TFESC : static_cast<std::uint8_t>(r);
  }
  return out;
}

// Every scan marks the same bytes as the byte-by-byte reference, for every
// length and alignment.
TEST(SpecialScan, EveryVersionFindsTheSameBytes) {
  std::vector<SpecialScanFn> scans{&ScanSpecialsPlain};
#if defined(KESTROVA_X86)
  scans.push_back(&ScanSpecialsSse2);
  if (HaveAvx2()) scans.push_back(&ScanSpecialsAvx2);
  EXPECT_EQ(SpecialScan(), HaveAvx2() ? &ScanSpecialsAvx2 : &ScanSpecialsSse2);
#endif
  const testing::Bytes data = SpecialRich(600, 7);
  for (std::size_t offset = 0; offset < 40; ++offset)
    for (std::size_t n = 0; n + offset <= data.size(); n += (n < 200 ? 1 : 37)) {
      std::vector<std::uint64_t> wantFend(10, 0xAA), wantFesc(10, 0xAA);
      ScanSpecialsPlain(data.data() + offset, n, wantFend.data(), wantFesc.data());
      for (const SpecialScanFn scan : scans) {
        std::vector<std::uint64_t> fend(10, 0xAA), fesc(10, 0xAA);
        scan(data.data() + offset, n, fend.data(), fesc.data());
        ASSERT_EQ(fend, wantFend) << "offset " << offset << " n " << n;
        ASSERT_EQ(fesc, wantFesc) << "offset " << offset << " n " << n;
      }
    }
}

// The reader delivers the same frames with each scan, whether the input
// comes whole or cut in two at any byte, and when one block spans several
// scan pieces.
TEST(SpecialScan, ReaderDeliversTheSameFramesWithEveryScanAtEverySplit) {
  std::vector<SpecialScanFn> scans{&ScanSpecialsPlain};
#if defined(KESTROVA_X86)
  scans.push_back(&ScanSpecialsSse2);
  if (HaveAvx2()) scans.push_back(&ScanSpecialsAvx2);
#endif
  auto read = [](const testing::Bytes& input, SpecialScanFn scan, std::size_t split) {
    KissReader reader;
    reader.SetScan(scan);
    reader.Reset();
    std::vector<Delivered> out;
    auto onFrame = [&](const Frame& f) {
      out.push_back({Bytes(f.FrameBuf, f.FrameBuf + f.Stored()), f.FrameLen, f.endOfFile});
    };
    reader.Feed(input.data(), split, onFrame);
    reader.Feed(input.data() + split, input.size() - split, onFrame);
    reader.Finish(onFrame);
    return out;
  };
  testing::Bytes input = SpecialRich(300, 11);
  // A long frame without escapes, delivered in place, across 64-byte words.
  input.insert(input.begin() + 150, 200, 0x41);
  const auto expected = Read(input, 1);  // one byte at a time: no scan shortcut matters
  ASSERT_GT(expected.size(), 20u);
  for (const SpecialScanFn scan : scans)
    for (std::size_t split = 0; split <= input.size(); ++split) ASSERT_EQ(read(input, scan, split), expected) << split;

  const testing::Bytes big = SpecialRich(3 * KissReader::ScanPiece + 123, 5);
  const auto bigExpected = Read(big, 1000);
  for (const SpecialScanFn scan : scans) EXPECT_EQ(read(big, scan, big.size()), bigExpected);
}

}  // namespace
}  // namespace kestrova
