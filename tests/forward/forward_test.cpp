#include <gtest/gtest.h>

#include "forward/feed.h"
#include "forward/form.h"
#include "forward/retry.h"
#include "forward/target.h"
#include "support/capture_builder.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;

TEST(ForwardForm, Timestamps) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1797150667123, "2026-12-13T08:31:07.123Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},  // a leap day
      {-1, "1969-12-31T23:59:59.999Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, ""},  // year 10000 cannot be written
      {-62167219200001, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormTimestamp(c.ms), c.text) << c.ms;
}

TEST(ForwardForm, Coordinates) {
  EXPECT_EQ(LatitudeText(49.73145), "49.73145N");
  EXPECT_EQ(LatitudeText(-33.5), "33.50000S");
  EXPECT_EQ(LongitudeText(8.95564), "8.95564E");
  EXPECT_EQ(LongitudeText(-122.419416), "122.41942W");
  EXPECT_EQ(LongitudeText(-0.000001), "0.00000E");  // no "-0"
  const struct {
    const char* text;
    std::optional<double> degrees;
  } cases[] = {
      {"49.73145", 49.73145},
      {" -8.5 ", -8.5},
      {"49.73145N", 49.73145},
      {"8.95564 s", -8.95564},
      {"+12", 12},
      {"90", 90},
      {"90.0001", std::nullopt},
      {"-8.5S", std::nullopt},
      {"12E", std::nullopt},
      {"", std::nullopt},
      {"N", std::nullopt},
      {"1.2.3", std::nullopt},
      {"nan", std::nullopt},
      {"12 N x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCoordinate(c.text, "NS", 90), c.degrees) << c.text;
  EXPECT_EQ(ParseCoordinate("179.5W", "EW", 180), -179.5);
  EXPECT_EQ(ParseCoordinate("12N", "EW", 180), std::nullopt);
}

TEST(ForwardForm, BodyIsFormEncodedInTheFieldsOrder) {
  ForwardStation station{"99999", "Home & Co/1", "JN49", 49.73145, 8.95564};
  const std::string bytes("\x86\xA2\x40\xC0\xFF", 5);
  ForwardFrame frame;
  frame.timeMs = 1797150667123;
  frame.bytes = bytes;
  const std::string plain = EncodeForm(station, frame);
  EXPECT_EQ(plain,
            "noradID=99999&source=Home%20%26%20Co%2F1&timestamp=2026-12-13T08%3A31%3A07.123Z&frame=86A240C0FF"
            "&locator=longLat&longitude=8.95564E&latitude=49.73145N");
  frame.tncPort = 0;
  frame.azimuth = 123.456;
  frame.elevation = 12.5;
  frame.fDown = 435825000;
  EXPECT_EQ(EncodeForm(station, frame), plain + "&azimuth=123.46&elevation=12.50&fDown=435825000&tncPort=0");
  frame.timeMs = 253402300800000;
  EXPECT_EQ(EncodeForm(station, frame), "");
}

TEST(ForwardTarget, SecretsAreKeptOutOfWhatIsShown) {
  const struct {
    const char* url;
    const char* shown;
    const char* posted;
    const char* user;
    const char* password;
    const char* bearer;
  } cases[] = {
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "", "", ""},
      {"https://db.example.org/api/telemetry/", "https://db.example.org/api/telemetry/",
       "https://db.example.org/api/telemetry/", "", "", ""},
      {"https://ham:s%40cret@db.example.org/x", "https://***@db.example.org/x", "https://db.example.org/x", "ham",
       "s@cret", ""},
      {"https://:T0KEN@db.example.org/x", "https://***@db.example.org/x", "https://db.example.org/x", "", "", "T0KEN"},
      {"http://h/x?key=T0KEN&v=2", "http://h/x?key=***&v=***", "http://h/x?key=T0KEN&v=2", "", "", ""},
      {"HTTP://H:81/x?flag", "http://H:81/x?flag", "http://H:81/x?flag", "", "", ""},
  };
  for (const auto& c : cases) {
    const ForwardTarget t = ParseForwardTarget(c.url);
    EXPECT_EQ(t.error, "") << c.url;
    EXPECT_EQ(t.shown, c.shown) << c.url;
    EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;
    EXPECT_EQ(t.url, c.posted) << c.url;
    EXPECT_EQ(t.user, c.user) << c.url;
    EXPECT_EQ(t.password, c.password) << c.url;
    EXPECT_EQ(t.bearer, c.bearer) << c.url;
  }
  for (const char* bad : {"", "db.example.org", "ftp://h/x", "file:///etc/passwd", "http://"}) {
    EXPECT_NE(ParseForwardTarget(bad).error, "") << bad;
    EXPECT_EQ(ShownUrl(bad), "(a URL that cannot be read)") << bad;
  }
  // The spool's name is the same whatever secret the URL carries, and says no secret.
  const std::string name = SpoolFileName(ParseForwardTarget("https://:T0KEN@db.example.org/x?key=A"));
  EXPECT_EQ(name, SpoolFileName(ParseForwardTarget("https://db.example.org/x?key=B")));
  EXPECT_NE(name, SpoolFileName(ParseForwardTarget("https://db.example.org/y?key=B")));
  EXPECT_EQ(name.find("T0KEN"), std::string::npos);
  EXPECT_EQ(name.rfind("forward-db.example.org-", 0), 0u) << name;
}

TEST(ForwardTarget, SecretsLeaveTheCommandLine) {
  const struct {
    const char* arg;
    const char* hidden;
  } cases[] = {
      {"https://ham:s3cret@db.example.org/x", "https://ham:******@db.example.org/x"},
      {"--forward=https://:T0KEN@h/x?key=abc&v=1#f", "--forward=https://:*****@h/x?key=***&v=*#f"},
      {"http://h:8080/x?flag&key=a=b", "http://h:8080/x?flag&key=***"},
      {"http://h/a@b/x", "http://h/a@b/x"},  // an '@' in the path is no user part
      {"HTTPS://u@h/", "HTTPS://u@h/"},
      {"--station=ham:s3cret@x", "--station=ham:s3cret@x"},  // not a URL
      {"pass.kss", "pass.kss"},
  };
  for (const auto& c : cases) {
    std::string program = "kestrova-decode", arg = c.arg;
    char* argv[] = {program.data(), arg.data(), nullptr};
    HideUrlSecretsInArguments(2, argv);
    EXPECT_EQ(arg, c.hidden) << c.arg;
  }
}

TEST(ForwardRetry, Table) {
  using V = RetryDecision::Verdict;
  using K = PostOutcome::Kind;
  const struct {
    PostOutcome outcome;
    int failures;
    double jitter;
    V verdict;
    std::chrono::milliseconds wait;
  } cases[] = {
      {{K::Reply, 200, {}}, 5, 0, V::Sent, 0ms},
      {{K::Reply, 201, {}}, 0, 0, V::Sent, 0ms},
      {{K::Reply, 400, 30}, 3, 0, V::Refused, 0ms},  // for good, whatever else it says
      {{K::Reply, 413, {}}, 0, 0, V::Refused, 0ms},
      {{K::Reply, 422, {}}, 0, 0, V::Refused, 0ms},
      {{K::Reply, 500, {}}, 0, 0, V::Retry, 1000ms},
      {{K::Reply, 502, {}}, 1, 0, V::Retry, 2000ms},
      {{K::Reply, 503, {}}, 3, 0, V::Retry, 8000ms},
      {{K::Reply, 503, 30}, 0, 0.9, V::Retry, 30000ms},  // Retry-After is waited as it says
      {{K::Reply, 503, 0}, 0, 0, V::Retry, 1000ms},      // but never less than a second
      {{K::Reply, 503, 999999}, 0, 0, V::Retry, 3600000ms},
      {{K::Reply, 429, 5}, 4, 0, V::Retry, 5000ms},
      {{K::Reply, 401, {}}, 0, 0, V::Retry, 1000ms},  // a wrong token: kept until put right
      {{K::Reply, 404, {}}, 2, 0, V::Retry, 4000ms},
      {{K::Reply, 301, {}}, 0, 0, V::Retry, 1000ms},
      {{K::ConnectionFailed, 0, {}}, 0, 0, V::Retry, 1000ms},
      {{K::ConnectionFailed, 0, {}}, 8, 0, V::Retry, 256000ms},
      {{K::ConnectionFailed, 0, {}}, 9, 0, V::Retry, 300000ms},  // the longest wait
      {{K::TimedOut, 0, {}}, 1000, 0, V::Retry, 300000ms},
      {{K::TimedOut, 0, {}}, 0, 1, V::Retry, 1250ms},  // jitter: up to a quarter more
      {{K::TimedOut, 0, {}}, 9, 1, V::Retry, 375000ms},
      {{K::ConnectionFailed, 0, 30}, 0, 0, V::Retry, 1000ms},  // no reply, no Retry-After
  };
  for (const auto& c : cases) {
    const RetryDecision d = DecideRetry(c.outcome, c.failures, c.jitter);
    EXPECT_EQ(d.verdict, c.verdict) << c.outcome.status << " after " << c.failures;
    EXPECT_EQ(d.wait, c.wait) << c.outcome.status << " after " << c.failures;
  }
}

// The frames a capture's bytes give, whatever blocks they come in: the
// satellite's only, timed by the metadata or else the receive stamp.
TEST(ForwardFeed, SatelliteFramesWithTheirTimes) {
  const Bytes capture = testing::Concat({
      testing::Type1({0x11}),  // before any metadata: the receive stamp
      testing::Metadata("2026-12-13 08:31:07.123 UTC;435.8250 MHz"),
      testing::Type2({0x22}),
      testing::Type1({0x33}, "QX7ZRW"),                          // another station's
      testing::KissFrame(testing::Ax25("QX7ZRV", 0x60, 7, {})),  // the satellite's, of an unknown type
      testing::Metadata("no time"),
      testing::Beacon("HELLO"),  // a stamp that is no time: not sent
      testing::Metadata("2026-12-13 08:32:00 UTC"),
  });
  ForwardStation station{"99999", "ST", "", 1, 2};
  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, capture.size()}) {
    std::vector<std::string> bodies;
    FormFeed feed(station, [&](std::string body) { bodies.push_back(std::move(body)); });
    for (std::size_t at = 0; at < capture.size(); at += block)
      feed.AddBlock(capture.data() + at, std::min(block, capture.size() - at), "2026-12-13 08:30:00.500 UTC");
    const Bytes cut = testing::Type1({0x44});
    feed.AddBlock(cut.data(), cut.size() - 1, "2026-12-13 08:40:00.000 UTC");  // cut off by the end
    feed.EndOfInput();
    ASSERT_EQ(bodies.size(), 3u) << block;
    EXPECT_NE(bodies[0].find("timestamp=2026-12-13T08%3A30%3A00.500Z"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[1].find("timestamp=2026-12-13T08%3A31%3A07.123Z"), std::string::npos) << bodies[1];
    EXPECT_NE(bodies[2].find("timestamp=2026-12-13T08%3A31%3A07.123Z"), std::string::npos) << bodies[2];
    EXPECT_EQ(feed.Forwarded(), 3u);
    EXPECT_EQ(feed.Untimed(), 1u);
  }
}

// The frame field is the frame without KISS: unstuffed, no command byte.
TEST(ForwardFeed, FrameFieldIsTheUnstuffedFrame) {
  Bytes body(16, 0);
  body[0] = 0xC0;
  body[1] = 0xDB;
  const Bytes raw = testing::Ax25("QX7ZRV", 0x60, 2, body);
  const Bytes kiss = testing::KissFrame(raw);
  std::string got;
  FormFeed feed(ForwardStation{"1", "S", "", 0, 0}, [&](std::string b) { got = std::move(b); });
  feed.AddBlock(kiss.data(), kiss.size(), "2026-12-13 08:30:00 UTC");
  const std::string hex = HexOf(std::string(raw.begin() + 1, raw.end()));
  EXPECT_NE(got.find("&frame=" + hex + "&"), std::string::npos) << got;
  EXPECT_NE(hex.find("C0DB"), std::string::npos);
  EXPECT_NE(got.find("&tncPort=0"), std::string::npos);
}

}  // namespace
}  // namespace kestrova
