#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "telemetry/chunked.h"

namespace kestrova {
namespace {

TEST(ChunkedArray, KeepsEveryElementAcrossChunks) {
  ChunkedArray<std::uint32_t> a;
  const std::size_t n = 2 * ChunkedArray<std::uint32_t>::PerChunk + 1234;
  for (std::uint32_t i = 0; i < n; ++i) a.push_back(i * 7u);
  ASSERT_EQ(a.size(), n);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(a[i], i * 7u) << i;
  std::size_t seen = 0;
  for (std::uint32_t v : a) ASSERT_EQ(v, seen++ * 7u);
  EXPECT_EQ(seen, n);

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
    const std::string s = word.substr(0, 1 + i % word.size());
    std::memcpy(text.GrowBy(s.size()), s.data(), s.size());
    runs.emplace_back(text.size() - s.size(), s);
  }
  for (const auto& [offset, s] : runs) ASSERT_EQ(std::string(&text[offset], s.size()), s) << offset;
}

}  // namespace
}  // namespace kestrova
