// The archive's rules that need no database: which receptions are one frame,
// what a source is, channel column names and the masking of passwords.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "archive/archive.h"
#include "archive/columns.h"
#include "archive/identity.h"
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
