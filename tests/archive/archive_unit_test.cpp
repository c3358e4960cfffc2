// The archive's rules that need no database: which receptions are one frame,
// what a source is, channel column names, schema versions, which targets are
// PostgreSQL and the masking of their passwords.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/columns.h"
#include "archive/identity.h"
#include "archive/schema.h"
#include "archive/sourcekey.h"
#include "capture/kiss.h"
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

// An archive in memory, written as the importer writes one: each batch
// decided against what the batches before stored.
struct MemoryArchive {
  struct Reception {
    std::int64_t station, source, offset;
    std::optional<std::int64_t> ms;
  };
  struct StoredFrame {
    std::int64_t id;
    std::string bytes;
    std::optional<std::int64_t> ms;
    std::vector<Reception> receptions;
  };
  std::vector<StoredFrame> frames;

  // A reception as a test gives it: bytes, time, offset.
  struct In {
    std::string bytes;
    std::optional<std::int64_t> ms;
    std::int64_t offset;
  };

  // Imports `in` from `source` in batches of `batch`; the decisions' kinds.
  std::vector<Identity> Import(std::int64_t station, std::int64_t source, const std::vector<In>& in,
                               std::size_t batch) {
    IdentityLedger ledger;
    std::vector<Identity> kinds;
    const SourceSpan self[] = {{source, INT64_MAX}};
    for (std::size_t at = 0; at < in.size(); at += batch) {
      std::vector<IncomingFrame> part;
      for (std::size_t i = at; i < std::min(in.size(), at + batch); ++i)
        part.push_back({0, in[i].bytes, in[i].ms, in[i].offset});
      std::vector<StoredOffset> stored;
      for (const StoredFrame& f : frames)
        for (const Reception& r : f.receptions)
          for (const IncomingFrame& p : part)
            if (r.station == station && r.source == source && r.offset == p.offset)
              stored.push_back({r.offset, 0, f.bytes});
      std::vector<FrameCandidate> candidates;
      for (const auto& [lo, hi] : CandidateWindows(part, stored, Window))
        for (const StoredFrame& f : frames)
          if (f.ms && *f.ms >= lo && *f.ms <= hi) {
            FrameCandidate& c = candidates.emplace_back(FrameCandidate{f.id, 0, f.bytes, f.ms, {}});
            for (const Reception& r : f.receptions)
              if (r.station == station) c.own.push_back({r.source, r.offset, r.ms});
          }
      const std::vector<IdentityDecision> decisions = DecideIdentity(part, self, candidates, stored, Window, ledger);
      for (std::size_t i = 0; i < decisions.size(); ++i) {
        kinds.push_back(decisions[i].kind);
        const Reception r{station, source, part[i].offset, part[i].timeMs};
        if (decisions[i].kind == Identity::New)
          frames.push_back(
              {static_cast<std::int64_t>(frames.size()) + 1, std::string(part[i].bytes), part[i].timeMs, {r}});
        if (decisions[i].kind == Identity::Duplicate)
          frames[static_cast<std::size_t>(decisions[i].frameId - 1)].receptions.push_back(r);
        if (decisions[i].kind == Identity::Diverged) return kinds;
      }
    }
    return kinds;
  }

  static constexpr std::int64_t Window = DefaultDuplicateWindowMs;
};

using In = MemoryArchive::In;
constexpr Identity N = Identity::New, D = Identity::Duplicate, A = Identity::Archived, X = Identity::Diverged;
constexpr std::int64_t T = 1796979600000, W = DefaultDuplicateWindowMs;

// Imports in turn, each (station, source, receptions) with its expected kinds.
struct Step {
  std::int64_t station, source;
  std::vector<In> in;
  std::vector<Identity> kinds;
};

// Every case gives the same decisions, and so the same archive, however its
// imports are cut into batches.
TEST(DecideIdentity, RulesWhateverTheBatches) {
  std::vector<In> fillers;
  for (int i = 0; i < 5; ++i) fillers.push_back({"f" + std::to_string(i), T, 100 + i});
  auto with = [](std::vector<In> a, const std::vector<In>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a repeat in one capture is another frame, also batches apart",
       {{1, 1, with(with({{"x", T, 0}}, fillers), {{"x", T, 200}}), {N, N, N, N, N, N, N}}}},
      {"the same capture again adds nothing",
       {{1, 1, {{"x", T, 0}, {"x", T, 9}, {"y", std::nullopt, 18}}, {N, N, N}},
        {1, 1, {{"x", T, 0}, {"x", T, 9}, {"y", std::nullopt, 18}}, {A, A, A}}}},
      {"another station within the window (its edge included) is a duplicate, 1 ms beyond a new frame",
       {{1, 1, {{"x", T, 0}, {"y", T, 9}, {"z", T, 18}}, {N, N, N}},
        {2, 2, {{"x", T + W, 0}, {"y", T - W, 9}, {"z", T + W + 1, 18}}, {D, D, N}}}},
      {"one stored frame takes one reception of a station: the nearest in time",
       {{1, 1, {{"x", T, 0}}, {N}}, {2, 2, {{"x", T + 5000, 0}, {"x", T + 10, 9}}, {D, N}}}},
      {"frames without a time are never merged",
       {{1, 1, {{"x", std::nullopt, 0}}, {N}}, {2, 2, {{"x", std::nullopt, 0}}, {N}}}},
      {"a listening archived live, then its recording: the same receptions, one for one",
       {{1, 7, {{"x", T, 500}, {"y", T, 600}}, {N, N}},
        {1,
         8,
         with(with({{"x", T, 0}}, fillers), {{"x", T, 200}, {"y", T, 300}, {"y", T + 1, 400}}),
         {A, N, N, N, N, N, N, A, N}}}},
      {"a renamed or piped capture is the same source and adds nothing; another one with the same name adds all",
       {{1, 3, {{"x", T, 0}, {"y", T, 9}}, {N, N}},
        {1, 3, {{"x", T, 0}, {"y", T, 9}}, {A, A}},
        {1, 4, {{"x", T + 50, 0}, {"y", T + 50, 9}}, {N, N}}}},
      {"a stored offset with other bytes: the capture parts there",
       {{1, 1, {{"x", T, 0}, {"y", T, 9}}, {N, N}}, {1, 1, {{"x", T, 0}, {"q", T, 9}, {"r", T, 18}}, {A, X}}}},
  };
  for (const Case& c : cases) {
    for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
      MemoryArchive archive;
      for (const Step& step : c.steps)
        EXPECT_EQ(archive.Import(step.station, step.source, step.in, batch), step.kinds)
            << c.what << ", batches of " << batch;
    }
  }
}

// A frame an older archive stored cut to 510 bytes is the same frame.
TEST(DecideIdentity, FrameStoredCutIsTheSame) {
  const std::string whole(700, 'w');
  const IncomingFrame in{0, whole, T, 40};
  const SourceSpan self[] = {{1, INT64_MAX}};
  for (const auto& [stored, kind] :
       {std::pair{whole.substr(0, 510), Identity::Archived}, std::pair{whole.substr(0, 509), Identity::Diverged},
        std::pair{std::string(510, 'x'), Identity::Diverged}}) {
    const StoredOffset at{40, 0, stored};
    IdentityLedger ledger;
    EXPECT_EQ(DecideIdentity({&in, 1}, self, {}, {&at, 1}, W, ledger)[0].kind, kind) << stored.size();
  }
}

// The receptions of the capture itself never count as another source's.
TEST(DecideIdentity, PartedCaptureKeepsItsOwnReceptions) {
  const FrameCandidate stored{1, 0, "x", T, {{1, 0, T}, {1, 90, T}}};
  const IncomingFrame x{0, "x", T, 120};
  IdentityLedger ledger;
  // Source 1 below 100 is this capture's own; its reception at 90 is not
  // another source's, the one at 0 neither.
  const SourceSpan parted[] = {{1, 100}, {2, INT64_MAX}};
  EXPECT_EQ(DecideIdentity({&x, 1}, parted, {&stored, 1}, {}, W, ledger)[0].kind, Identity::New);
  // As another capture's (source 1 from 50 on is not this one): one of them is it.
  const SourceSpan early[] = {{1, 50}, {2, INT64_MAX}};
  IdentityLedger fresh;
  EXPECT_EQ(DecideIdentity({&x, 1}, early, {&stored, 1}, {}, W, fresh)[0].kind, Identity::Archived);
}

TEST(SourceKey, ByContentNotByName) {
  std::string capture(100000, '\0');
  for (std::size_t i = 0; i < capture.size(); ++i) capture[i] = static_cast<char>(i * 7 % 251);
  const SourceKey a = CaptureKey("day1/pass.kss", capture);
  EXPECT_EQ(a.prefixLength, static_cast<std::int64_t>(FingerprintBytes));
  EXPECT_EQ(a.fingerprint.size(), 32u);
  // Another name, the same bytes (a copy, a link, a pipe).
  EXPECT_EQ(CaptureKey("/dev/stdin", capture).fingerprint, a.fingerprint);
  // The same first bytes, other ones after them: the same key (the
  // importer finds where they part).
  std::string longer = capture;
  longer[FingerprintBytes + 5] ^= 1;
  EXPECT_EQ(CaptureKey("x", longer).fingerprint, a.fingerprint);
  // One byte other within them: another capture.
  std::string other = capture;
  other[1000] ^= 1;
  EXPECT_NE(CaptureKey("day1/pass.kss", other).fingerprint, a.fingerprint);

  // A recording that grew: found from its shorter key, and only from that.
  const SourceKey shortKey = CaptureKey("rec.kss", std::string_view(capture).substr(0, 3000));
  const SourceKey otherShort = CaptureKey("rec.kss", std::string_view(other).substr(0, 2000));
  const ShortSource stored[] = {{4, otherShort.fingerprint, 2000}, {5, shortKey.fingerprint, 3000}};
  EXPECT_EQ(GrownFrom(std::string_view(capture).substr(0, FingerprintBytes), stored), 5);
  EXPECT_EQ(GrownFrom(std::string_view(other).substr(0, FingerprintBytes), stored), 4);
  std::string third = capture;
  third[100] ^= 1;
  EXPECT_EQ(GrownFrom(std::string_view(third).substr(0, FingerprintBytes), stored), std::nullopt);
  EXPECT_EQ(GrownFrom(std::string_view(capture).substr(0, 3000), stored), std::nullopt);  // not longer

  EXPECT_NE(ListeningKey("tcp:127.0.0.1:8001 from x").fingerprint,
            ListeningKey("tcp:127.0.0.1:8001 from x").fingerprint);
  EXPECT_NE(ForkKey(a, 10, 0, "q").fingerprint, ForkKey(a, 10, 0, "r").fingerprint);
  EXPECT_EQ(ForkKey(a, 10, 0, "q").fingerprint, ForkKey(a, 10, 0, "q").fingerprint);
}

// The reader keeps a frame longer than its buffer whole when asked, and
// only then.
TEST(KissReaderWhole, LongFrameKeptWholeOnlyWhenAsked) {
  std::vector<std::uint8_t> in{FEND, 0};
  for (int i = 0; i < 700; ++i) in.push_back(static_cast<std::uint8_t>(i % 2 ? FEND : i % 256));
  // Escaped: FEND inside as FESC TFEND.
  std::vector<std::uint8_t> stuffed{FEND};
  for (std::size_t i = 1; i < in.size(); ++i) {
    if (in[i] == FEND) {
      stuffed.push_back(FESC);
      stuffed.push_back(TFEND);
    } else {
      stuffed.push_back(in[i]);
    }
  }
  stuffed.push_back(FEND);
  for (const bool whole : {false, true}) {
    KissReader reader;
    reader.KeepWhole(whole);
    std::string got;
    std::int64_t length = 0;
    // In pieces of 100 bytes, and whole.
    for (std::size_t at = 0; at < stuffed.size(); at += 100)
      reader.Feed(stuffed.data() + at, std::min<std::size_t>(100, stuffed.size() - at), [&](const Frame& f) {
        length = f.FrameLen;
        got.assign(reinterpret_cast<const char*>(f.FrameBuf), static_cast<std::size_t>(f.Kept()));
      });
    EXPECT_EQ(length, 702);
    const std::string want(reinterpret_cast<const char*>(in.data()) + 1, in.size() - 1);
    if (whole)
      EXPECT_EQ(got, want + '\xC0');
    else
      EXPECT_EQ(got, want.substr(0, FrameBufSize));
  }
}

}  // namespace
