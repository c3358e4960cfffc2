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

// The converter is kept between calls: a text that did not fit must not make
// the ones after it look as if they did not fit either.
TEST(Cp1252, EachTextIsJudgedOnItsOwn) {
  EXPECT_FALSE(FitsCp1252(QString::fromUtf8("٫")));
  EXPECT_TRUE(FitsCp1252(QStringLiteral(".")));
  EXPECT_EQ(ToCp1252(QString::fromUtf8("Ω")), QByteArray("?"));
  EXPECT_EQ(ToCp1252(QString::fromUtf8("°C")), QByteArray("\xB0"
                                                          "C"));
  EXPECT_TRUE(FitsCp1252(QString::fromUtf8("°C")));
}

}  // namespace
}  // namespace kestrova
