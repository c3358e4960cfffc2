/*
 * Checks how a delivered frame is classified and what text is read from it: source address,
 * metadata stamp and beacon text. TestFrame imitates the reader's buffer with the unstuffed bytes,
 * a closing 0xC0, then 0xEE filler up to 512 bytes, so any read past the frame's own length meets
 * foreign bytes. Frame lengths and the end-of-file flag are set per case to test short, cut-off
 * and oversized frames.
 */
#include "capture/classify.h"

#include <gtest/gtest.h>

#include "support/capture_builder.h"

namespace kestrova {
namespace {

using namespace kestrova::testing;

// A delivered frame from unstuffed bytes: positions 1.. then the closing FEND.
struct TestFrame {
  Bytes buf;
  Frame frame;
  explicit TestFrame(Bytes raw, bool endOfFile = false) : buf(std::move(raw)) {
    buf.push_back(0xC0);
    // Pads the buffer to at least 512 bytes so the frame pointer always has a full buffer behind
    // it.
    buf.resize(std::max<std::size_t>(buf.size(), 512), 0xEE);  // left-overs past the frame
    // FrameLen starts as the stored byte count, capped at 512.
    frame = Frame{buf.data(), static_cast<std::int64_t>(std::min<std::size_t>(buf.size(), 512)), endOfFile};
  }
  // Overrides FrameLen so a frame can be declared shorter than the bytes in its buffer.
  TestFrame(Bytes raw, std::int64_t frameLen, bool endOfFile) : TestFrame(std::move(raw), endOfFile) {
    frame.FrameLen = frameLen;
  }
};

TestFrame Make(const Bytes& raw, bool endOfFile = false) {
  TestFrame t(raw, endOfFile);
  // The length counts the closing FEND, so 3 raw bytes give a FrameLen of 4.
  t.frame.FrameLen = static_cast<std::int64_t>(raw.size()) + 1;
  return t;
}

TEST(SourceAddress, DecodesCallSignAndSsid) {
  struct {
    const char* call;
    std::uint8_t ssid;
    const char* text;
  } cases[] = {{"QX7ZRV", 0x60, "QX7ZRV"},
               {"QX7ZRV", 0x62, "QX7ZRV-1"},
               {"AB1CD", 0x62, "AB1CD-1"},
               {"QX7ZRV", 0x7E, "QX7ZRV-15"},
               {" AB1C", 0x74, "AB1C-10"}};
  // The expected suffixes match bits 1 to 4 of the SSID byte, with 0 printed as no suffix. For
  // example, 0x74 >> 1 is 0x3A, whose low four bits are 10. The leading space of " AB1C" is not
  // printed.
  for (const auto& c : cases) EXPECT_EQ(SourceAddress(Make(Ax25(c.call, c.ssid, 1, {})).frame), c.text) << c.call;
}

TEST(Classify, TellsTheKindsOfFrameApart) {
  // A 70-byte body is a full type-1 body here: 69 bytes is Other, and type 2 is accepted only at
  // 16 bytes.
  Bytes body70(70, 0x11), body16(16, 0x22);
  struct {
    const char* name;
    TestFrame frame;
    FrameKind kind;
  } cases[] = {
      {"type-1", Make(Ax25("QX7ZRV", 0x60, 1, body70)), FrameKind::Type1},
      {"type-1 with SSID", Make(Ax25("QX7ZRV", 0x62, 1, body70)), FrameKind::Type1},
      {"type-1 one byte short", Make(Ax25("QX7ZRV", 0x60, 1, Bytes(69, 0))), FrameKind::Other},
      {"type-1 cut off by end of file", Make(Ax25("QX7ZRV", 0x60, 1, body70), true), FrameKind::Other},
      {"type-2", Make(Ax25("QX7ZRV", 0x60, 2, body16)), FrameKind::Type2},
      {"type-2 wrong length", Make(Ax25("QX7ZRV", 0x60, 2, body70)), FrameKind::Other},
      {"beacon any length", Make(Ax25("QX7ZRV", 0x60, 0, {'H', 'i'})), FrameKind::Beacon},
      {"other station", Make(Ax25("DL1ABC", 0x60, 1, body70)), FrameKind::Other},
      {"call sign case matters", Make(Ax25("qx7zrv", 0x60, 1, body70)), FrameKind::Other},
      {"unknown type", Make(Ax25("QX7ZRV", 0x60, 3, body70)), FrameKind::Other},
      {"metadata", Make({0x09, 'T', '1'}), FrameKind::Metadata},
      // Position 18 is this frame's closing FEND; a 0 left there by an earlier frame is no type byte.
      {"too short for a type byte", TestFrame(Ax25("QX7ZRV", 0x60, 0, {}), 18, false), FrameKind::Other},
      {"shortest beacon", Make(Ax25("QX7ZRV", 0x60, 0, {})), FrameKind::Beacon},
  };
  // A full type-1 body still counts as Other when the frame was cut off by the end of file.
  for (const auto& c : cases) EXPECT_EQ(Classify(c.frame.frame), c.kind) << c.name;
}

TEST(MetadataStamp, IsTheFirstField) {
  struct {
    std::string text;
    std::string stamp;
  } cases[] = {{"T1;1;2;3", "T1"}, {"2026-12-13 08:31:07 UTC", "2026-12-13 08:31:07 UTC"}, {"", ""}, {";x", ""}};
  for (const auto& c : cases) {
    Bytes raw{0x09};
    raw.insert(raw.end(), c.text.begin(), c.text.end());
    EXPECT_EQ(MetadataStamp(Make(raw).frame), c.stamp) << c.text;
  }
}

TEST(MetadataStamp, LongRecordKeepsWhatTheBufferHolds) {
  Bytes raw{0x09};
  // The frame holds 601 unstuffed bytes, but only 512 positions are stored. The first of those is
  // the 0x09 type byte, which leaves 511 letters.
  raw.insert(raw.end(), 600, 'a');
  TestFrame t = Make(raw);
  EXPECT_EQ(MetadataStamp(t.frame), std::string(511, 'a'));
}

TEST(BeaconText, TakesOnlyTheFramesOwnBytesUpToPosition47) {
  // 2 text bytes: positions 19 and 20, closing FEND at 21, left-overs after it.
  EXPECT_EQ(BeaconText(Make(Ax25("QX7ZRV", 0x60, 0, {'H', 'i'})).frame), "Hi");
  // A zero byte inside the text is skipped rather than ending it.
  EXPECT_EQ(BeaconText(Make(Ax25("QX7ZRV", 0x60, 0, {'H', 0, 'i'})).frame), "Hi");
  const std::string longText = "Kestrova-1 beacon: all systems nominal";
  // Text starts at position 19 and stops at 47, which is 29 bytes, so only the first 29 characters
  // come back.
  EXPECT_EQ(BeaconText(Make(Ax25("QX7ZRV", 0x60, 0, Bytes(longText.begin(), longText.end()))).frame),
            longText.substr(0, 29));
  // A beacon with no text bytes gives an empty string.
  EXPECT_EQ(BeaconText(Make(Ax25("QX7ZRV", 0x60, 0, {})).frame), "");
}

}  // namespace
}  // namespace kestrova
