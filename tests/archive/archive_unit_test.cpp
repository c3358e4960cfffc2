// The archive's rules that need no database: channel column names and the
// masking of passwords.

#include <gtest/gtest.h>

#include <set>

#include "archive/archive.h"
#include "archive/columns.h"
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

}  // namespace
