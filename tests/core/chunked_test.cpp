/*
 * Exercises ChunkedArray, which stores elements in fixed-size chunks. The tests cover indexing and
 * iteration across chunk ends, clearing and reuse, GrowBy handing out contiguous runs that memcpy
 * can fill, and Append joining a second array at any fill level of the first, with or without
 * Reserve.
 */
#include "telemetry/chunked.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kestrova {
namespace {

TEST(ChunkedArray, KeepsEveryElementAcrossChunks) {
  ChunkedArray<std::uint32_t> a;
  // Two full chunks plus a partial third, so both chunk boundaries are crossed by index and
  // iterator.
  const std::size_t n = 2 * ChunkedArray<std::uint32_t>::PerChunk + 1234;
  for (std::uint32_t i = 0; i < n; ++i) a.push_back(i * 7u);
  ASSERT_EQ(a.size(), n);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(a[i], i * 7u) << i;
  std::size_t seen = 0;
  for (std::uint32_t v : a) ASSERT_EQ(v, seen++ * 7u);
  EXPECT_EQ(seen, n);

  // After clear the array must accept elements again starting at index 0.
  a.clear();
  EXPECT_TRUE(a.empty());
  a.push_back(5);
  EXPECT_EQ(a[0], 5u);
}

TEST(ChunkedArray, RunsNeverStraddleTwoChunks) {
  ChunkedArray<char> text;
  std::vector<std::pair<std::size_t, std::string>> runs;
  const std::string word = "2026-12-13 08:31:07.123 UTC";
  for (int i = 0; i < 200000; ++i) {  // several chunks' worth
    // Run lengths cycle from 1 to the word's length, so runs end at every position relative to a
    // chunk end.
    const std::string s = word.substr(0, 1 + i % word.size());
    // GrowBy(n) must return n contiguous writable elements. A run that would cross a chunk end has
    // to start in a fresh chunk, which the read-back through &text[offset] at 210 checks.
    std::memcpy(text.GrowBy(s.size()), s.data(), s.size());
    runs.emplace_back(text.size() - s.size(), s);
  }
  for (const auto& [offset, s] : runs) ASSERT_EQ(std::string(&text[offset], s.size()), s) << offset;
}

// Appending one array to another keeps order wherever the first one ends
// (in its small first chunk, mid-chunk, at a chunk's end), with or without
// room taken in advance.
TEST(ChunkedArray, AppendKeepsOrderAcrossChunkEnds) {
  using A = ChunkedArray<std::uint32_t>;
  constexpr std::size_t P = A::PerChunk;
  const struct {
    std::size_t first, second, reserve;
  } cases[] = {{0, 10, 0},    {10, 0, 0},        {10, 20, 0},       {1000, P + 5, 0}, {P - 3, P + 10, 0},
               {P, 2 * P, 0}, {P + 1, 7, 3 * P}, {5, P + 5, 4 * P}, {P - 1, 2, P + 1}};
  for (const auto& c : cases) {
    A a, b;
    a.Reserve(c.reserve);
    for (std::size_t i = 0; i < c.first; ++i) a.push_back(static_cast<std::uint32_t>(i));
    for (std::size_t i = 0; i < c.second; ++i) b.push_back(static_cast<std::uint32_t>(c.first + i));
    a.Append(b);
    ASSERT_EQ(a.size(), c.first + c.second);
    // Elements are consecutive integers, so any dropped, doubled or reordered element fails at its
    // index.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], i) << c.first << "+" << c.second << " at " << i;
    a.push_back(1);  // still grows after an append
    EXPECT_EQ(a[c.first + c.second], 1u);
  }
}

}  // namespace
}  // namespace kestrova
