// The archive's rules that need no database: channel column names, which
// targets are PostgreSQL and the masking of their passwords.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/columns.h"
#include "archive/schema.h"
#include "telemetry/channels.h"

namespace {

using namespace kestrova;

TEST(ChannelColumns, NamedFromCaptionsAndUniquePerType) {
  EXPECT_EQ(ChannelColumn(28), "battery_2_temp");
  EXPECT_EQ(ChannelColumn(17), "battery_charge_calc");
  EXPECT_EQ(ChannelColumn(25), "curr_sp_main");
  EXPECT_EQ(ChannelColumn(39), "volt_3v3_pa");
  std::set<std::string> seen[3];
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const std::string name = ChannelColumn(ch);
    EXPECT_TRUE(seen[TypeOf(ch)].insert(name).second) << name;
    EXPECT_NE(name, "frame_id");
    EXPECT_NE(name, "time_ms");
  }
}

// Only plain digits are a version: anything else is refused, never read as
// the number it begins with.
TEST(SchemaVersion, OnlyPlainDigits) {
  const struct {
    const char* text;
    std::optional<int> version;
  } cases[] = {{"5", 5},
               {"1", 1},
               {"99", 99},
               {"2147483647", 2147483647},
               {"", std::nullopt},
               {"abc", std::nullopt},
               {"5x", std::nullopt},
               {"-1", std::nullopt},
               {"+5", std::nullopt},
               {" 5", std::nullopt},
               {"5 ", std::nullopt},
               {"0", std::nullopt},
               {"2147483648", std::nullopt},
               {"5.0", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseSchemaVersion(c.text), c.version) << '"' << c.text << '"';
}

TEST(ArchiveTarget, PostgresByUriOfAnySchemeSpellingOrKeyValues) {
  const std::pair<const char*, bool> cases[] = {
      {"archive.db", false},
      {"/var/lib/kestrova/a:b@c.db", false},
      {"./host=a.db", false},
      {"a b=c.db", false},
      {"/tmp/postgresql://x", false},
      {"postgresqlx://db/k", false},
      {"postgresql://db/k", true},
      {"postgres://db/k", true},
      {"PostgreSQL://db/k", true},
      {"POSTGRES://db/k", true},
      {"host=a.db", true},
      {" dbname = k", true},
      {"sslmode=require host=db", true},
  };
  for (const auto& [target, postgres] : cases) EXPECT_EQ(IsPostgresTarget(target), postgres) << target;
}

// Every target is shown as libpq read it, rebuilt with its passwords masked,
// whatever characters they hold and however they are written.
TEST(MaskedTarget, HidesEveryPasswordWhole) {
  struct Case {
    const char *in, *shown, *secret;
  };
  const Case cases[] = {
      {"/var/lib/kestrova/archive.db", "/var/lib/kestrova/archive.db", ""},
      {"postgresql://ops:pa:ss@db.example.org:5432/kestrova?sslmode=verify-full",
       "postgresql://ops:***@db.example.org:5432/kestrova?sslmode=verify-full", "pa:ss"},
      {"postgres://ops@db/kestrova?password=secret&sslmode=require", "postgres://ops:***@db/kestrova?sslmode=require",
       "secret"},
      {"postgresql:///kestrova", "postgresql:///kestrova", ""},
      // Each odd character, as it is where libpq reads it so and encoded.
      {"postgresql://kh:p#ss@db/k", "postgresql://kh:***@db/k", "p#ss"},
      {"postgresql://kh:p?ss@db/k", "postgresql://kh:***@db/k", "p?ss"},
      {"postgresql://kh:p&ss@db/k", "postgresql://kh:***@db/k", "p&ss"},
      {"postgresql://kh:p ss@db/k", "postgresql://kh:***@db/k", "p ss"},
      {"postgresql://kh:p%2Fss@db/k", "postgresql://kh:***@db/k", "p%2Fss"},
      {"postgresql://kh:p%40ss@db/k", "postgresql://kh:***@db/k", "p%40ss"},
      {"postgresql://kh:p%25ss@db/k", "postgresql://kh:***@db/k", "p%25ss"},
      {"postgresql://kh:p%20s%23s%3f@db/k", "postgresql://kh:***@db/k", "p%20s%23s"},
      {"postgresql://db/k?password=p%23s%2Fs%40", "postgresql://:***@db/k", "p%23s"},
      {"postgresql://db/k?password=p@ss#x?y", "postgresql://:***@db/k", "p@ss"},
      // A raw "/" or "@" would make libpq read the password as a host or a
      // database; a "%" that encodes nothing is libpq's error, which quotes it.
      {"postgresql://kh:p/ss@db/k", "postgresql://***", "p/ss"},
      {"postgresql://kh:p@ss@db/k", "postgresql://***", "ss@"},
      {"postgresql://kh:p%zz@db/k", "postgresql://***", "p%zz"},
      {"postgresql://db/k?password=p&ss", "postgresql://***", "ss"},
      // Upper-case schemes are URIs too.
      {"PostgreSQL://kh:Secret@db/k", "postgresql://kh:***@db/k", "Secret"},
      {"POSTGRES://kh:Secret@db/k?sslmode=require", "postgres://kh:***@db/k?sslmode=require", "Secret"},
      // key=value strings.
      {"host=db user=kh password='p #?/@%& \\'ss' dbname=k", "user=kh password=*** dbname=k host=db", "p #?/"},
      {"host=db password=s3cret", "password=*** host=db", "s3cret"},
      {"host=db dbname='my archive'", "dbname='my archive' host=db", ""},
      {"host=db password='unterminated", "(a PostgreSQL connection string)", "unterminated"},
      // Hosts, ports and sockets.
      {"postgresql://kh:s3cret@h1:5432,h2/k", "postgresql://kh:***@h1:5432,h2/k", "s3cret"},
      {"postgresql://kh:s3cret@[::1]:5433/k", "postgresql://kh:***@[::1]:5433/k", "s3cret"},
      {"postgresql://kh:s3cret@%2Frun%2Fpg/k", "postgresql://kh:***@/k?host=%2Frun%2Fpg", "s3cret"},
      {"postgresql://db/k?sslpassword=key-s3cret", "postgresql://db/k?sslpassword=***", "key-s3cret"},
  };
  for (const Case& c : cases) {
    const std::string shown = MaskedTarget(c.in);
    EXPECT_EQ(shown, c.shown) << c.in;
    if (*c.secret) {
      EXPECT_EQ(shown.find(c.secret), std::string::npos) << c.in;
    }
  }
}

// The window keeps a target without its password (settings) and adds the
// typed password back for the connection only.
TEST(TargetPassword, TakenOutAndPutBack) {
  struct Case {
    const char *in, *without, *password;
  };
  const Case cases[] = {
      {"/var/lib/kestrova/a:b@c.db", "/var/lib/kestrova/a:b@c.db", ""},
      {"postgresql://ops:p%40ss@db:5432/k?sslmode=require", "postgresql://ops@db:5432/k?sslmode=require", "p@ss"},
      {"postgres://ops@db/k?password=x&sslmode=require", "postgres://ops@db/k?sslmode=require", "x"},
      {"postgres://ops@db/k?sslmode=require&password=x", "postgres://ops@db/k?sslmode=require", "x"},
      {"postgresql://db/k?password=x", "postgresql://db/k", "x"},
      {"postgresql://ops@db/k", "postgresql://ops@db/k", ""},
      {"PostgreSQL://ops:p#s?s@db/k", "postgresql://ops@db/k", "p#s?s"},
      {"host=db password='a b' dbname=k", "dbname=k host=db", "a b"},
      {"host=db dbname=k", "host=db dbname=k", ""},
      // Where the password of a target libpq cannot read lies is not known:
      // nothing of it is kept.
      {"postgresql://ops:p%zz@db/k", "", ""},
      {"postgresql://ops:p/ss@db/k", "", ""},
  };
  for (const Case& c : cases) {
    std::string password = "stale";
    EXPECT_EQ(TargetWithoutPassword(c.in, &password), c.without) << c.in;
    EXPECT_EQ(password, c.password) << c.in;
  }
  EXPECT_EQ(TargetWithPassword("postgresql://ops@db/k?sslmode=require", "a&b c"),
            "postgresql://ops@db/k?sslmode=require&password=a%26b%20c");
  EXPECT_EQ(TargetWithPassword("postgresql://ops@db/k", "x"), "postgresql://ops@db/k?password=x");
  EXPECT_EQ(TargetWithPassword("/tmp/a.db", "x"), "/tmp/a.db");
  const std::string keyValues = TargetWithPassword("host=db dbname=k", "a b'c\\");
  EXPECT_EQ(keyValues, "host=db dbname=k password='a b\\'c\\\\'");
  std::string password;
  EXPECT_EQ(TargetWithoutPassword(keyValues, &password), "dbname=k host=db");
  EXPECT_EQ(password, "a b'c\\");
}

// libpq's messages lose the password in every form a target may hold it.
TEST(MaskSecret, RawEncodedOrEscaped) {
  struct Case {
    const char *text, *secret, *masked;
  };
  const Case cases[] = {
      {"cannot connect: p#ss", "p#ss", "cannot connect: ***"},
      {"invalid token: \"p%23ss\" and p#ss", "p#ss", "invalid token: \"***\" and ***"},
      {"p%2fss or p%2Fss", "p/ss", "*** or ***"},
      {"password='x\\'y'", "x'y", "password='***'"},
      {"nothing here", "s3cret", "nothing here"},
      {"aaa", "aa", "***a"},
      {"any text", "", "any text"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecret(c.text, c.secret), c.masked) << c.text;
  EXPECT_EQ(MaskQuoted("invalid percent-encoded token: \"p%zz\""), "invalid percent-encoded token: \"***\"");
  EXPECT_EQ(MaskQuoted("missing \"=\" after \"pw\" in connection info string"),
            "missing \"=\" after \"***\" in connection info string");
  EXPECT_EQ(MaskQuoted("unterminated \"abc"), "unterminated \"***");
}

// The program's arguments keep their lengths; only the passwords become '*'.
TEST(HidePasswordsInArguments, OverwritesPasswordsInPlace) {
  std::string args[] = {"kestrova-decode",
                        "--archive",
                        "postgresql://kh:p%23ss@db/k",
                        "--from-archive=host=db password='a b'",
                        "capture.kss",
                        "PostgreSQL://kh:s3cret@db/k",
                        "postgresql://kh:p%zz@db/k",
                        "postgresql://kh@db/k"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  HidePasswordsInArguments(static_cast<int>(argv.size()), argv.data());
  const std::vector<std::string> after(argv.begin(), argv.end());
  EXPECT_EQ(after,
            (std::vector<std::string>{
                "kestrova-decode", "--archive", "postgresql://kh:******@db/k", "--from-archive=host=db password='***'",
                "capture.kss", "PostgreSQL://kh:******@db/k", "postgresql://************", "postgresql://kh@db/k"}));
}

}  // namespace
