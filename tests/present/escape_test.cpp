#include "present/escape.h"

#include <gtest/gtest.h>

#include <string>

#include "present/cp1252.h"
#include "present/format.h"

namespace kestrova {
namespace {

TEST(EscapeControls, ControlCharactersOfABeaconAreShownNotActed) {
  const struct {
    std::string cp1252;
    const char* escaped;  // UTF-8
    const char* pictures;
  } cases[] = {
      {"plain text 12.5", "plain text 12.5", "plain text 12.5"},
      {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d",
       "a\xE2\x90\x8D"
       "b\xE2\x90\x8A"
       "c\xE2\x90\x89"
       "d"},
      {"\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07", "\xE2\x90\x9B]0;pwned\xE2\x90\x87"},
      {std::string("nul\0end", 7), "nul\\x00end",
       "nul\xE2\x90\x80"
       "end"},
      {"del\x7F", "del\\x7F", "del\xE2\x90\xA1"},
      // Bytes Windows-1252 leaves undefined decode to C1 controls: escaped.
      {"\x81\x8D\x8F\x90\x9D", "\\x81\\x8D\\x8F\\x90\\x9D", "\\x81\\x8D\\x8F\\x90\\x9D"},
      // Its printable 0x80..0x9F (euro, quotes, dashes) and Latin-1 stay.
      {"\x80\x84\x93\x96\x9F \xB0\xE9\xA0",
       "\xE2\x82\xAC\xE2\x80\x9E\xE2\x80\x9C\xE2\x80\x93\xC5\xB8 \xC2\xB0\xC3\xA9\xC2\xA0",
       "\xE2\x82\xAC\xE2\x80\x9E\xE2\x80\x9C\xE2\x80\x93\xC5\xB8 \xC2\xB0\xC3\xA9\xC2\xA0"},
  };
  for (const auto& c : cases) {
    const QString text = FromCp1252(c.cp1252);
    EXPECT_EQ(EscapeControls(text), QString::fromUtf8(c.escaped)) << c.escaped;
    EXPECT_EQ(ShowControls(text), QString::fromUtf8(c.pictures)) << c.escaped;
  }
}

TEST(EscapeControls, BytesThatAreNotUtf8AndLoneSurrogates) {
  // A file name's stray byte 0xE9 is carried as U+DCE9 and shown as \xE9.
  const QString name = QStringLiteral("caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".kss");
  EXPECT_EQ(EscapeControls(name), QStringLiteral("caf\\xE9.kss"));
  // A pair stays a pair; any other lone surrogate is no character.
  EXPECT_EQ(EscapeControls(QString::fromUtf8("\xF0\x9F\x98\x80")), QString::fromUtf8("\xF0\x9F\x98\x80"));
  EXPECT_EQ(EscapeControls(QString(QChar(char16_t(0xD800)))), QString(QChar(QChar::ReplacementCharacter)));
}

// Invisible characters that reorder or hide text (a file name that shows
// "gnp.kss" as "ssk.png", a station name that hides a part) are shown.
TEST(EscapeControls, InvisibleFormatCharactersAreShown) {
  const struct {
    const char* utf8;
    const char* escaped;
  } cases[] = {
      {"pass\u202Esk.png", "pass\\u202Esk.png"},                             // right-to-left override
      {"\u202A\u202B\u202C\u202D", "\\u202A\\u202B\\u202C\\u202D"},          // embeddings, pop
      {"a\u2066b\u2067c\u2068d\u2069", "a\\u2066b\\u2067c\\u2068d\\u2069"},  // isolates
      {"\u200E\u200F\u061C", "\\u200E\\u200F\\u061C"},                       // marks
      {"zero\u200Bwidth\u200D\u2060\uFEFF", "zero\\u200Bwidth\\u200D\\u2060\\uFEFF"},
      {"line\u2028para\u2029", "line\\u2028para\\u2029"},
      {"tag\U000E0041", "tag\\U000E0041"},
      // Visible text of other scripts stays.
      {"\u05E9\u05DC\u05D5\u05DD \u00E9\u20AC \U0001F600", "\u05E9\u05DC\u05D5\u05DD \u00E9\u20AC \U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(QString::fromUtf8(c.utf8)), QString::fromUtf8(c.escaped)) << c.escaped;
    EXPECT_EQ(ShowControls(QString::fromUtf8(c.utf8)), QString::fromUtf8(c.escaped)) << c.escaped;
  }
}

TEST(LocaleFromName, PosixNamesWithCodesetAndModifier) {
  const struct {
    const char* name;
    const char* decimalPoint;  // nullptr: refused
    bool c;
  } cases[] = {
      {"C", ".", true},
      {"POSIX", ".", true},
      {"C.UTF-8", ".", true},
      {"C.utf8", ".", true},
      {"de_DE", ",", false},
      {"de_DE.UTF-8", ",", false},
      {"de_DE@euro", ",", false},
      {"de_DE.ISO-8859-15@euro", ",", false},
      {"en_GB.UTF-8", ".", false},
      {"de-DE", ",", false},
      {"xx_YY", nullptr, false},
      {"", nullptr, false},
      {".UTF-8", nullptr, false},
      {"@euro", nullptr, false},
  };
  for (const auto& c : cases) {
    const std::optional<QLocale> locale = LocaleFromName(QString::fromUtf8(c.name));
    ASSERT_EQ(locale.has_value(), c.decimalPoint != nullptr) << c.name;
    if (!locale) continue;
    EXPECT_EQ(locale->decimalPoint(), QString::fromUtf8(c.decimalPoint)) << c.name;
    EXPECT_EQ(locale->language() == QLocale::C, c.c) << c.name;
  }
}

TEST(WritableLocale, LatinDigitsAndPointWhereWindows1252LacksThem) {
  const struct {
    const char* name;
    bool replaced;
  } cases[] = {{"ar_EG", true}, {"fa_IR", true}, {"de_DE", false}, {"fr_CH", false}, {"C", false}};
  for (const auto& c : cases) {
    const QLocale given(QString::fromUtf8(c.name));
    bool replaced = !c.replaced;
    const QLocale used = WritableLocale(given, &replaced);
    EXPECT_EQ(replaced, c.replaced) << c.name;
    EXPECT_EQ(used == given, !c.replaced) << c.name;
    EXPECT_TRUE(LocaleFitsCp1252(used)) << c.name;
    // A value and a date in it are plain Windows-1252.
    EXPECT_TRUE(FitsCp1252(FormatValue(-37.0, Form::D2, used) + FormatValue(86461, Form::DT, used))) << c.name;
  }
  EXPECT_EQ(FormatValue(37.0, Form::D2, WritableLocale(QLocale(QStringLiteral("ar_EG")))), QStringLiteral("37.00"));
}

}  // namespace
}  // namespace kestrova
