#include "files/recordspool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// Records come back in order with the stamp each was added under, from the
// spool's blocks (more than one megabyte of bodies) and the last block
// still in memory; a spool that never filled a block is read from memory.
TEST(RecordSpool, ReadsBackEveryRecordWithItsStamp) {
  for (const int count : {10, 100000}) {
    RecordSpool spool(16);
    std::vector<std::string> expected;
    std::string stamp;
    for (int i = 0; i < count; ++i) {
      if (i % 1000 == 0 || i == 5) {
        stamp = "stamp " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x');
        spool.Stamp(stamp);
      }
      std::uint8_t body[16];
      for (int b = 0; b < 16; ++b) body[b] = static_cast<std::uint8_t>(i >> (b % 4 * 8));
      spool.Add(body);
      expected.push_back(stamp + '|' + std::string(reinterpret_cast<const char*>(body), 16));
    }
    ASSERT_TRUE(spool.Ok()) << spool.Error().toStdString();
    std::vector<std::string> got;
    ASSERT_TRUE(spool.ReadBack([&](std::string_view s, const std::uint8_t* body) {
      got.push_back(std::string(s) + '|' + std::string(reinterpret_cast<const char*>(body), 16));
      return true;
    }));
    EXPECT_TRUE(got == expected) << count;
  }
}

}  // namespace
}  // namespace kestrova
