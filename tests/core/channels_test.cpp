/*
 * Checks that ChannelValue reads each channel from its own offset in a frame body of the channel's
 * type, covering unsigned and signed widths of one to four bytes and scaling factors. It also
 * checks that adjacent fields do not bleed into each other and that channels with no field read as
 * 0.
 */
#include "telemetry/channels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/capture_builder.h"

namespace kestrova {
namespace {

using testing::Bytes;
using testing::Put;

// One field case: the channel, the body offset its field starts at, the raw bytes placed there,
// and the decoded value.
struct FieldCase {
  int channel;
  int position;
  Bytes bytes;
  double value;
};

TEST(ChannelValue, ReadsEachLayout) {
  // Fields are little-endian: F4 01 at offset 47 gives 500, and 9C FF read as signed gives -100,
  // which a 0.1 scale turns into -10. An all-ones four-byte field on channel 2 is kept as
  // 4294967295.
  const FieldCase cases[] = {
      {11, 47, {0xF4, 0x01}, 500},
      {13, 51, {0x9C, 0xFF}, -100 * 0.1},
      {16, 57, {0x10, 0x27}, 10000 * 0.01},
      {12, 49, {0xFF, 0xFF}, 65535 * 0.1},
      {0, 19, {0x00, 0x01, 0x02}, 258},
      {0, 19, {0xFF, 0xFF, 0xFF}, 16777215},
      {1, 22, {0xFE}, 254},
      {2, 23, {0x80, 0x51, 0x01, 0x00}, 86400},
      {2, 23, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},  // held, not dropped
      {3, 27, {0x07}, 7},
      {4, 28, {0x09}, 9},
      {5, 29, {0xA0, 0x86, 0x01}, 1.0},  // 100000 / 100000
      {6, 32, {0xFF, 0xFF, 0xFF}, -1 / 100000.0},
      {10, 44, {0x60, 0x79, 0xFE}, -100000 / 100000.0},
      {14, 53, {0x34, 0x12}, 0x1234},
      {21, 55, {0x18, 0xFC}, -1000},
      {18, 63, {0x01, 0x80}, -32767},
      {20, 67, {0xFF, 0x7F}, 32767},
      {22, 71, {0x02, 0x00}, 2},
      {26, 79, {0x03, 0x00}, 3},
      {27, 81, {0x2C, 0x01}, 300 * 0.1},
      {29, 85, {0xD4, 0xFE}, -300 * 0.1},
      {30, 87, {0x10, 0x00}, 16},
      {33, 19, {0x34, 0x12}, 0x1234},
      {34, 21, {0x00, 0x00, 0x00, 0x80}, 2147483648.0},
      {35, 25, {0xE7, 0x00}, 231 * 0.1},
      {36, 27, {0xF6, 0xFF}, -10 * 0.1},
      {37, 29, {0xE4, 0x0C}, 3300},
      {39, 33, {0xE5, 0x0C}, 3301},
  };
  for (const FieldCase& c : cases) {
    // The body length follows the channel's frame type, and zero filling means only the case's own
    // bytes are non-zero.
    Bytes body(TypeOf(c.channel) == 1 ? Type1BodyLen : Type2BodyLen, 0);
    Put(body, c.position, c.bytes);
    EXPECT_EQ(ChannelValue(c.channel, body.data()), c.value) << "channel " << c.channel;
  }
}

TEST(ChannelValue, NeighbouringFieldsDoNotLeakIntoEachOther) {
  // With every byte 0xFF, a reader taking one byte too many would pick up a set byte. Zeroed
  // three-byte fields at 29 and 44 must read 0, while channel 11 at 47, directly after channel
  // 10's bytes 44 to 46, keeps 0xFFFF.
  Bytes body(Type1BodyLen, 0xFF);  // every byte set
  Put(body, 29, {0, 0, 0});        // channel 5
  Put(body, 44, {0, 0, 0});        // channel 10; channel 11 (47) stays 0xFFFF
  EXPECT_EQ(ChannelValue(5, body.data()), 0.0);
  EXPECT_EQ(ChannelValue(10, body.data()), 0.0);
  EXPECT_EQ(ChannelValue(11, body.data()), 65535.0);
  // Channels without a source in the frame are always 0.
  for (int ch : {15, 17, 31, 32}) EXPECT_EQ(ChannelValue(ch, body.data()), 0.0) << ch;
}

}  // namespace
}  // namespace kestrova
