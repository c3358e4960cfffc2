// The archive's rules that need no database: channel column names and the
// masking of passwords.

#include <gtest/gtest.h>

#include <set>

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

TEST(MaskedTarget, HidesPasswordsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"/var/lib/kestrova/archive.db", "/var/lib/kestrova/archive.db"},
      {"postgresql://ops:pa:ss@db.example.org:5432/kestrova?sslmode=verify-full",
       "postgresql://ops:***@db.example.org:5432/kestrova?sslmode=verify-full"},
      {"postgres://ops@db/kestrova?password=secret&sslmode=require",
       "postgres://ops@db/kestrova?password=***&sslmode=require"},
      {"postgresql:///kestrova", "postgresql:///kestrova"},
      {"postgresql://db/k?x=a@b:c", "postgresql://db/k?x=a@b:c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskedTarget(in), out) << in;
}

// The window keeps a URI without its password (settings) and adds the typed
// password back for the connection only.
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
}

}  // namespace
