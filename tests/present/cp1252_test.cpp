#include "present/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

TEST(Cp1252, RoundTripsEveryByteAndMarksMissingCharacters) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ToCp1252(FromCp1252(all)).toStdString(), all);

  EXPECT_EQ(FromCp1252("\xB0/S\x80"), QString::fromUtf8("°/S€"));
  EXPECT_EQ(ToCp1252(QString::fromUtf8("a°€Ω\x1Az😀")), QByteArray("a\xB0\x80?\x1Az?"));
}

}  // namespace
}  // namespace kestrova
