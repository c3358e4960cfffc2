/*
 * Tests CompactFrameLengths, which stores lengths below an escape value in two bytes each and
 * keeps larger ones aside. ForEach reads the lengths back in order. A capped list stops storing
 * once it reaches its cap and counts every length it refused.
 */
#include "telemetry/framelengths.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova {
namespace {

std::vector<std::uint32_t> All(const CompactFrameLengths& list) {
  std::vector<std::uint32_t> out;
  list.ForEach([&out](std::uint32_t n) { out.push_back(n); });
  return out;
}

TEST(CompactFrameLengths, KeepsEveryLengthAtTwoBytesBelowTheEscape) {
  CompactFrameLengths list;
  // Values straddle the two-byte range: 65534 fits, while 65535 and above take the escape and are
  // kept aside.
  const std::vector<std::uint32_t> lengths{2, 89, 35, 65534, 65535, 65536, 4294967295u, 3, 65535, 7};
  list.Append(lengths);
  // An empty append must change nothing.
  list.Append(std::vector<std::uint32_t>{});
  list.Append(std::vector<std::uint32_t>{89});
  std::vector<std::uint32_t> want = lengths;
  want.push_back(89);
  EXPECT_EQ(All(list), want);
  EXPECT_EQ(list.size(), want.size());
  EXPECT_FALSE(list.Full());
  // Two bytes a frame however many frames come, plus the long ones aside.
  for (int i = 0; i < 1000000; ++i) list.Append(std::vector<std::uint32_t>{2});
  // The memory bound is two bytes per entry plus 4 MiB of slack for the long lengths and chunk
  // overhead.
  EXPECT_LE(list.MemoryBytes(), 2 * list.size() + (std::size_t{4} << 20));
}

TEST(CompactFrameLengths, StopsAtItsCapAndCountsWhatWasCut) {
  CompactFrameLengths list(5);
  list.Append(std::vector<std::uint32_t>{1, 2, 3});
  EXPECT_FALSE(list.Full());
  // With a cap of 5, the first three plus 70000 and 5 fill the list, and 6 and 7 are counted as
  // cut, so Cut is 2.
  list.Append(std::vector<std::uint32_t>{70000, 5, 6, 7});
  EXPECT_TRUE(list.Full());
  EXPECT_EQ(All(list), (std::vector<std::uint32_t>{1, 2, 3, 70000, 5}));
  EXPECT_EQ(list.Cut(), 2u);
  // Appends after the list is full are only counted, which brings Cut to 3 while size stays 5.
  list.Append(std::vector<std::uint32_t>{8});
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.Cut(), 3u);
}

}  // namespace
}  // namespace kestrova
